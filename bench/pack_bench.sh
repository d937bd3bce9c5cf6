#!/usr/bin/env bash
# Packing benchmark: builds pack_bench, runs it on a generated site of about
# 200 MB, checks the blob byte for byte against the zstd command, and
# cross-checks peak memory with /usr/bin/time when it is installed.
#
#   bench/pack_bench.sh [BUILD_DIR] [-- extra pack_bench options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
[ "${1:-}" = "--" ] && shift

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pack_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-pack-bench-run-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Generate, time both contenders, keep the site and our uncompressed archive.
"$build/bench/pack_bench" --keep --tar-out "$work/layer.tar" "$@" | tee "$work/report.txt"
site=$(sed -n 's/^site: \([^,]*\),.*/\1/p' "$work/report.txt")
trap 'rm -rf "$work" "$site"' EXIT

# The blob must be exactly what the zstd command makes of our archive.
ours=$(sed -n 's/^content: .*(sha256:\([0-9a-f]*\))$/\1/p' "$work/report.txt")
theirs=$(zstd -9 --no-check --single-thread -q -c <"$work/layer.tar" | sha256sum | cut -d' ' -f1)
if [ "$ours" = "$theirs" ]; then
  echo "blob equals zstd -9 --no-check --single-thread of the archive: yes"
else
  echo "blob equals zstd -9 --no-check --single-thread of the archive: NO ($ours vs $theirs)"
  exit 1
fi

if [ -x /usr/bin/time ]; then
  /usr/bin/time -v "$build/bench/pack_bench" --dir "$site" --runs 1 2>"$work/time.txt" >/dev/null
  grep 'Maximum resident set size' "$work/time.txt" | sed 's/^[[:space:]]*/\/usr\/bin\/time: /'
fi
