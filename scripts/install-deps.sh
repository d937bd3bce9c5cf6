#!/usr/bin/env bash
# Installs the Debian packages quarn builds and tests with. Idempotent: apt runs
# only when something is missing, so a warm machine pays nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build g++ clang
  libclang-rt-14-dev  # the sanitizer and libFuzzer runtimes (only recommended by clang)
  lld-16  # lays out the code a start runs side by side (see CMakeLists.txt)
  pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libtomlplusplus-dev libcli11-dev
  libzstd-dev libssl-dev libgtest-dev libgmock-dev libcpp-httplib-dev
  curl zstd tar openssl python3 util-linux
  unicode-data
  docker-registry skopeo chromium
  bash zsh fish elvish
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
