#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each over its seed corpus (fuzz/corpus/<target>/)
# for a share of the time budget. Exits non-zero when a target crashes, leaks or trips a
# sanitizer; the input that did it is left as build/fuzz/artifacts/<target>/crash-*.
#
#   fuzz/run.sh [seconds]        the whole budget, split over the targets (default 90)
#   FUZZ_JOBS=4 fuzz/run.sh 6000 run up to FUZZ_JOBS targets at once (default 1)
#
# New inputs that reach new code are kept in build/fuzz/corpus/<target>/, never in the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

budget="${1:-90}"
jobs="${FUZZ_JOBS:-1}"
build="build/fuzz"
targets=(zip_reader script_archive config_archive bundle_raw bundle_sealed node_format json_records manifest unzip prefs http_address ragdoll_asset ui_package package_name png obstacle_map audio_decode)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DGAME_FUZZ=ON -DGAME_BUILD_TESTS=OFF -DGAME_BUILD_BENCH=OFF -DGAME_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j "${BUILD_JOBS:-3}"

per=$(( budget / ${#targets[@]} ))
if [ "$jobs" -gt 1 ]; then per=$(( budget * jobs / ${#targets[@]} )); fi
if [ "$per" -lt 5 ]; then per=5; fi

run_one() {
  local t="$1"
  local work="$build/corpus/$t" artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  local dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  set +e
  "$build/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" "${dict[@]}" -max_total_time="$per" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$build/fuzz_$t.log" 2>&1
  local rc=$?
  set -e
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$t.log" | grep -o '[0-9]*$' || echo "?")
  if [ $rc -eq 0 ]; then
    echo "fuzz: $t ok, $runs inputs in ${per}s"
  else
    echo "fuzz: $t FAILED (exit $rc), see $build/fuzz_$t.log and $artifacts/"
    tail -n 30 "$build/fuzz_$t.log"
  fi
  return $rc
}

failed=0
pids=()
names=()
for t in "${targets[@]}"; do
  if [ "$jobs" -gt 1 ]; then
    run_one "$t" & pids+=($!); names+=("$t")
    if [ ${#pids[@]} -ge "$jobs" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
  else
    run_one "$t" || failed=1
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed
