#!/usr/bin/env bash
# scripts/fuzz.sh [seconds]
# Configures and builds the "fuzz" preset (clang, address and undefined
# behaviour sanitizers, libFuzzer) and runs every fuzz target for a bounded
# time (default 60 s each), starting from the seed corpus in tests/fuzz/corpus.
# Fails on any crash, leak, sanitizer report or uncaught exception; the
# reproducer is left in the build folder (fuzz-artifacts/).
# VEX_FUZZ_BUILD overrides the build folder (default build/fuzz);
# VEX_FUZZ_TARGETS the targets, as "target=seed folder" pairs (default:
# every target: the archive reader and exception loader, the camera
# configuration line parser, the registry store file, the INI reader, the
# simulating module's configuration, the message catalogues, vexacq's
# settings files, what a module answers about an image and the persistence
# service's stored objects); VEX_FUZZ_RUNS
# a number of executions per target instead of the time bound.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-60}"
build="${VEX_FUZZ_BUILD:-$root/build/fuzz}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

if ! command -v clang++-14 >/dev/null; then
  echo "fuzz: clang++-14 is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi

cd "$root"
cmake --preset fuzz -B "$build" >/dev/null
all_targets="archive_fuzz=tests/fuzz/corpus/archive ccf_line_fuzz=tests/acq/vidfmt/ccf/fuzz/corpus"
for name in registry profile simconfig catalogue settings modimage persist; do
  all_targets+=" ${name}_fuzz=tests/fuzz/corpus/$name"
done
targets="${VEX_FUZZ_TARGETS:-$all_targets}"
names=()
for pair in $targets; do names+=("${pair%%=*}"); done
cmake --build "$build" -j"${VEX_JOBS:-2}" --target "${names[@]}"

status=0
for pair in $targets; do
  target="${pair%%=*}"
  name="${target%_fuzz}"
  seeds="$root/${pair#*=}"
  work="$build/fuzz-corpus/$name"     # grows while fuzzing; seeds stay untouched
  artifacts="$build/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  log="$build/fuzz-$name.log"
  if [ -n "${VEX_FUZZ_RUNS:-}" ]; then limit="-runs=$VEX_FUZZ_RUNS"; else limit="-max_total_time=$seconds"; fi
  echo "fuzz: $target ($limit)"
  if ! "$build/bin/$target" "$limit" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
       -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$seeds" >"$log" 2>&1; then
    status=1
    echo "fuzz: $target FAILED; see $log and $artifacts" >&2
    tail -n 40 "$log" >&2
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  echo "fuzz: $target ran ${runs:-?} executions"
done
exit $status
