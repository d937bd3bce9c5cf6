#!/usr/bin/env bash
# The benchmarks' goals in one run, each against its baseline, ratios printed:
#   startup  every command that makes no request, against /bin/true
#   logs     one page of log rows, against `jq -c .` on the same rows, and a
#            follow poll through a long cursor chain
#   site     packing a static site, against tar | zstd; and how soon packing
#            refuses a site whose links repeat a large folder
#
#   bench/run.sh [BUILD_DIR] [GOAL...]
#
# BUILD_DIR defaults to build-release: the figures are taken in the Release
# build, the one the README tells users to install. With GOALs, only those run.
#
# Each goal is one function `goal_NAME` that builds its program with
# `bench_program` and skips cleanly when the tree has no such program; a new
# goal is one more function and one more word in `k_goals`.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-release}
shift || true
k_goals=(startup logs site)
goals=("$@")
[ ${#goals[@]} -eq 0 ] && goals=("${k_goals[@]}")

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target quarn >/dev/null
echo "build: $build ($(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")," \
  "$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt"))"

# Builds the benchmark program NAME; fails (and says so) when there is none.
bench_program() {
  if ! ninja -C "$build" -t targets all 2>/dev/null | grep "^$1:" >/dev/null; then
    echo "  skipped: this tree has no benchmark program $1"
    return 1
  fi
  cmake --build "$build" --target "$1" >/dev/null
}

# Instructions of one run of a command, counted by callgrind (stable where
# wall time is not).
instructions() {
  # The command's own exit status does not matter here.
  { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null || true; } |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

goal_startup() {
  bench_program startup_bench || return 0
  (cd "$build" && ./bench/startup_bench "${STARTUP_RUNS:-300}")
  if ! command -v valgrind >/dev/null; then
    echo "  instructions: skipped (valgrind not installed)"
    return 0
  fi
  local quarn scratch base
  quarn=$(realpath "$build/quarn")
  scratch=$(mktemp -d)
  printf 'app = "web"\nproject = "demo"\n[deploy]\nimage = "img:1"\n' >"$scratch/app.toml"
  base=$(instructions /bin/true)
  printf '  %-28s %10s instructions\n' "/bin/true" "$base"
  local line
  for line in "--version" "--help" "docs" "--json docs" "skill" "validate" \
    "init --name web" "completions bash" "deploy --help" "--json --version" \
    "sizes" "whoami" "logs --schema"; do
    rm -f "$scratch/init/app.toml"
    mkdir -p "$scratch/init"
    local dir=$scratch
    [[ $line == init* ]] && dir=$scratch/init
    # shellcheck disable=SC2086 # the words of the line
    local count
    # whoami answers a service-account key without a request.
    count=$(cd "$dir" && QUARN_API_TOKEN=bench-key instructions "$quarn" $line)
    awk -v name="quarn $line" -v n="$count" -v b="$base" \
      'BEGIN { printf "  %-28s %10d instructions  %5.2f× /bin/true\n", name, n, n / b }'
  done
  rm -rf "$scratch"
}

goal_logs() {
  bench_program logs_bench || return 0
  # It runs the quarn beside it, from the build folder.
  (cd "$build" && ./bench/logs_bench --runs "${LOGS_RUNS:-5}")
}

goal_site() {
  bench_program pack_bench || return 0
  "$build/bench/pack_bench" --shape large --size-mb 1000 --runs "${SITE_RUNS:-3}"
  "$build/bench/pack_bench" --shape small --files 2000 --runs "${SITE_RUNS:-3}"
  "$build/bench/pack_bench" --shape linked --files 20000 --links 999 --runs "${SITE_RUNS:-3}"
  # Peak memory of the real deploy, against the registries the peer tests use.
  bench_program deploy_bench || return 0
  cmake --build "$build" --target quarn >/dev/null
  tests/peers/run.sh "$build/bench/deploy_bench" --size-mb 1000
}

for goal in "${goals[@]}"; do
  echo "== $goal"
  "goal_$goal"
done
