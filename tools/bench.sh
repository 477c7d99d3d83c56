#!/usr/bin/env bash
# The figures of `make bench`, as one table: every Google Benchmark of the
# build with its ratio to a plain fill of the 640x480 screen measured in the
# same run (BM_PlainFill), then the soak of VX_SOAK_MATCHES (default 1,000)
# matches in the headless runner.
#
#   tools/bench.sh [BUILD_DIR]     (default build-release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
matches=${VX_SOAK_MATCHES:-1000}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$build/vexaroon_bench" --benchmark_format=json --benchmark_out_format=json \
  --benchmark_out="$out/bench.json" >/dev/null
VX_SOAK_MATCHES=$matches "$build/vexaroon_tests" --gtest_filter='Soak.*' \
  --gtest_output="json:$out/soak.json" >"$out/soak.log" 2>&1 || {
  cat "$out/soak.log"
  echo "bench: the soak failed" >&2
  exit 1
}

python3 - "$out/bench.json" "$out/soak.json" <<'PY'
import json, sys

bench = json.load(open(sys.argv[1]))
soak = json.load(open(sys.argv[2]))
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
rows = [b for b in bench["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
ns = {b["name"]: b["cpu_time"] * scale[b["time_unit"]] for b in rows}
fill = ns.get("BM_PlainFill")

ctx = bench["context"]
cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
print(f"Machine: {cpu}, {ctx.get('num_cpus')} CPUs, {ctx.get('date')}")
print()
width = max(len(n) for n in ns) + 2
print(f"{'Benchmark':<{width}} {'CPU time':>12}  {'x plain fill':>12}")
print("-" * (width + 28))
for name, t in ns.items():
    shown = f"{t / 1e3:.2f} us" if t >= 1e3 else f"{t:.1f} ns"
    ratio = f"{t / fill:.3f}" if fill else "-"
    print(f"{name:<{width}} {shown:>12}  {ratio:>12}")

# Figures that are not times: a benchmark's counters.
units = {"bytes": lambda v: f"{v / 1024:.1f} KiB", "slowest_ms": lambda v: f"{v:.2f} ms",
         "held_mib": lambda v: f"{v:.1f} MiB"}
counters = [(b["name"], k, v) for b in rows for k, v in b.items() if k in units]
if counters:
    print()
    for name, key, value in counters:
        shown = units[key](value)
        print(f"{name + ' (' + key + ')':<{width + 13}} {shown:>12}")

test = soak["testsuites"][0]["testsuite"][0]
p = {k: int(v) for k, v in test.items() if isinstance(v, str) and v.lstrip("-").isdigit()}
m = p["matches"]
print()
print(f"Soak: {m} matches in the headless runner (knockouts both ways, abandoned matches,")
print(f"      every arena from the arena menu, instructions and credits between them)")
print(f"  {'CPU time of the run':<40} {p['cpu_ms'] / 1000:.2f} s ({p['key_looks']} key looks)")
print(f"  {'Peak memory after 10 matches':<40} {p['peak_kb_after_10'] / 1024:.1f} MB")
print(f"  {'Peak memory after %d matches' % m:<40} {p['peak_kb_at_end'] / 1024:.1f} MB")
print(f"  {'Peak growth (limit 1024 kB)':<40} {p['peak_growth_kb']} kB")
print(f"  {'Heap still allocated, growth':<40} {p['heap_growth_bytes']} bytes")
print(f"  {'Largest comboKeys':<40} {p['max_combo_keys']} characters")
print(f"  {'Largest key buffer (capacity 15)':<40} {p['max_key_buffer']}")
print(f"  {'Largest sound queue (capacity 32)':<40} {p['max_sound_queue']}")
print(f"  {'Result':<40} {test.get('result', '?')} / {'passed' if not test.get('failures') else 'FAILED'}")
PY
