#!/usr/bin/env bash
# The live game's figures, measured on the real program: a window under a
# virtual X server (Xvfb), the headless runner, and the browser build in
# headless Chromium (idle.mjs). Prints one table, "figure | measured | target".
#
#   tools/measure-live.sh [BUILD_DIR]     (default build-release)
#
# VX_AUDIO_SECONDS (default 60) sets the length of the sound run. Needs Xvfb,
# xdotool and python3.
set -uo pipefail
# The program, the scratch directory ($work), the virtual X server and their
# clean-up, wait_for_file and game_window, as in the window tests.
source "$(dirname "$0")/measure_lib.bash"
audio_seconds=${VX_AUDIO_SECONDS:-60}
idle_seconds=10
fight_keys=1000
start_xvfb

# cpu_share PID SECONDS: the share of one core (per cent) the process's
# threads use over SECONDS, from the scheduler's own count of each (the clock
# ticks of /proc/PID/stat are too coarse for a tenth of a per cent over ten
# seconds). Sampled every 50 ms, so a thread that ends meanwhile (the sound
# card's, when it sleeps) still counts what it used.
cpu_share() {
  python3 - "$1" "$2" <<'PY'
import glob, sys, time
pid, seconds = sys.argv[1], float(sys.argv[2])
def sample():
    ns = {}
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            ns[path] = int(open(path).read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return ns
first = sample()
last = dict(first)
end = time.monotonic() + seconds
while time.monotonic() < end:
    time.sleep(0.05)
    last.update(sample())
used = sum(v - first.get(k, 0) for k, v in last.items())
print(f"{100 * used / 1e9 / seconds:.2f}")
PY
}
# stat_field FILE REGEX: the first number the regex's group captures in the
# --stats line of FILE.
stat_field() { sed -n "s/.*$2.*/\\1/p" "$1" | head -n 1; }

rows=()
where_rows=()  # the browser phases: "LABEL|PART=PERCENT ..."
row() { rows+=("$1|$2|$3"); }

# --- a fight pass against a plain fill, from the benchmarks ---
# Run first and alone: the runs below go on side by side, and a benchmark
# sharing the machine with them gives a ratio that wanders from run to run.
bench_row=""
if [ -x "$build/vexaroon_bench" ]; then
  # The median of three runs of each: one slow run does not move it.
  "$build/vexaroon_bench" --benchmark_filter='BM_PlainFill|BM_ScenePass' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$work/bench.json" 2>/dev/null
  read -r worst fill pass <<<"$(python3 - "$work/bench.json" <<'PY'
import json, sys
rows = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
ns = {b["run_name"]: b["cpu_time"] * scale[b["time_unit"]] for b in rows}
fill = ns["BM_PlainFill"]
worst = max((v, k) for k, v in ns.items() if k.startswith("BM_ScenePass"))
print(f"{worst[0] / fill:.2f} {fill / 1000:.1f} {worst[0] / 1000:.1f}")
PY
)"
  bench_row="fight pass / plain fill (slowest arena)|$worst ($pass us / $fill us)|< 1 $(pass_fail "$worst < 1")"
fi

# --- waiting costs nothing: 10 s in the menu, the start signal, the fight ---
# idle_run NAME KEYS: the share of one core the game uses for idle_seconds
# once it waits where KEYS leave it; written to $work/NAME.idle.
idle_run() {
  local name=$1 keys=$2 pid before after
  "$bin" /skip --keys "$keys<shot $work/$name.mark.png>" >/dev/null 2>"$work/$name.err" &
  pid=$!
  wait_for_file "$work/$name.mark.png" 20 || { echo "n/a" >"$work/$name.idle"; return; }
  sleep 1  # the phase settles (the banner's tune has played by the start signal)
  cpu_share "$pid" "$idle_seconds" >"$work/$name.idle"
  kill -TERM "$pid"
  wait "$pid"
}
names="<enter>A<enter>B<enter>"
idle_run menu "" &
p1=$!
idle_run signal "$names" &
p2=$!
idle_run fight "${names}q" &
p3=$!
# The floor beneath the start signal, which presents at every refresh:
# waking as often as the window then does, doing nothing. (The sound card
# sleeps after two seconds of silence; a still loop, the menu or a fight
# waiting, sleeps until input: they wake about once a second.)
floor="n/a"
[ -x "$build/vexaroon_wake_floor" ] && floor=$("$build/vexaroon_wake_floor" "$idle_seconds" 60)

