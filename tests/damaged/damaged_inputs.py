#!/usr/bin/env python3
"""Damaged data files through the headless game.

For every data file kind a handful of damaged variants (truncated, random bytes, deep nesting,
huge numbers, wrong types, invalid UTF-8, empty, missing) replace the shipped file; the game then
plays itself for a few hundred frames. Each run ends in one of:

  crash        killed by a signal (or a sanitizer report)
  hang         still running at the time limit
  clear error  a non-zero exit with one line naming the file
  silent       a normal end

A file the game cannot run without must give a clear error; no file may crash or hang the game.
Prints the table; exits non-zero on any failure.

usage: damaged_inputs.py GAME RESOURCE_DIR [--before] [--only KIND]
  RESOURCE_DIR holds res/ (the build tree's). With --before the table is only printed, nothing is
  asserted, and the files are damaged in place in RESOURCE_DIR/res (for an older build that reads
  its compiled-in resource folder) and put back after each run.
"""
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile

# kind -> (path below res/ or "documents/..." for the settings file, essential, text that names it)
KINDS = [
    ("configuration", "dat/cfgex.jsn", True, "cfgex.jsn"),
    ("property table", "dat/base_properties.jsn", True, "dat/base_properties.jsn"),
    ("level table", "dat/level.jsn", True, "dat/level.jsn"),
    ("role table", "dat/role.jsn", True, "dat/role.jsn"),
    ("scene table", "dat/battlescene.jsn", True, "dat/battlescene.jsn"),
    ("sound table", "dat/audio.jsn", False, None),
    ("achievements", "dat/achievement.jsn", False, None),
    ("particle table", "dat/particle.jsn", False, None),
    ("sprite data", "dat/sprite_hero.jsn", False, None),
    ("common sprite data", "dat/sprite_common.jsn", False, None),
    ("language file", "lang/lang_zh.jsn", False, None),
    ("default language", "lang/lang_default.jsn", False, None),
    ("battle layout", "scn_game.tui", False, None),
    ("message box layout", "pop_msgbox.tui", False, None),
    ("bitmap font", "font/bmf_white.fnt", False, None),
    ("dictionary", "db/db.db", True, "db/db.db"),
    ("settings file", "documents/settings.jsn", False, None),
]
VARIANTS = ["truncated", "random bytes", "deep nesting", "huge numbers", "wrong types", "invalid UTF-8",
            "empty", "missing"]
TEXT_ONLY = {"deep nesting", "huge numbers", "wrong types", "invalid UTF-8"}
FRAMES = 900
TIME_LIMIT = 60

SETTINGS = b'{"key":"d",\r\n"sync_ver":4,\r\n"launchTimes":3,\r\n"game.hero_hp":3,\r\n"policy.accept":true}'


def flip_types(v):
    """Numbers become text, text becomes numbers, lists become objects and objects lists."""
    if isinstance(v, bool):
        return "yes"
    if isinstance(v, (int, float)):
        return str(v)
    if isinstance(v, str):
        return 7
    if isinstance(v, list):
        return {str(i): flip_types(e) for i, e in enumerate(v)}
    if isinstance(v, dict):
        return [flip_types(e) for e in v.values()] if len(v) > 3 else {k: flip_types(e) for k, e in v.items()}
    return v


