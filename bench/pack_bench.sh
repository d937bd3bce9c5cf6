#!/usr/bin/env bash
# Packing benchmark: builds pack_bench and runs it on the two sites of the
# goal, a 1 GB site of large files and a site of 2,000 small files, against
# `tar --format=gnu | zstd -9 --no-check` (the zstd tool's default mode); then
# checks the small site's blob byte for byte against the zstd command. Sites
# and blobs live in $TMPDIR (or /tmp) and are removed at the end.
#
#   bench/pack_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target pack_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-pack-bench-run-XXXXXX")
site=
trap 'rm -rf "$work" ${site:+"$site"}' EXIT

pack_large() {
  "$build/bench/pack_bench" --shape large --size-mb 1000 --runs "$runs"
}

pack_small() {
  "$build/bench/pack_bench" --shape small --files 2000 --runs "$runs" --keep \
    --tar-out "$work/layer.tar" | tee "$work/report.txt"
  site=$(sed -n 's/^site: \([^,]*\),.*/\1/p' "$work/report.txt")
  # The blob must be exactly what the single-threaded zstd command makes of
  # our archive.
  local ours theirs
  ours=$(sed -n 's/^content: .*(sha256:\([0-9a-f]*\))$/\1/p' "$work/report.txt")
  theirs=$(zstd -9 --no-check --single-thread -q -c <"$work/layer.tar" | sha256sum | cut -d' ' -f1)
  if [ "$ours" = "$theirs" ]; then
    echo "blob equals zstd -9 --no-check --single-thread of the archive: yes"
  else
    echo "blob equals zstd -9 --no-check --single-thread of the archive: NO ($ours vs $theirs)"
    exit 1
  fi
}

pack_large
pack_small
