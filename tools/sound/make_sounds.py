#!/usr/bin/python3
"""Synthesises the game's chiptune effects and music and encodes them to MP3 with lame.

Effects:  res/audio/sfx_<id>.mp3   Music: res/audio/bgm_<id>.mp3
Music is written so that every note and the drum tail end before the loop point and the
first note starts from silence: looping the stream never jumps between two non-zero samples.
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "res", "audio")
RATE = 22050
rng = np.random.default_rng(20261222)  # fixed seed: rebuilding gives the same files


# ------------------------------------------------------------------ oscillators

def t_axis(dur):
    return np.arange(int(dur * RATE)) / RATE


def square(freq, dur, duty=0.5):
    ph = np.cumsum(np.broadcast_to(freq, t_axis(dur).shape) / RATE) % 1.0
    return np.where(ph < duty, 1.0, -1.0)


def triangle(freq, dur):
    ph = np.cumsum(np.broadcast_to(freq, t_axis(dur).shape) / RATE) % 1.0
    return 4.0 * np.abs(ph - 0.5) - 1.0


def noise(dur, step=1):
    n = int(dur * RATE)
    raw = rng.uniform(-1, 1, (n + step - 1) // step)
    return np.repeat(raw, step)[:n]


def env(n, attack=0.005, decay=0.05, sustain=0.6, release=0.05):
    """Linear ADSR over n samples; the release ends exactly at zero."""
    a, d, r = int(attack * RATE), int(decay * RATE), int(release * RATE)
    a = max(a, 1)
    s = max(n - a - d - r, 0)
    e = np.concatenate([np.linspace(0, 1, a, endpoint=False),
                        np.linspace(1, sustain, d, endpoint=False),
                        np.full(s, sustain),
                        np.linspace(sustain, 0, max(r, 1))])
    if len(e) < n:
        e = np.concatenate([e, np.zeros(n - len(e))])
    return e[:n]


def sweep(f0, f1, dur, curve=1.0):
    x = np.linspace(0, 1, int(dur * RATE)) ** curve
    return f0 + (f1 - f0) * x


def mix(length, *parts):
    """parts: (start seconds, signal); returns a buffer of length seconds."""
    buf = np.zeros(int(length * RATE))
    for start, sig in parts:
        i = int(start * RATE)
        j = min(len(buf), i + len(sig))
        buf[i:j] += sig[: j - i]
    return buf


def note_freq(name):
    """'C4', 'G#3', 'A5' -> Hz."""
    names = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
    semis = names[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semis += 1
        rest = rest[1:]
    octave = int(rest)
    midi = 12 * (octave + 1) + semis
    return 440.0 * 2 ** ((midi - 69) / 12)


# ------------------------------------------------------------------ effects

def sfx_button():
    s1 = square(880, 0.04, 0.25) * env(int(0.04 * RATE), 0.002, 0.01, 0.7, 0.01)
    s2 = square(1320, 0.06, 0.25) * env(int(0.06 * RATE), 0.002, 0.02, 0.5, 0.03)
    return mix(0.1, (0, s1 * 0.35), (0.035, s2 * 0.35))


def sfx_click():
    s = triangle(1400, 0.03) * env(int(0.03 * RATE), 0.001, 0.01, 0.3, 0.015)
    return s * 0.5


def sfx_pop():
    f = sweep(300, 1100, 0.14, 0.6)
    s = square(f, 0.14, 0.5) * env(len(f), 0.003, 0.04, 0.5, 0.06)
    return s * 0.3


def sfx_talk():
    s = square(620, 0.035, 0.125) * env(int(0.035 * RATE), 0.002, 0.01, 0.6, 0.015)
    return s * 0.22


def sfx_keyboard():
    n = noise(0.03, 2) * env(int(0.03 * RATE), 0.001, 0.008, 0.2, 0.012)
    t = square(2000, 0.012, 0.5) * env(int(0.012 * RATE), 0.001, 0.004, 0.3, 0.005)
    return mix(0.035, (0, n * 0.35), (0, t * 0.15))


def sfx_hit():
    thump_f = sweep(180, 50, 0.16, 0.5)
    thump = triangle(thump_f, 0.16) * env(len(thump_f), 0.001, 0.05, 0.6, 0.08)
    crash = noise(0.2, 3) * env(int(0.2 * RATE), 0.001, 0.06, 0.3, 0.12)
    clang = square(sweep(1500, 900, 0.08), 0.08, 0.3) * env(int(0.08 * RATE), 0.001, 0.02, 0.4, 0.05)
    return mix(0.22, (0, thump * 0.6), (0, crash * 0.35), (0, clang * 0.15))


def sfx_horsemove():
    """Four hoofbeats in 0.5 s (one walk cycle), silent at both ends so repeats join cleanly."""
    def hoof(pitch):
        f = sweep(pitch, pitch * 0.6, 0.05)
        body = triangle(f, 0.05) * env(len(f), 0.001, 0.015, 0.3, 0.03)
        tick = noise(0.02, 2) * env(int(0.02 * RATE), 0.001, 0.005, 0.2, 0.01)
        return mix(0.05, (0, body * 0.6), (0, tick * 0.25))
    return mix(0.5, (0.01, hoof(420)), (0.11, hoof(360)), (0.26, hoof(440)), (0.36, hoof(340)))


def sfx_logo():
    parts = []
    for i, nm in enumerate(["C5", "E5", "G5", "C6"]):
        f = note_freq(nm)
        d = 0.5 if i == 3 else 0.18
        s = square(f, d, 0.25) * env(int(d * RATE), 0.003, 0.05, 0.5, d * 0.6)
        s2 = triangle(f * 2, d) * env(int(d * RATE), 0.003, 0.05, 0.3, d * 0.6)
        parts.append((i * 0.12, s * 0.22 + s2 * 0.08))
    return mix(0.95, *parts)


def sfx_begin():
    """War drums and a gong: the level begins."""
    def drum(t):
        f = sweep(120, 45, 0.3, 0.4)
        return (t, triangle(f, 0.3) * env(len(f), 0.001, 0.1, 0.4, 0.15) * 0.7)
    gong_t = t_axis(1.2)
    gong = (np.sin(2 * np.pi * 196 * gong_t) * 0.5 + np.sin(2 * np.pi * 293.7 * gong_t) * 0.3
            + np.sin(2 * np.pi * 415 * gong_t + 2 * np.sin(2 * np.pi * 3 * gong_t)) * 0.2)
    gong *= env(len(gong_t), 0.005, 0.2, 0.5, 0.9)
    return mix(1.7, drum(0.0), drum(0.18), drum(0.36), (0.45, gong * 0.35),
               (0.45, noise(0.3, 4) * env(int(0.3 * RATE), 0.001, 0.1, 0.2, 0.18) * 0.12))


def sfx_defeat():
    parts = []
    seq = [("G4", 0.25), ("E4", 0.25), ("D4", 0.25), ("C4", 0.7)]
    t = 0.0
    for nm, d in seq:
        f = note_freq(nm)
        vib = f * (1 + 0.01 * np.sin(2 * np.pi * 6 * t_axis(d)))
        s = square(vib, d, 0.5) * env(int(d * RATE), 0.01, 0.08, 0.6, d * 0.5)
        b = triangle(f / 2, d) * env(int(d * RATE), 0.01, 0.08, 0.6, d * 0.5)
        parts.append((t, s * 0.2 + b * 0.25))
        t += d
    return mix(t + 0.1, *parts)


# ------------------------------------------------------------------ music

CHORDS = {"": (0, 4, 7), "m": (0, 3, 7), "sus": (0, 5, 7)}


def chord_notes(name):
    """'Am' -> root frequency and the three chord tones (Hz) an octave above the bass."""
    root = name.rstrip("msu") if not name.endswith("sus") else name[:-3]
    kind = name[len(root):]
    base = note_freq(root + "3")
    return base, [base * 2 ** (i / 12) * 2 for i in CHORDS[kind]]


def melody(text):
    """'E5 G5 - A5 | ...': one token a beat, '-' holds the previous note, '.' rests."""
    notes, beat = [], 0
    for tok in text.replace("|", " ").split():
        if tok == "-":
            b, l, n = notes[-1]
            notes[-1] = (b, l + 1, n)
        elif tok != ".":
            notes.append((beat, 1, tok))
        beat += 1
    return notes


def render_track(bpm, chords, lead, drums, lead_duty=0.25, lead_vol=0.16, arp_vol=0.05, bass_pattern=(0, 2)):
    """chords: one chord name per bar; lead: (beat, beats, note); drums: (beat, kind) list."""
    beat = 60.0 / bpm
    bars = len(chords)
    length = bars * 4 * beat

    def fit(start, d):
        # Every note finishes its release 40 ms before the loop point: the loop joins silence.
        return max(0.02, min(d, length - 0.04 - start))

    parts = []
    for b, l, nm in lead:
        d = fit(b * beat, l * beat * 0.92)
        f = note_freq(nm)
        vib = f * (1 + 0.004 * np.sin(2 * np.pi * 5.5 * t_axis(d)))
        parts.append((b * beat, square(vib, d, lead_duty) * env(int(d * RATE), 0.006, 0.06, 0.55, min(0.08, d / 3)) * lead_vol))
    step = beat / 4
    for i, ch in enumerate(chords):
        root, tones = chord_notes(ch)
        for k in bass_pattern:
            d = fit((i * 4 + k) * beat, beat * 1.6)
            parts.append(((i * 4 + k) * beat, triangle(root, d) * env(int(d * RATE), 0.004, 0.05, 0.8, 0.05) * 0.3))
        # Chiptune arpeggio: sixteenth notes over the chord tones.
        for j in range(16):
            d = fit(i * 4 * beat + j * step, step * 0.8)
            f = tones[j % 3]
            parts.append(((i * 4) * beat + j * step, square(f, d, 0.125) * env(int(d * RATE), 0.002, 0.02, 0.4, d / 2) * arp_vol))
    for b, kind in drums:
        if kind == "k":
            f = sweep(140, 45, 0.12, 0.4)
            sig = triangle(f, 0.12) * env(len(f), 0.001, 0.04, 0.5, 0.06) * 0.45
        elif kind == "s":
            sig = noise(0.1, 2) * env(int(0.1 * RATE), 0.001, 0.03, 0.3, 0.06) * 0.18
        else:  # hat
            sig = noise(0.03, 1) * env(int(0.03 * RATE), 0.001, 0.01, 0.2, 0.015) * 0.07
        parts.append((b * beat, sig))
    buf = mix(length, *parts)
    # Anything that rang past the loop point is cut with a short fade, so the end is silent.
    fade = int(0.02 * RATE)
    buf[-fade:] *= np.linspace(1, 0, fade)
    buf[:8] *= np.linspace(0, 1, 8)
    return buf


def bgm_mainmenu():
    """Calm pentatonic theme (C D E G A) in two halves, 16 bars at 92 bpm."""
    lead = melody("E5 G5 A5 G5 | E5 D5 C5 D5 | E5 G5 A5 C6 | A5 G5 E5 - | "
                  "D5 E5 G5 E5 | D5 C5 A4 C5 | D5 E5 D5 C5 | C5 - - . | "
                  "A5 - G5 E5 | G5 - E5 D5 | C5 D5 E5 G5 | E5 - - . | "
                  "D5 E5 D5 C5 | A4 C5 D5 E5 | D5 - C5 D5 | C5 - - .")
    chords = ["C", "Am", "F", "G", "C", "Am", "F", "G", "Am", "Em", "F", "C", "Dm", "G", "C", "C"]
    drums = []
    for i in range(16):
        drums += [(i * 4, "k"), (i * 4 + 2, "h"), (i * 4 + 3, "h")]
    drums = [d for d in drums if d[0] < 62]  # the last beats breathe before the loop
    return render_track(92, chords, lead, drums, lead_duty=0.25, lead_vol=0.15, arp_vol=0.035)


def bgm_bg():
    """Battle march in A minor pentatonic (A C D E G), verse and a higher refrain, 16 bars at 132 bpm."""
    verse = [("A4", 0.5), ("A4", 0.5), ("C5", 0.5), ("D5", 0.5), ("E5", 1), ("D5", 0.5), ("C5", 0.5),
             ("D5", 0.5), ("D5", 0.5), ("E5", 0.5), ("G5", 0.5), ("A5", 1), ("G5", 0.5), ("E5", 0.5),
             ("A5", 0.5), ("G5", 0.5), ("E5", 0.5), ("D5", 0.5), ("E5", 1), ("C5", 0.5), ("D5", 0.5),
             ("E5", 0.5), ("D5", 0.5), ("C5", 0.5), ("G4", 0.5), ("A4", 1.5), (None, 0.5)]
    refrain = [("E5", 1), ("A5", 1), ("G5", 0.5), ("E5", 0.5), ("D5", 1),
               ("E5", 1), ("G5", 1), ("A5", 0.5), ("C6", 0.5), ("A5", 1),
               ("G5", 1), ("E5", 1), ("D5", 0.5), ("C5", 0.5), ("D5", 1),
               ("E5", 0.5), ("G5", 0.5), ("E5", 0.5), ("D5", 0.5), ("A4", 1.5), (None, 0.5)]
    lead = []
    b = 0.0
    for nm, l in verse * 2 + refrain * 2:
        if nm is not None:
            lead.append((b, l, nm))
        b += l
    chords = ["Am", "Am", "Dm", "Dm", "C", "C", "Em", "Am"] * 2
    chords[8:] = ["Am", "C", "G", "Am", "F", "C", "Em", "Am"]
    drums = []
    for i in range(16):
        drums += [(i * 4, "k"), (i * 4 + 1, "s"), (i * 4 + 2, "k"), (i * 4 + 2.5, "k"), (i * 4 + 3, "s")]
        drums += [(i * 4 + h / 2, "h") for h in range(8)]
    drums = [d for d in drums if d[0] < 63.5]
    return render_track(132, chords, lead, drums, lead_duty=0.5, lead_vol=0.12, arp_vol=0.03,
                        bass_pattern=(0, 1, 2, 3))


# ------------------------------------------------------------------ output

def encode(name, signal, kbps):
    pcm = np.clip(signal, -1, 1)
    pcm16 = (pcm * 32000).astype("<i2")
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "a.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm16.tobytes())
        out = os.path.join(OUT, name)
        subprocess.run(["lame", "--quiet", "-m", "m", "-b", str(kbps), "--resample", "22.05", wav, out],
                       check=True)
    return os.path.getsize(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    effects = {
        "button": sfx_button, "click": sfx_click, "pop": sfx_pop, "talk": sfx_talk, "hit": sfx_hit,
        "horsemove": sfx_horsemove, "logo": sfx_logo, "begin": sfx_begin, "defeat": sfx_defeat,
        "keyboard": sfx_keyboard,
    }
    for sid, fn in effects.items():
        size = encode(f"sfx_{sid}.mp3", fn(), 48)
        print(f"sfx_{sid}.mp3 {size} bytes")
    for mid, fn in {"mainmenu": bgm_mainmenu, "bg": bgm_bg}.items():
        sig = fn()
        size = encode(f"bgm_{mid}.mp3", sig, 64)
        print(f"bgm_{mid}.mp3 {size} bytes, {len(sig) / RATE:.1f} s")


if __name__ == "__main__":
    sys.exit(main())