# --- the sound never breaks: the title tune through the disk audio driver ---
(
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" timeout --preserve-status -s TERM \
    "$audio_seconds" "$bin" --stats --keys "x" >/dev/null 2>"$work/audio.err"
) &
p4=$!
wait "$p1" "$p2" "$p3"
# The goals: a menu or a fight waiting for a key wakes once a refresh and
# does next to nothing then; the start signal flashes, so it presents.
declare -A idle_goal=([menu]=0.3 [signal]=1 [fight]=0.3)
for name in menu signal fight; do
  share=$(cat "$work/$name.idle")
  goal=${idle_goal[$name]}
  label="CPU idling ${idle_seconds} s in the main menu"
  [ "$name" = signal ] && label="CPU idling ${idle_seconds} s at \" FIGHT!\""
  [ "$name" = fight ] && label="CPU idling ${idle_seconds} s in the fight loop"
  measured="$share % of a core"
  [ "$name" = signal ] && measured="$measured (floor $floor %)"
  row "$label" "$measured" "<= $goal % $(pass_fail "'$share' != 'n/a' and $share <= $goal")"
done

# --- every keystroke shows at once: 1,000 keys typed into a fight ---
"$bin" /skip --stats --keys "${names}q<shot $work/typing.mark.png>" >/dev/null \
  2>"$work/typing.err" &
pid=$!
if wait_for_file "$work/typing.mark.png" 20 && window=$(game_window "$pid"); then
  xdotool windowfocus --sync "$window"
  keys=()
  for _ in $(seq $((fight_keys / 2))); do keys+=(d a); done
  xdotool key --delay 12 "${keys[@]}"
  sleep 0.5
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
refresh_ms=16.667  # Xvfb reports 60 Hz to SDL
max_ms=$(stat_field "$work/typing.err" 'key to frame mean [0-9.]* ms max \([0-9.]*\) ms')
mean_ms=$(stat_field "$work/typing.err" 'key to frame mean \([0-9.]*\) ms')
keys_timed=$(stat_field "$work/typing.err" 'over \([0-9]*\) keys')
row "largest key to present, $fight_keys keys typed in a fight" \
  "${max_ms:-n/a} ms (mean ${mean_ms:-n/a} ms, $keys_timed keys)" \
  "<= $refresh_ms + 2 ms $(pass_fail "'${max_ms:-x}' != 'x' and ${max_ms:-0} <= $refresh_ms + 2")"

# (The fight pass against a plain fill was measured first, alone.)
[ -n "$bench_row" ] && rows+=("$bench_row")

# --- a headless run of 10,000 fight keystrokes ---
python3 -c "print('<enter>A<enter>B<enter>q' + 'da' * 5000)" >"$work/fight.keys"
"$bin" --headless /skip --stats --keys-file "$work/fight.keys" 2>"$work/headless.err"
cpu_s=$(stat_field "$work/headless.err" 'CPU \([0-9.]*\) s')
row "CPU of a headless run of 10,000 fight keys" "${cpu_s:-n/a} s" \
  "< 1 s $(pass_fail "'${cpu_s:-x}' != 'x' and $cpu_s < 1")"

# --- a headless run of a 5 MB key script: its memory is a small multiple of it ---
python3 -c "print('<enter>A<enter>B<enter>q' + 'da' * 2500000)" >"$work/long.keys"
"$bin" --headless /skip --stats --keys-file "$work/long.keys" 2>"$work/long.err"
long_peak=$(stat_field "$work/long.err" 'peak memory \([0-9.]*\) MiB')
row "peak memory of a headless run of a 5 MB key script" "${long_peak:-n/a} MiB" \
  "< 100 MB $(pass_fail "'${long_peak:-x}' != 'x' and $long_peak * 1.048576 < 100")"

# --- start-up and memory: five runs to the goodbye screen ---
first_max=0
for _ in 1 2 3 4 5; do
  "$bin" /skip --stats --keys "<wait 200><down><down><down><down><enter>x" >/dev/null \
    2>"$work/start.err"
  first=$(stat_field "$work/start.err" 'first frame at \([0-9.]*\) ms')
  first_max=$(python3 -c "print(max($first_max, ${first:-1e9}))")
