"""Plays questions of a built dictionary and measures what a player meets.

Usage: audit.py DB BRINDLEMOOR_DICT
DB: a built res/db/db.db; BRINDLEMOOR_DICT: the game's dictionary tool, which asks the questions
exactly as the battle does. Unihan (UNICODE_DIR, default /usr/share/unicode) gives the 3,500 common
characters and the whole general standard list (kTGH) and the traditional and simplified forms.

Prints one JSON object of figures per question kind (2,000 questions of one blank and eight options,
500 of two blanks and twelve options, fixed seeds).
"""
import bz2
import itertools
import json
import os
import sqlite3
import subprocess
import sys
import unicodedata

KINDS = [("one blank, eight options", 1, 8, 2000, 11), ("two blanks, twelve options", 2, 12, 500, 12)]


def toneless(s):
    out = []
    for ch in unicodedata.normalize("NFD", s):
        if unicodedata.category(ch) != "Mn":
            out.append(ch)
    return unicodedata.normalize("NFC", "".join(out)).replace("ü", "v")


def questions(tool, db, blanks, options, count, seed):
    out = subprocess.run(
        [tool, "question", "--db", db, "--blanks", str(blanks), "--options", str(options),
         "--count", str(count), "--seed", str(seed)],
        check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def second_answers(word, blank, letters, table):
    chars = list(word)
    pos = [i for i, b in enumerate(blank) if b]
    answers = [chars[i] for i in pos]
    found = set()
    for combo in itertools.product(letters, repeat=len(pos)):
        # A distractor's option goes once placed; a blanked character's serves each blank holding it.
        if any(combo.count(c) > max(1, answers.count(c)) for c in set(combo)):
            continue
        w = chars[:]
        for i, c in zip(pos, combo):
            w[i] = c
        w = "".join(w)
        if w != word and w in table:
            found.add(w)
    return found


def unihan(base):
    d = os.environ.get("UNICODE_DIR", "/usr/share/unicode")
    path = os.path.join(d, base + ".txt")
    if os.path.exists(path):
        return open(path, encoding="utf-8")
    return bz2.open(path + ".bz2", "rt", encoding="utf-8")


def load_chars():
    """The common level and the whole general standard list, and each character's other forms."""
    cp = lambda u: chr(int(u[2:], 16))
    common, standard, variants = set(), set(), {}
    with unihan("Unihan_OtherMappings") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[1] == "kTGH":
                n = int(parts[2].split(" ")[0].split(":")[1])
                standard.add(cp(parts[0]))
                if n <= 3500:
                    common.add(cp(parts[0]))
    with unihan("Unihan_Variants") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[1] in ("kTraditionalVariant", "kSimplifiedVariant"):
                c = cp(parts[0])
                for v in parts[2].split(" "):
                    if cp(v) != c:
                        variants.setdefault(c, set()).add(cp(v))
    return common, standard, variants


def audit(db, tool):
    common, standard, variants = load_chars()
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    table = {r[0] for r in con.execute("SELECT word FROM idiom")}
    readings = {}
    for row in con.execute("SELECT word, pinyin, pinyin2, pinyin3, pinyin4 FROM word"):
        readings.setdefault(row[0], set()).update(toneless(p) for p in row[1:] if p)
    con.close()
    report = {}
    for name, blanks, options, count, seed in KINDS:
        qs = questions(tool, db, blanks, options, count, seed)
        f = {"questions": len(qs), "unanswerable when a tapped option is disabled": 0,
             "unanswerable with the option kept for a second blank": 0,
             "with a second right answer": 0, "offering a traditional form of a blank": 0,
             "offering a character outside the general standard list": 0,
             "distractors": 0, "rare distractors (outside the 3,500 common characters)": 0,
             "distractors sharing a blank's syllable": 0}
        samples = {"second": [], "traditional": [], "nonstandard": []}
        for q in qs:
            word, blank, letters = q["word"], q["blank"], q["letters"]
            chars = list(word)
            syl = q["pinyin"].split(" ")
            answers = [chars[i] for i, b in enumerate(blank) if b]
            missing = any(a not in letters for a in answers)
            if missing or len(set(answers)) < len(answers):
                f["unanswerable when a tapped option is disabled"] += 1
            if missing:
                f["unanswerable with the option kept for a second blank"] += 1
            second = second_answers(word, blank, letters, table)
            if second:
                f["with a second right answer"] += 1
                if len(samples["second"]) < 8:
                    samples["second"].append(f"{word}: {' '.join(sorted(second))}")
            sounds = {toneless(syl[i]) for i, b in enumerate(blank) if b and i < len(syl)}
            trad = nonstd = False
            for d in letters:
                if d in answers:
                    continue
                f["distractors"] += 1
                if d not in common:
                    f["rare distractors (outside the 3,500 common characters)"] += 1
                if readings.get(d, set()) & sounds:
                    f["distractors sharing a blank's syllable"] += 1
                if any(d in variants.get(a, ()) or a in variants.get(d, ()) for a in answers):
                    trad = True
                    if len(samples["traditional"]) < 8:
                        samples["traditional"].append(f"{word}[{''.join(answers)}]: {d}")
                if d not in standard:
                    nonstd = True
                    if len(samples["nonstandard"]) < 8:
                        samples["nonstandard"].append(f"{word}: {d}")
            f["offering a traditional form of a blank"] += trad
            f["offering a character outside the general standard list"] += nonstd
        n = max(1, f["distractors"])
        f["share of rare distractors"] = round(f["rare distractors (outside the 3,500 common characters)"] / n, 4)
        f["share sharing a blank's syllable"] = round(f["distractors sharing a blank's syllable"] / n, 4)
        f["samples"] = samples
        report[name] = f
    return report


if __name__ == "__main__":
    print(json.dumps(audit(sys.argv[1], sys.argv[2]), ensure_ascii=False, indent=1))
