#!/bin/sh
# Rebuilds every generated asset under res/ (fonts first: the art draws glyphs from IPix.ttf).
set -e
cd "$(dirname "$0")/../.."
PY=/usr/bin/python3
$PY tools/font/make_font.py
$PY tools/sound/make_sounds.py
$PY tools/art/make_items.py
$PY tools/art/make_roles.py
$PY tools/art/make_common.py
$PY tools/art/make_scenes.py
$PY tools/art/make_ui.py
