#!/usr/bin/env bash
# The whole program's download of a full flight memory under Wine, paced in
# real time (sim:full, 1 ms a report), with and without Live Update: prints
# each download's wall time as a ratio to the device's own 53.2 s, the reports
# the simulated bus dropped because the program's input ring was full, and the
# two downloads' ratio to each other.
#   bench/download-wall-time.sh [--busy] [--one-run]   (after ./test or ./run has built the Windows tree)
# --busy runs a CPU-bound neighbour of normal priority for the whole run, as a
# laptop at the field running something else would.
# --one-run does what a user does: several downloads in one run of the program,
# the dialog closed with "Select && Close" and opened again between them, in
# each order of ORDERS (default "plain,live,plain live,plain,live"), RUNS times
# (default 1). It prints each download against the device's 53.2 s, each live
# one against the mean of the plain ones beside it, the reports each dropped,
# and the processor seconds that the program's threads, the Wine server and
# the X server spent during each download.
# SCENARIO=sim:... chooses another simulator scenario; SHOT=FILE.png SHOT_AT=SECONDS
# saves the screen during the Live Update run; MODES=--live or MODES=--plain runs one of the two.
set -u
. "$(dirname "$0")/../scripts/common.sh"
cd "$ROOT"
BUSY=0
ONE_RUN=0
for arg in "$@"; do
  case "$arg" in
    --busy) BUSY=1 ;;
    --one-run) ONE_RUN=1 ;;
    *) echo "usage: bench/download-wall-time.sh [--busy] [--one-run]"; exit 2 ;;
  esac
done
EXE="$BUILD/win32/UlkUsb.exe"
DRIVER="$BUILD/win32/DownloadWallTimeWin32.exe"
[ -f "$EXE" ] && [ -f "$DRIVER" ] || { echo "build the Windows tree first (./test or ./run)"; exit 1; }
start_xvfb || { echo "no virtual display could be started"; exit 1; }
sleep 1
wine_env
DESKTOP="explorer /desktop=ulkbench,1280x1024"
RESULT="$BUILD/download-bench.txt"
STATUS=0
NEIGHBOUR=
end_neighbour() {
  [ -n "$NEIGHBOUR" ] && kill "$NEIGHBOUR" 2>/dev/null && wait "$NEIGHBOUR" 2>/dev/null
  NEIGHBOUR=
}
trap 'end_neighbour; stop_xvfb' EXIT
if [ "$BUSY" = 1 ]; then
  # A shell spinning in a loop: one core's worth of work at nice 0.
  nice -n 0 bash -c 'while :; do :; done' &
  NEIGHBOUR=$!
  echo "busy: a CPU-bound neighbour (pid $NEIGHBOUR) runs beside both downloads"
else
  echo "quiet: nothing else runs"
fi

