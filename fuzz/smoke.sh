#!/bin/sh
# A short fuzz run, as the CTest tests Fuzz.* run it:
#   fuzz/smoke.sh FUZZER SEED_CORPUS WORK_DIR [SECONDS]
# Every seed (the checked-in corpus, crash reproducers included) is run first, then
# mutations for SECONDS (5 by default). New inputs go to WORK_DIR/new, never into the
# checked-in corpus; a crashing, leaking, slow or greedy input lands in
# WORK_DIR/artifacts and fails the test.
set -eu
fuzzer=$1
corpus=$2
work=$3
seconds=${4:-5}

# fuzz/<target>.dict, when there is one, names the reader's keywords.
dict="$(dirname "$0")/$(basename "$corpus").dict"
[ -f "$dict" ] && set -- "-dict=$dict" || set --

rm -rf "$work"
mkdir -p "$work/new" "$work/artifacts"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
status=0
"$fuzzer" "$work/new" "$corpus" "$@" -max_total_time="$seconds" -timeout=5 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -artifact_prefix="$work/artifacts/" \
    -print_final_stats=1 >"$work/fuzz.log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
seeds=$(ls "$corpus" | wc -l)
if [ "$status" -ne 0 ]; then
    tail -n 80 "$work/fuzz.log"
    echo "FAILED: $(basename "$fuzzer") found a problem (exit $status); input kept in:"
    ls -l "$work/artifacts"
    exit 1
fi
echo "$(basename "$fuzzer"): $seeds seeds and ${runs:-?} runs in ${seconds}s, no finding"