done
row "start-up to the first presented frame (worst of 5)" "$first_max ms" \
  "< 100 ms $(pass_fail "$first_max < 100")"
peak=$(stat_field "$work/typing.err" 'peak memory \([0-9.]*\) MiB')
row "peak memory (the 1,000-key fight)" "${peak:-n/a} MiB" \
  "< 40 MB $(pass_fail "'${peak:-x}' != 'x' and $peak * 1.048576 < 40")"

# --- a window replay's memory: ten minutes jumped through 5 s at a time ---
# Each jump plays on unseen and keeps the replay's seek snapshots, so at the
# end the window holds all it keeps (64 snapshots).
"$bin" --headless /skip --cpu both --cpu-seed 7 --matches 12 --record "$work/long.vxr" \
  2>/dev/null
"$bin" --stats --replay "$work/long.vxr" >/dev/null 2>"$work/replay.err" &
pid=$!
if window=$(game_window "$pid"); then
  xdotool windowfocus --sync "$window"
  keys=()
  for _ in $(seq 130); do keys+=(Right); done
  xdotool key --delay 40 "${keys[@]}"
  sleep 0.5
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
replay_peak=$(stat_field "$work/replay.err" 'peak memory \([0-9.]*\) MiB')
row "peak memory of a window replay of 10 minutes, jumped through" "${replay_peak:-n/a} MiB" \
  "< 20 MiB, within 2 MiB of the fight's $(pass_fail "'${replay_peak:-x}' != 'x' and '${peak:-x}' != 'x' and $replay_peak < 20 and $replay_peak - $peak <= 2")"

# --- the pace of the clock with and without a sound device: a run that
# ends on a 1500 ms wait of game time (the bound of faults_devices.sh only
# tells a clock that keeps pace from one that runs free) ---
for driver in dummy nonexistent; do
  start=$(date +%s%N)
  SDL_AUDIODRIVER=$driver "$bin" /skip --keys "<down><down><down><down><enter><wait 1500>x" \
    >/dev/null 2>&1
  took=$((($(date +%s%N) - start) / 1000000))
  row "a run ending on a 1500 ms wait, audio driver $driver" "$took ms" \
    "1500-1600 ms $(pass_fail "1500 <= $took <= 1600")"
done

wait "$p4"
underruns=$(stat_field "$work/audio.err" 'audio underruns \([0-9a-z/]*\)')
row "audio underruns, ${audio_seconds} s of the title tune (disk driver)" "${underruns:-n/a}" \
  "0 $(pass_fail "'${underruns:-x}' == '0'")"