# Processor time (utime + stime, clock ticks) of a process and its threads.
cpu_ticks() {
  [ -n "$1" ] && [ -r "/proc/$1/stat" ] || { echo 0; return; }
  sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'
}
# This prefix's Wine server, the program's process and the display's server.
our_wineserver() {
  local pid
  for pid in $(pgrep wineserver); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$pid"; return; }
  done
}
our_program() {
  local pid
  for pid in $(pgrep -x UlkUsb.exe); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$pid"; return; }
  done
}
# One line of counters: the program's threads by name, the Wine server, the X server.
cpu_snapshot() {
  local program server task
  program=$(our_program)
  server=$(our_wineserver)
  {
    echo "program $(cpu_ticks "$program")"
    echo "wineserver $(cpu_ticks "$server")"
    echo "Xvfb $(cpu_ticks "${XVFB_PID:-}")"
    if [ -n "$program" ]; then
      for task in /proc/"$program"/task/*; do
        echo "thread:$(basename "$task"):$( { tr -c '[:alnum:]._\n-' _ <"$task/comm"; } 2>/dev/null) $(cpu_ticks "$program/task/$(basename "$task")")"
      done
    fi
  }
}
# The latest counters into $SNAP.after, keeping those of threads that have ended since.
cpu_merge() {
  cpu_snapshot >"$SNAP.now"
  awk 'NR == FNR { v[$1] = $2; next } { v[$1] = $2 } END { for (k in v) print k, v[k] }' \
    "$SNAP.after" "$SNAP.now" >"$SNAP.merged" && mv "$SNAP.merged" "$SNAP.after"
}
# The seconds each counter grew between two snapshots (files), threads only where they grew by 0.5 s or more.
cpu_spent() {
  awk -v hz="$(getconf CLK_TCK)" 'NR == FNR { before[$1] = $2; next }
    { d = ($2 - ($1 in before ? before[$1] : 0)) / hz
      if ($1 !~ /^thread:/) printf " %s %.1f s", $1, d; else if (d >= 0.5) threads = threads sprintf(" %s %.1f s", $1, d) }
    END { printf "%s", threads }' "$1" "$2"
}

if [ "$ONE_RUN" = 1 ]; then
  SNAP="$BUILD/download-bench-cpu"
  for run in $(seq 1 "${RUNS:-1}"); do
    for order in ${ORDERS:-plain,live,plain live,plain,live}; do
      wineserver -p >/dev/null 2>&1
      sleep 1
      rm -f "$RESULT"
      LOG="$BUILD/download-bench-one-run.log"
      ULKUSB_DEVICE="${SCENARIO:-sim:full}" wine $DESKTOP "$EXE" >"$LOG" 2>&1 &
      APP=$!
      wine $DESKTOP "$DRIVER" --sequence "$order" --out "$(winepath -w "$RESULT")" >/dev/null 2>&1 &
      DRIVE=$!
      echo "run $run, order $order:"
      SEEN=0
      LAST_LINES=0
      LAST_AT=0
      DROPPED_BEFORE=0
      declare -a TIMES=() KINDS=() DROPS=()
      for i in $(seq 1 100000); do
        LINES=$( { wc -l <"$RESULT"; } 2>/dev/null || echo 0)
        while [ "$SEEN" -lt "$LINES" ]; do
          SEEN=$((SEEN + 1))
          LINE=$(sed -n "${SEEN}p" "$RESULT" | tr -d "\r")
          case "$LINE" in
            begin*) cpu_snapshot >"$SNAP.before"; cp "$SNAP.before" "$SNAP.after" ;;
            download*)
              cpu_merge
              DROPPED=$(sed -n 's/.*full, \([0-9]*\) oldest report(s) dropped.*/\1/p' "$LOG" | awk '{n += $1} END {print n + 0}')
              echo "  $LINE"
              echo "    dropped: $((DROPPED - DROPPED_BEFORE)); processor:$(cpu_spent "$SNAP.before" "$SNAP.after")"
              DROPS+=($((DROPPED - DROPPED_BEFORE)))
              DROPPED_BEFORE=$DROPPED
              TIMES+=("$(echo "$LINE" | sed -n 's/.* packets, \([0-9.]*\) s,.*/\1/p')")
              case "$LINE" in *"with Live"*) KINDS+=(live) ;; *) KINDS+=(plain) ;; esac
              echo "$LINE" | grep -q succeeded || STATUS=1
              [ "${DROPS[-1]}" = 0 ] || STATUS=1
              ;;
          esac
        done
        grep -q "^end" "$RESULT" 2>/dev/null && break
        [ "${THREADS:-0}" = 1 ] && [ $((i % 5)) = 0 ] && [ -f "$SNAP.after" ] && cpu_merge
        # The desktop hands the driver back at once: its end is seen by its lines alone.
        [ "$LINES" != "$LAST_LINES" ] && { LAST_LINES=$LINES; LAST_AT=$i; }
        [ $((i - LAST_AT)) -gt 3000 ] && { echo "  no word from the driver for 600 s"; STATUS=1; break; }
        sleep 0.2
      done
      # Each live download against the mean of the plain ones beside it.
      for n in "${!KINDS[@]}"; do
        [ "${KINDS[$n]}" = live ] || continue
        SUM=0; COUNT=0
        for m in $((n - 1)) $((n + 1)); do
          [ "$m" -ge 0 ] && [ "$m" -lt "${#KINDS[@]}" ] && [ "${KINDS[$m]}" = plain ] || continue
          SUM=$(awk -v a="$SUM" -v b="${TIMES[$m]}" 'BEGIN { print a + b }'); COUNT=$((COUNT + 1))
        done
        [ "$COUNT" -gt 0 ] && awk -v n=$((n + 1)) -v live="${TIMES[$n]}" -v sum="$SUM" -v count="$COUNT" \
          'BEGIN { printf "  download %d with Live Update / the plain one(s) beside it: %.3f\n", n, live / (sum / count) }'
      done
      wineserver -k >/dev/null 2>&1
      wait "$APP" "$DRIVE" 2>/dev/null
      unset TIMES KINDS DROPS
    done
  done
  end_neighbour
  exit $STATUS
fi

declare -A SECONDS_OF
for mode in ${MODES:---live --plain}; do
  wineserver -p >/dev/null 2>&1
  sleep 1
  rm -f "$RESULT"
  LOG="$BUILD/download-bench${mode#-}.log"
  # Both inside one Wine desktop, where they see each other's windows; the
  # desktop keeps them and hands back at once, so the result comes by file.
  ULKUSB_DEVICE="${SCENARIO:-sim:full}" wine $DESKTOP "$EXE" >"$LOG" 2>&1 &
  APP=$!
  EXTRA=(--out "$(winepath -w "$RESULT")")
  [ "$mode" = "--live" ] && EXTRA+=(--live)
  if [ -n "${SHOT:-}" ]; then
    EXTRA+=(--shot "$(winepath -w "$SHOT")" "${SHOT_AT:-3}")
  fi
  wine $DESKTOP "$DRIVER" "${EXTRA[@]}" >/dev/null 2>&1 &
  DRIVE=$!
  for i in $(seq 1 3000); do
    [ -s "$RESULT" ] && break
    sleep 0.2
  done
  if [ -s "$RESULT" ]; then cat "$RESULT"; else echo "no result ($mode)"; STATUS=1; fi
  grep -q succeeded "$RESULT" 2>/dev/null || STATUS=1
  SECONDS_OF[$mode]=$(sed -n 's/.* packets, \([0-9.]*\) s,.*/\1/p' "$RESULT" 2>/dev/null)
  wineserver -k >/dev/null 2>&1
  wait "$APP" "$DRIVE" 2>/dev/null
  DROPPED=$(sed -n 's/.*full, \([0-9]*\) oldest report(s) dropped.*/\1/p' "$LOG" | awk '{n += $1} END {print n + 0}')
  echo "  input reports dropped (ring full): $DROPPED"
  [ "$DROPPED" = 0 ] || STATUS=1
done
end_neighbour
if [ -n "${SECONDS_OF[--live]:-}" ] && [ -n "${SECONDS_OF[--plain]:-}" ]; then
  awk -v live="${SECONDS_OF[--live]}" -v plain="${SECONDS_OF[--plain]}" \
    'BEGIN { printf "with Live Update / without: %.3f\n", live / plain }'
fi
exit $STATUS
