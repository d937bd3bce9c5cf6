#!/usr/bin/env bash
# Runs every fuzz target at once for a fixed time on its committed seeds (what
# CI does after the sanitizer run). A crash or a broken check fails the run;
# the target's report and the input that caused it (as hex) are printed.
#   fuzz/run.sh BUILD_DIR SECONDS
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-25}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Targets with a known open fault may be left out of the short run until it is
# mended: FUZZ_SKIP="target ..." (none is left out today).
skip=${FUZZ_SKIP-}

declare -A pids
for seeds in "$here"/corpus/*/; do
    target=$(basename "$seeds")
    if [[ " $skip " == *" $target "* ]]; then
        echo "fuzz: $target skipped (known open fault, see fuzz/run.sh)"
        continue
    fi
    # New inputs go to a scratch corpus listed first; the seeds are only read.
    mkdir -p "$work/$target/corpus"
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -dict="$here/quarn.dict" -artifact_prefix="$work/$target/" \
        -print_final_stats=1 "$work/$target/corpus" "$seeds" >"$work/$target/log" 2>&1 &
    pids[$target]=$!
done

failed=0
for target in $(printf '%s\n' "${!pids[@]}" | sort); do
    if wait "${pids[$target]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target/log" | grep -o '[0-9]*$')
        echo "fuzz: $target ok (${runs:-?} executions in ${seconds}s)"
        continue
    fi
    failed=1
    echo "fuzz: $target FAILED"
    tail -n 60 "$work/$target/log"
    for input in "$work/$target"/crash-* "$work/$target"/leak-* "$work/$target"/timeout-* \
        "$work/$target"/oom-*; do
        [ -f "$input" ] || continue
        echo "--- input $(basename "$input") ($(stat -c %s "$input") bytes), as hex:"
        od -An -tx1 -v "$input"
    done
done
exit "$failed"