def damaged(original, variant, is_json):
    rnd = random.Random(hash(variant) & 0xFFFF)
    if variant == "truncated":
        return original[: len(original) // 2]
    if variant == "random bytes":
        return bytes(rnd.randrange(256) for _ in range(max(64, len(original))))
    if variant == "empty":
        return b""
    text = original.decode("utf-8", "replace")
    if variant == "deep nesting":
        if is_json:
            return (text.rstrip()[:-1] + ', "deep": ' + "[" * 100000 + "]" * 100000 + "}").encode()
        return original + b"\n" + b"[" * 100000
    if variant == "huge numbers":
        return re.sub(r"(?<![\w.])\d+(\.\d+)?", "1e85" if is_json else "99999999999999", text).encode()
    if variant == "wrong types":
        if is_json:
            try:
                return json.dumps(flip_types(json.loads(text)), ensure_ascii=False).encode()
            except ValueError:
                return b'"not a table"'
        return re.sub(r"=(-?\d+)", '="x"', text).encode()
    if variant == "invalid UTF-8":
        return re.sub(rb'"([^"\\]{2})', b'"\\1\xff\xfe\xc3', original, count=200)
    raise ValueError(variant)


def resource_tree(src_res, tmp, rel):
    """tmp/res: links to the shipped files, except a real file at rel (returned)."""
    res = os.path.join(tmp, "res")
    os.makedirs(res)
    parts = rel.split("/")
    for entry in os.listdir(src_res):
        target = os.path.realpath(os.path.join(src_res, entry))
        if entry != parts[0]:
            os.symlink(target, os.path.join(res, entry))
        elif len(parts) == 1:
            continue
        else:
            os.makedirs(os.path.join(res, entry))
            for inner in os.listdir(target):
                if inner != parts[1]:
                    os.symlink(os.path.join(target, inner), os.path.join(res, entry, inner))
    return os.path.join(res, rel)


def run_case(game, src_res, rel, variant, in_place=False):
    with tempfile.TemporaryDirectory(prefix="bm-damaged-") as tmp:
        data = os.path.join(tmp, "data")
        saved = None
        if in_place and not rel.startswith("documents/"):
            # A build that reads its compiled-in resource folder: damage the file there, then put it back.
            path = os.path.join(src_res, rel)
            with open(path, "rb") as f:
                original = saved = f.read()
            os.remove(path)
        elif rel.startswith("documents/"):
            resource_tree(src_res, tmp, "dat/none")
            docs = os.path.join(data, "documents")
            os.makedirs(docs)
            path = os.path.join(docs, rel.split("/", 1)[1])
            original = SETTINGS
        else:
            path = resource_tree(src_res, tmp, rel)
            with open(os.path.join(src_res, rel), "rb") as f:
                original = f.read()
        if variant != "missing":
            with open(path, "wb") as f:
                f.write(damaged(original, variant, rel.endswith((".jsn", ".tui"))))
        cmd = [game, "--headless", "--data-dir", data, "--frames", str(FRAMES), "--scene", "scn_level_transit",
               "--autoplay", "right"]
        if not in_place:
            cmd += ["--resource-dir", tmp, "--seed", "7"]
        try:
            p = subprocess.run(cmd, capture_output=True, timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            return "hang", ""
        finally:
            if saved is not None:
                with open(path, "wb") as f:
                    f.write(saved)
        out = (p.stdout + p.stderr).decode("utf-8", "replace")
        sanitizer = "ERROR: AddressSanitizer" in out or "runtime error:" in out or "ERROR: LeakSanitizer" in out
        if p.returncode < 0 or sanitizer:
            why = signal.Signals(-p.returncode).name if p.returncode < 0 else "sanitizer"
            return "crash", why + " " + "\n".join(out.splitlines()[-3:])
        if p.returncode != 0:
            return "clear error", out
        return "silent", out


def main():
    args = sys.argv[1:]
    before = "--before" in args
    only = args[args.index("--only") + 1] if "--only" in args else None
    game, src_res = args[0], os.path.join(args[1], "res")
    failures = []
    counts = {}
    print(f"{'file kind':<20} {'variant':<14} result")
    for kind, rel, essential, names in KINDS:
        if only and only != kind:
            continue
        is_text = not rel.endswith(".db")
        for variant in VARIANTS:
            if variant in TEXT_ONLY and not is_text:
                continue
            result, out = run_case(game, src_res, rel, variant, in_place=before)
            counts[result] = counts.get(result, 0) + 1
            note = ""
            if result in ("crash", "hang"):
                failures.append(f"{kind} / {variant}: {result} {out[:300]}")
                note = out.splitlines()[0] if out else ""
            elif result == "clear error":
                lines = out.splitlines()
                line = next((l for l in lines if names and names in l and "cannot" in l), None) or next(
                    (l for l in lines if names and names in l), None)
                if not line:
                    line = out.strip().splitlines()[-1] if out.strip() else ""
                    if essential:
                        failures.append(f"{kind} / {variant}: exit without a line naming {names}: {line}")
                note = line
            elif essential and variant in ("missing", "empty", "random bytes", "truncated"):
                failures.append(f"{kind} / {variant}: the game ran on without its {rel}")
            print(f"{kind:<20} {variant:<14} {result:<12} {note[:90]}", flush=True)
    print("totals: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    if before:
        return 0
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