# --- the browser: 10 s of each phase beside an empty page, all of Chromium
# and the page's main thread, and where Chromium's time goes ---
# Alone, after the runs above: all of Chromium's processes share the machine.
# The empty page is measured in the same browser just before; so are the
# floors beneath the game's phases, each a page doing only that: listening
# for controllers (Chromium then polls them in its browser process, for any
# page; the game's page listens, for a controller's first press), asking
# for every animation frame, taking the typed keys, and a bare canvas that
# draws as " FIGHT!" does at every frame, or as a fighter's step at every
# key. The goals: a still phase (the menu, a fight waiting) within 0.3 % of
# a core of the empty page; " FIGHT!" and a fight typed at 10 keys a second
# under 3 % in all.
browser_rows() {
  local why="" out
  for tool in em++ chromium node npm; do
    command -v "$tool" >/dev/null || { why="no $tool"; break; }
  done
  if [ -z "$why" ]; then
    export BUILD_WEB="$build/web-build" OUT_WEB="$build/web-out"
    if ! "$root/tools/build-web.sh" --quiet >"$work/web-build.log" 2>&1; then
      why="the web build failed"
    elif ! (flock 9
            [ -d "$root/web/node_modules/playwright-core" ] || (cd "$root/web" &&
              PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
           ) 9>"${TMPDIR:-/tmp}/vexaroon-web-npm.lock" >"$work/npm.log" 2>&1; then
      why="npm ci failed"
    elif ! out=$(node "$root/web/test/idle.mjs" --dir "$OUT_WEB" --seconds "$idle_seconds" \
                   --phases empty,controllers,frames,keys,canvasframes,canvaskeys,menu,signal,fight,typed \
                   2>"$work/idle.err"); then
      why="the browser run failed"
    fi
  fi
  if [ -n "$why" ]; then
    row "browser: Chromium / main thread" "n/a ($why)" ""
    return
  fi
  local phase label chromium main parts empty_c empty_m goal
  read -r _ empty_c empty_m parts <<<"$(grep "^empty " <<<"$out")"
  row "browser, ${idle_seconds} s of an empty page: Chromium / main thread" \
    "$empty_c % / $empty_m % of a core" "(the floor)"
  where_rows=("an empty page|$parts")
  for phase in controllers frames keys canvasframes canvaskeys menu signal fight typed; do
    read -r _ chromium main parts <<<"$(grep "^$phase " <<<"$out")"
    case $phase in
      controllers) label="the empty page listening for controllers" ;;
      frames) label="a page asking for every frame, drawing nothing" ;;
      keys) label="a page taking keys at 10 a second, drawing nothing" ;;
      canvasframes) label="a bare canvas drawing a band at every frame" ;;
      canvaskeys) label="a bare canvas drawing a band at every key, 10 a second" ;;
      menu) label="the main menu" ;;
      signal) label="\" FIGHT!\"" ;;
      fight) label="the fight loop waiting" ;;
      typed) label="a fight typed at 10 keys a second" ;;
    esac
    local over_c over_m
    over_c=$(python3 -c "print(f'{$chromium - $empty_c:+.2f}')")
    # A still phase without Chromium's polling of controllers (its own
    # thread, measured in the same phase): what the rest of the page costs.
    case $phase in
      menu | fight)
        local pads
        pads=$(sed -n 's/.*\bpads=\([0-9.]*\).*/\1/p' <<<"$parts")
        over_c="$over_c; $(python3 -c "print(f'{$chromium - $pads - $empty_c:+.2f}')") without polling controllers" ;;
    esac
    over_m=$(python3 -c "print(f'{$main - $empty_m:+.2f}')")
    where_rows+=("$label|$parts")
    case $phase in
      controllers | frames | keys | canvas*) goal="(a floor)" ;;
      menu | fight)
        goal="<= empty + 0.3 % $(pass_fail "$chromium - $empty_c <= 0.3 and $main - $empty_m <= 0.3")" ;;
      *) goal="< 3 % $(pass_fail "$chromium < 3")" ;;
    esac
    row "browser, ${idle_seconds} s of $label: Chromium / main thread" \
      "$chromium % ($over_c) / $main % ($over_m)" "$goal"
  done
}
browser_rows

width=0
for r in "${rows[@]}"; do
  f=${r%%|*}
  [ ${#f} -gt "$width" ] && width=${#f}
done
printf "%-${width}s | %-36s | %s\n" "figure" "measured" "target"
printf '%*s\n' $((width + 56)) '' | tr ' ' '-'
for r in "${rows[@]}"; do
  IFS='|' read -r f m t <<<"$r"
  printf "%-${width}s | %-36s | %s\n" "$f" "$m" "$t"
done

# Where Chromium's time goes in each browser phase (web/test/idle.mjs,
# kParts): per cent of a core.
if [ ${#where_rows[@]} -gt 0 ]; then
  echo
  echo "browser, where Chromium's time goes (% of a core): the browser process (its controller"
  echo "polling apart), the renderer (its worker pool apart: V8 compiling, collecting garbage),"
  echo "the GPU process (the display compositor, in software), the audio service, the rest"
  printf "%-56s %8s %8s %8s %8s %8s %8s %8s\n" "" browser pads renderer pool gpu audio other
  for r in "${where_rows[@]}"; do
    IFS='|' read -r label parts <<<"$r"
    values=()
    for part in browser pads renderer pool gpu audio other; do
      values+=("$(sed -n "s/.*\b$part=\([0-9.]*\).*/\1/p" <<<"$parts")")
    done
    printf "%-56s %8s %8s %8s %8s %8s %8s %8s\n" "$label" "${values[@]}"
  done
fi
