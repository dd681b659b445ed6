#!/usr/bin/env bash
# Extraction speed of the launcher's update step against Info-ZIP unzip, on one 200 MiB
# archive (4000 small files and three of 50 MiB). Prints the times and their ratio.
#   bash scripts/bench unzip          (with the runner's build and Wine prefix)
#   bench/unzip_bench.sh [BUILD_DIR]  (by hand: a build with apply_helper.exe, default
#                                      $QB_BIN_DIR or build/x86_64; own Wine prefix)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-${QB_BIN_DIR:-$ROOT/build/x86_64}}" && pwd)
HELPER=$(find "$BUILD" -name apply_helper.exe -not -path '*CMakeFiles*' | head -n 1)
[ -n "$HELPER" ] || { echo "apply_helper.exe not built below $BUILD"; exit 1; }
command -v unzip >/dev/null || apt-get install -y unzip >/dev/null

WORK=$(mktemp -d /tmp/unzip_bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
python3 - "$WORK/archive.zip" <<'PY'
import os, random, sys, zipfile
rnd = random.Random(7)
words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(2000)]
def payload(size):
    # Half text-like, half random: compresses to about 60 %.
    out = bytearray()
    while len(out) < size:
        if rnd.random() < 0.5:
            out += b" ".join(rnd.choice(words) for _ in range(200))
        else:
            out += os.urandom(1024)
    return bytes(out[:size])
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for i in range(4000):
        z.writestr(f"res/d{i % 40:02d}/f{i:04d}.dat", payload(rnd.randint(1, 25600)))
    for i in range(3):
        z.writestr(f"big{i}.bin", payload(50 * 1024 * 1024))
PY
echo "archive: $(du -m "$WORK/archive.zip" | cut -f1) MiB compressed, $(unzip -l "$WORK/archive.zip" | tail -n 1)"

# The runner (scripts/bench) has set up Wine already; by hand this makes a prefix.
if [ -z "${WINEPREFIX:-}" ]; then
  source "$ROOT/scripts/testenv" "$BUILD/bench-wineprefix" >/dev/null
  trap 'testenv_stop; rm -rf "$WORK"' EXIT
fi
WINE=${WINE:-/usr/lib/wine/wine64}

now() { date +%s.%N; }
run_helper() { # folder; copies the helper there and runs its update step
  cp "$HELPER" "$1/"
  "$WINE" "$1/$(basename "$HELPER")" update >/dev/null 2>&1 || true
}

# Wine's start-up cost, measured on a folder with nothing to do.
mkdir -p "$WORK/empty"
run_helper "$WORK/empty"
t0=$(now); run_helper "$WORK/empty"; t1=$(now)
startup=$(echo "$t1 - $t0" | bc)

mkdir -p "$WORK/launcher"
cp "$WORK/archive.zip" "$WORK/launcher/update.zip"
sync
t0=$(now); run_helper "$WORK/launcher"; t1=$(now)
launcher=$(echo "$t1 - $t0" | bc)
[ ! -e "$WORK/launcher/update.zip" ] && [ -f "$WORK/launcher/big2.bin" ] || { echo "launcher extraction failed"; exit 1; }

mkdir -p "$WORK/unzip"
t0=$(now); unzip -q -o "$WORK/archive.zip" -d "$WORK/unzip"; t1=$(now)
info=$(echo "$t1 - $t0" | bc)
cmp -s "$WORK/launcher/big1.bin" "$WORK/unzip/big1.bin" || { echo "outputs differ"; exit 1; }

printf 'launcher (wine64, incl. start-up): %.3f s\n' "$launcher"
printf 'wine64 start-up alone:            %.3f s\n' "$startup"
printf 'unzip (native):                   %.3f s\n' "$info"
printf 'ratio launcher/unzip: %.2f   (start-up removed: %.2f)\n' \
  "$(echo "$launcher / $info" | bc -l)" "$(echo "($launcher - $startup) / $info" | bc -l)"
