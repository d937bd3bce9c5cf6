#!/usr/bin/env bash
# Writes scripts/startup_order.txt: the functions that the commands which make
# no request run, one mangled name a line, as callgrind sees them in a build
# of quarn. The LLVM linker lays these functions side by side (see
# CMakeLists.txt), so that a start touches a few pages of code instead of
# some twenty spread over the whole executable. Rerun it after a change that
# moves the start-up road; a name that no longer exists is skipped, so a
# stale list only costs speed.
#   scripts/startup_order.sh [BUILD_DIR]    (default build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
quarn=$(realpath "$build/quarn")
out=scripts/startup_order.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/home" "$work/app" "$work/init"
printf 'app = "web"\nproject = "demo"\n[deploy]\nimage = "img:1"\n[http]\nport = 8080\n' >"$work/app/app.toml"
export HOME="$work/home"

commands=(
  "--version" "--help" "docs" "--json docs" "docs --full" "skill"
  "completions bash" "completions zsh" "validate" "--json validate" "init --name web"
  "deploy --help" "help secrets set" "secrets" "sizes" "logs --schema" "whoami"
)
for i in "${!commands[@]}"; do
  rm -rf "$work/init" && mkdir "$work/init"
  folder="$work/app"
  [[ ${commands[$i]} == init* ]] && folder="$work/init"
  # whoami answers from a service-account key, without a request.
  env_of=(env -u QUARN_API_TOKEN)
  [[ ${commands[$i]} == whoami ]] && env_of=(env QUARN_API_TOKEN=bench-key)
  # shellcheck disable=SC2086  # each entry is the words of one command line
  (cd "$folder" && "${env_of[@]}" valgrind --tool=callgrind --demangle=no \
    --callgrind-out-file="$work/run.$i" "$quarn" ${commands[$i]} >/dev/null 2>&1) || true
done

# Each function's name appears once per profile, at its first mention. The
# functions every command runs come first, then those fewer commands share,
# so that one command's start touches as few pages as it can; only the
# executable's own functions can be ordered.
nm --defined-only "$quarn" | awk '{print $3}' | sort -u >"$work/defined"
for run in "$work"/run.*; do
  sed -n 's/^c\{0,1\}fn=([0-9]*) //p' "$run" | awk '!seen[$0]++'
done | awk '{ if (!($0 in runs)) order[n++] = $0; runs[$0]++ }
  END { for (i = 0; i < n; i++) printf "%d %d %s\n", runs[order[i]], i, order[i] }' |
  sort -k1,1nr -k2,2n | cut -d' ' -f3- >"$work/seen"
# The C runtime's entry and its start and end helpers run before and after
# main in every command; callgrind does not name them.
printf '%s\n' _start frame_dummy register_tm_clones deregister_tm_clones \
  __do_global_dtors_aux >"$work/entry"
cat "$work/entry" "$work/seen" |
  awk 'NR == FNR { defined[$0] = 1; next } defined[$0]' "$work/defined" - >"$out"
echo "wrote $out ($(wc -l <"$out") functions)"
