#!/usr/bin/env bash
# A newcomer's first minute with quarn: start a fake platform on loopback, then
# init, deploy, status and releases in a scratch folder, once for people and
# once with --json. Nothing leaves the machine and nothing outside the scratch
# folder is touched; the server is stopped whatever happens.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
quarn="$build/quarn"
server="$build/tests/fake_platform_server"
work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-demo-XXXXXX")
server_pid=

cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

bold= plain=
if [ -t 1 ]; then bold=$(tput bold 2>/dev/null || true); plain=$(tput sgr0 2>/dev/null || true); fi
run() {
  printf '\n%s$ quarn %s%s\n' "$bold" "$*" "$plain"
  "$quarn" "$@"
}

"$server" --demo demo >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/server.out" ] && break
  sleep 0.05
done
base=$(head -n 1 "$work/server.out")
if [ -z "$base" ]; then
  echo "the fake platform did not start:" >&2
  cat "$work/server.err" >&2
  exit 1
fi

# A throwaway home and a service-account key: the demo never reads or writes
# your real login.
export HOME="$work/home" QUARN_API="$base" QUARN_API_TOKEN="demo-service-key"
mkdir -p "$HOME" "$work/hello"
cd "$work/hello"
echo "fake platform at $base (project \"demo\")"

run init --name hello --image ghcr.io/acme/hello:1 --port 8080
cat app.toml
run --project demo deploy
run --project demo status
run --project demo releases

printf '\n%sThe same road for scripts and agents: NDJSON events, then one envelope.%s\n' "$bold" "$plain"
run --json --project demo deploy --image ghcr.io/acme/hello:2
run --json --project demo status
echo
echo "exit code of a missing app (not_found):"
set +e
"$quarn" --project demo -a nope status
echo "→ $?"
