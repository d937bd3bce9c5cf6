#!/usr/bin/env bash
# The real peers of the registry tests, all on 127.0.0.1 and all inside DIR:
#
#   scripts/peers.sh start DIR   test CA and certificates (openssl), two Debian
#                                docker-registry instances over TLS with token auth
#                                (one answering absolute upload Locations, one
#                                relative), on free ports; waits until they answer
#   scripts/peers.sh env DIR     the variables the peer tests read (sh syntax)
#   scripts/peers.sh stop DIR    stops exactly the processes that start started
#
# The registries' token realm is the fake platform, which the test process
# serves itself on PEER_PLATFORM_PORT; it signs with DIR/certs/token.key, whose
# certificate the registries trust. Nothing outside DIR changes: trusting the
# test CA is left to the caller (tests/peers/run.sh does it in a private mount
# namespace).
set -euo pipefail

usage() { echo "usage: $0 start|env|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
dir=$2

make_certs() {
  local d=$dir/certs
  mkdir -p "$d"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=quarn-test-ca" \
    -keyout "$d/ca.key" -out "$d/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$d/server.key" -out "$d/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
    >"$d/server.ext"
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
    -days 2 -extfile "$d/server.ext" -out "$d/server.pem" 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=quarn-test-token-signer" \
    -keyout "$d/token.key" -out "$d/token.pem" 2>/dev/null
  rm -f "$d/server.csr" "$d/server.ext" "$d/ca.srl"
}

# Three ports the system hands out now; each is free the moment it is printed.
free_ports() {
  python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(3)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
}

# name port relativeurls platform_port
write_registry_config() {
  local name=$1 port=$2 relative=$3 platform_port=$4
  mkdir -p "$dir/$name/data"
  cat >"$dir/$name/config.yml" <<YML
version: 0.1
log:
  level: warn
  accesslog: {disabled: false}
storage:
  filesystem: {rootdirectory: $dir/$name/data}
  delete: {enabled: true}
http:
  addr: 127.0.0.1:$port
  relativeurls: $relative
  tls: {certificate: $dir/certs/server.pem, key: $dir/certs/server.key}
auth:
  token:
    realm: http://127.0.0.1:$platform_port/v1/registry/token
    service: quarn-registry
    issuer: quarn-test-issuer
    rootcertbundle: $dir/certs/token.pem
YML
}

start_registry() {
  local name=$1
  docker-registry serve "$dir/$name/config.yml" >"$dir/$name/access.log" 2>"$dir/$name/error.log" &
  echo $! >"$dir/$name.pid"
}

wait_ready() {
  local port=$1 name=$2
  for _ in $(seq 1 200); do
    if curl -s -o /dev/null --cacert "$dir/certs/ca.pem" "https://127.0.0.1:$port/v2/"; then
      return 0
    fi
    sleep 0.05
  done
  echo "docker-registry ($name) did not start:" >&2
  cat "$dir/$name/error.log" >&2
  return 1
}

start() {
  for tool in docker-registry openssl curl python3; do
    command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/install-deps.sh" >&2; exit 1; }
  done
  mkdir -p "$dir"
  make_certs
  read -r platform_port absolute_port relative_port < <(free_ports)
  write_registry_config registry "$absolute_port" false "$platform_port"
  write_registry_config registry-relative "$relative_port" true "$platform_port"
  start_registry registry
  start_registry registry-relative
  cat >"$dir/env" <<ENV
export PEER_DIR=$dir
export PEER_PLATFORM_PORT=$platform_port
export PEER_REGISTRY=127.0.0.1:$absolute_port
export PEER_REGISTRY_LOG=$dir/registry/access.log
export PEER_REGISTRY_RELATIVE=127.0.0.1:$relative_port
export PEER_REGISTRY_RELATIVE_LOG=$dir/registry-relative/access.log
export PEER_TOKEN_KEY=$dir/certs/token.key
export PEER_CA=$dir/certs/ca.pem
ENV
  wait_ready "$absolute_port" registry || { stop; exit 1; }
  wait_ready "$relative_port" registry-relative || { stop; exit 1; }
}

stop() {
  for name in registry registry-relative; do
    local pid_file=$dir/$name.pid
    [ -f "$pid_file" ] || continue
    local pid
    pid=$(cat "$pid_file")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$pid_file"
  done
}

case $cmd in
  start) start ;;
  stop) stop ;;
  env) cat "$dir/env" ;;
  *) usage ;;
esac
