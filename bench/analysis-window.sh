#!/usr/bin/env bash
# The Flight Analysis window's benchmark under Wine, in a 1280 x 1024 desktop
# (after ./test or ./run has built the Windows tree).
#   bench/analysis-window.sh            the figures
#   bench/analysis-window.sh --shots    the README's two pictures, from build/demo
set -u
. "$(dirname "$0")/../scripts/common.sh"
cd "$ROOT"
EXE="$BUILD/win32/AnalysisWindowBenchWin32.exe"
[ -f "$EXE" ] || { echo "build the Windows tree first (./test or ./run)"; exit 1; }
start_xvfb || { echo "no virtual display could be started"; exit 1; }
sleep 1
wine_env
trap 'wineserver -k >/dev/null 2>&1; stop_xvfb' EXIT
wineserver -p >/dev/null 2>&1
sleep 1
DESKTOP="explorer /desktop=ulkanalysis,1280x1024"
OUT="$BUILD/analysis-window-bench.txt"
rm -f "$OUT"
if [ "${1:-}" = "--shots" ]; then
  [ -f "$BUILD/demo/flight-3.ulk" ] || "$BUILD/native/ulktool" --device sim:clock=virtual download "$BUILD/demo" >/dev/null
  rm -f docs/flight-analysis.png docs/flight-analysis-zoomed.png
  wine $DESKTOP "$EXE" --shot "$(winepath -w docs/flight-analysis.png)" "$(winepath -w docs/flight-analysis-zoomed.png)" \
    "$(winepath -w "$BUILD/demo/flight-3.ulk")" "$(winepath -w "$BUILD/demo/flight-2.ulk")" >/dev/null 2>&1
  # The desktop hands the program over and returns at once: wait for the pictures.
  for i in $(seq 1 600); do
    [ -s docs/flight-analysis-zoomed.png ] && break
    sleep 0.2
  done
  sleep 1
  [ -s docs/flight-analysis-zoomed.png ] && echo "docs/flight-analysis.png, docs/flight-analysis-zoomed.png" && exit 0
  echo "no pictures"
  exit 1
fi
wine $DESKTOP "$EXE" >"$OUT" 2>&1
for i in $(seq 1 3000); do
  [ "$(grep -c "About box" "$OUT" 2>/dev/null)" -ge 2 ] && break
  sleep 0.2
done
grep -E "^round|samples|opening|drawn into|About" "$OUT" || { echo "no result"; exit 1; }
