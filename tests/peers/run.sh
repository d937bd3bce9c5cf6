#!/usr/bin/env bash
# Runs the peer tests: tests/peers/run.sh PEER_TEST_BINARY [gtest arguments...]
#
# The test CA must be trusted by quarn's HTTP client and by skopeo, both of
# which read the system bundle /etc/ssl/certs/ca-certificates.crt. So the run
# happens in a private mount namespace where a bundle that adds the test CA is
# bind-mounted over that file: the machine's own trust store never changes, and
# the mount vanishes with the namespace.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
peers=$here/../../scripts/peers.sh
system_bundle=/etc/ssl/certs/ca-certificates.crt

if [ "${1:-}" != --inside ]; then
  [ $# -ge 1 ] || { echo "usage: $0 PEER_TEST_BINARY [gtest arguments...]" >&2; exit 2; }
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "peer tests skipped: they need a private mount namespace (unshare -m, as root)" >&2
    exit 77
  fi
  exec unshare -m --propagation private "$0" --inside "$@"
fi
shift
binary=$1
shift

dir=$(mktemp -d "${TMPDIR:-/tmp}/quarn-peers.XXXXXX")
cleanup() {
  "$peers" stop "$dir" || true
  rm -rf "$dir"
}
trap cleanup EXIT

"$peers" start "$dir"
# shellcheck disable=SC1090
source <("$peers" env "$dir")
cat "$system_bundle" "$PEER_CA" >"$dir/ca-bundle.crt"
mount --bind "$dir/ca-bundle.crt" "$system_bundle"

"$binary" "$@"
