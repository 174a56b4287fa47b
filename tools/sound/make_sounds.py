#!/usr/bin/python3
"""Synthesises the game's chiptune effects and music and encodes them to MP3 with lame.

Effects:  res/audio/sfx_<id>.mp3   Music: res/audio/bgm_<id>.mp3
Everything is rendered at 44.1 kHz, so the encoder writes MPEG-1 frames whose LAME tag the
decoder honours: a decoded file holds exactly the samples rendered here, with no encoder delay or
padding. Music is rendered on a circle (a note that rings past the loop point goes on at the start),
so a looping stream is seamless: no fade, no silence, the same level on both sides of the seam.
Every file is freed of DC and normalised to the loudness targets below (integrated loudness,
K-weighted and gated, in LUFS); tests/content/audio.cpp checks the decoded files against them.
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "res", "audio")
RATE = 44100
PEAK = 0.8  # -2 dBFS: the MP3 encoder's overshoot stays below full scale

# Loudness targets (LUFS). Music sits under the effects; the sounds that repeat while the player
# reads (typing, hooves) sit a little under the other effects.
TARGET_MUSIC = -20.0
TARGET_SFX = -16.0
TARGET_QUIET = -18.0
QUIET = {"talk", "horsemove", "keyboard"}
LOOPED = {"horsemove"}  # effects played with endless repetition: rendered as one turn of a loop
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


def mix_circular(length, *parts):
    """Like mix, but what rings past the end goes on at the start: the buffer is one turn of a loop."""
    n = int(round(length * RATE))
    buf = np.zeros(n)
    for start, sig in parts:
        idx = (int(start * RATE) + np.arange(len(sig))) % n
        np.add.at(buf, idx, sig)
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


# ------------------------------------------------------------------ loudness and DC

def biquad(x, b, a):
    """Direct form I filter; a[0] is 1."""
    y = np.empty_like(x)
    x1 = x2 = y1 = y2 = 0.0
    b0, b1, b2 = b
    _, a1, a2 = a
    for i, v in enumerate(x):
        out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, v, y1, out
        y[i] = out
    return y


def k_weighting(rate):
    """The two stages of the K filter (a high shelf at 1.68 kHz, a high pass at 38 Hz) at any rate."""
    g, f0, q = 3.999843853973347, 1681.974450955533, 0.7071752369554196
    A = 10 ** (g / 40)
    w = 2 * np.pi * f0 / rate
    al = np.sin(w) / (2 * q)
    c = np.cos(w)
    sa = 2 * np.sqrt(A) * al
    a0 = (A + 1) - (A - 1) * c + sa
    shelf = ([A * ((A + 1) + (A - 1) * c + sa) / a0, -2 * A * ((A - 1) + (A + 1) * c) / a0,
              A * ((A + 1) + (A - 1) * c - sa) / a0],
             [1.0, 2 * ((A - 1) - (A + 1) * c) / a0, ((A + 1) - (A - 1) * c - sa) / a0])
    f0, q = 38.13547087602444, 0.5003270373238773
    w = 2 * np.pi * f0 / rate
    al = np.sin(w) / (2 * q)
    c = np.cos(w)
    a0 = 1 + al
    hp = ([(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0], [1.0, -2 * c / a0, (1 - al) / a0])
    return shelf, hp


def loudness(x):
    """Integrated loudness in LUFS: 400 ms blocks every 100 ms, absolute gate -70, relative -10.
    A sound shorter than a block is one block."""
    shelf, hp = k_weighting(RATE)
    y = biquad(biquad(np.asarray(x, dtype=float), *shelf), *hp)
    block, hop = int(0.4 * RATE), int(0.1 * RATE)
    if len(y) <= block:
        ms = [float(np.mean(y * y))]
    else:
        ms = [float(np.mean(y[i:i + block] ** 2)) for i in range(0, len(y) - block + 1, hop)]
    lk = lambda m: -0.691 + 10 * np.log10(max(m, 1e-12))
    kept = [m for m in ms if lk(m) > -70]
    if not kept:
        return -70.0
    rel = lk(np.mean(kept)) - 10
    kept = [m for m in kept if lk(m) > rel]
    return lk(np.mean(kept))


def remove_dc(x, circular=False):
    """Takes the mean out. A loop has no ends, so a constant offset does; an effect must keep its
    silent ends, so the offset is taken out under a Hann window that is zero at both ends."""
    m = float(np.mean(x))
    if circular:
        return x - m
    w = np.hanning(len(x))
    return x - m * len(x) / np.sum(w) * w


def normalise(x, target):
    """Scales to the target loudness, then holds the peak at PEAK with a soft limiter."""
    y = x * 10 ** ((target - loudness(x)) / 20)
    for _ in range(4):
        peak = np.max(np.abs(y))
        if peak <= PEAK:
            break
        y = np.tanh(y / PEAK * 0.9) * PEAK / np.tanh(0.9) if peak > 1.5 * PEAK else y * PEAK / peak
        y = y * 10 ** ((target - loudness(y)) / 20)
    return np.clip(y, -PEAK, PEAK)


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
    """One walk cycle of 0.5 s, the length of the walk animation: a hoofbeat on each of its four
    frames (every 125 ms), two strong and two light, so the loop has no long gap."""
    def hoof(pitch, level):
        f = sweep(pitch, pitch * 0.6, 0.06)
        body = triangle(f, 0.06) * env(len(f), 0.001, 0.015, 0.35, 0.035)
        tick = noise(0.02, 2) * env(int(0.02 * RATE), 0.001, 0.005, 0.2, 0.01)
        return mix(0.06, (0, body * 0.6 * level), (0, tick * 0.25 * level))
    return mix_circular(0.5, (0.0, hoof(420, 1.0)), (0.125, hoof(360, 0.7)), (0.25, hoof(440, 1.0)),
                        (0.375, hoof(340, 0.7)))


def sfx_slash():
    """The hero's strike: a blade's swish rising into a bright ring (the opponents' blow is "hit")."""
    # Held noise steps get shorter as the blade speeds up: the swish rises in pitch.
    swish = np.concatenate([noise(0.06, 6), noise(0.05, 4), noise(0.05, 3)])
    swish *= env(len(swish), 0.03, 0.05, 0.5, 0.07)
    ring_t = t_axis(0.3)
    ring = (np.sin(2 * np.pi * 1760 * ring_t) * 0.6 + np.sin(2 * np.pi * 2637 * ring_t) * 0.4)
    ring *= env(len(ring_t), 0.002, 0.06, 0.25, 0.2)
    return mix(0.42, (0, swish * 0.5), (0.11, ring * 0.25))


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

    parts = []
    for b, l, nm in lead:
        d = l * beat * 0.92
        f = note_freq(nm)
        vib = f * (1 + 0.004 * np.sin(2 * np.pi * 5.5 * t_axis(d)))
        parts.append((b * beat, square(vib, d, lead_duty) * env(int(d * RATE), 0.006, 0.06, 0.55, min(0.08, d / 3)) * lead_vol))
    step = beat / 4
    for i, ch in enumerate(chords):
        root, tones = chord_notes(ch)
        for k in bass_pattern:
            d = beat * 1.6
            parts.append(((i * 4 + k) * beat, triangle(root, d) * env(int(d * RATE), 0.004, 0.05, 0.8, 0.05) * 0.3))
        # Chiptune arpeggio: sixteenth notes over the chord tones.
        for j in range(16):
            d = step * 0.8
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
    return mix_circular(length, *parts)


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
    return render_track(132, chords, lead, drums, lead_duty=0.5, lead_vol=0.12, arp_vol=0.03,
                        bass_pattern=(0, 1, 2, 3))


# ------------------------------------------------------------------ output

def encode(name, signal, kbps):
    pcm = np.clip(signal, -1, 1)
    pcm16 = np.round(pcm * 32767).astype("<i2")
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "a.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm16.tobytes())
        out = os.path.join(OUT, name)
        # MPEG-1 (44.1 kHz) with its LAME tag: the decoder drops the encoder's delay and padding.
        # Below 64 kbps lame drops to a lower rate (MPEG-2), whose tag the decoder ignores.
        subprocess.run(["lame", "--quiet", "-m", "m", "-b", str(kbps), wav, out], check=True)
    return os.path.getsize(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    effects = {
        "button": sfx_button, "click": sfx_click, "pop": sfx_pop, "talk": sfx_talk, "hit": sfx_hit,
        "horsemove": sfx_horsemove, "logo": sfx_logo, "begin": sfx_begin, "defeat": sfx_defeat,
        "keyboard": sfx_keyboard, "slash": sfx_slash,
    }
    for sid, fn in effects.items():
        target = TARGET_QUIET if sid in QUIET else TARGET_SFX
        sig = normalise(remove_dc(fn(), circular=sid in LOOPED), target)
        size = encode(f"sfx_{sid}.mp3", sig, 64)
        print(f"sfx_{sid}.mp3 {size} bytes, {loudness(sig):.1f} LUFS, peak {np.max(np.abs(sig)):.2f}")
    for mid, fn in {"mainmenu": bgm_mainmenu, "bg": bgm_bg}.items():
        sig = normalise(remove_dc(fn(), circular=True), TARGET_MUSIC)
        size = encode(f"bgm_{mid}.mp3", sig, 64)
        print(f"bgm_{mid}.mp3 {size} bytes, {len(sig) / RATE:.3f} s, {loudness(sig):.1f} LUFS")


if __name__ == "__main__":
    sys.exit(main())
