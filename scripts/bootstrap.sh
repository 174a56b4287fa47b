#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is present.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-wqy-zenhei xdg-utils python3 clang-format
  libutfcpp-dev libcli11-dev dpkg-dev file
  libcpp-httplib-dev libpq-dev libpqxx-dev postgresql curl
)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0
update() { [ $updated = 1 ] || $sudo apt-get update; updated=1; }

# The sanitized suite and the fuzz targets need clang 16 or newer with its sanitizer runtimes and
# the symbolizer of its release (llvm-N) for readable reports: clang-16 where Debian has it,
# otherwise the newest packaged release.
clang=16
if ! installed clang-16 || ! installed libclang-rt-16-dev; then
  for v in $(ls /usr/bin/clang++-* 2>/dev/null | sed -n 's|.*/clang++-\([0-9][0-9]*\)$|\1|p' | sort -rn); do
    if [ "$v" -gt 16 ] && installed "libclang-rt-$v-dev"; then clang=$v; break; fi
  done
  if [ $clang = 16 ] && ! apt-cache show clang-16 libclang-rt-16-dev >/dev/null 2>&1; then
    update
    if ! apt-cache show clang-16 libclang-rt-16-dev >/dev/null 2>&1; then
      clang=$(apt-cache search --names-only '^libclang-rt-[0-9]+-dev$' | sed -n 's/^libclang-rt-\([0-9]*\)-dev .*/\1/p' |
              sort -rn | head -n 1)
      if [ -z "$clang" ] || [ "$clang" -lt 16 ]; then
        echo "bootstrap: no clang 16 or newer is packaged here; the fuzz targets cannot be built" >&2
        exit 1
      fi
    fi
  fi
fi
pkgs+=("clang-$clang" "libclang-rt-$clang-dev" "llvm-$clang")

missing=()
for p in "${pkgs[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "bootstrap: installing ${missing[*]}"
update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
