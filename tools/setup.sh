#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
# Idempotent; runs `apt-get update` once, and only when something must be installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libluajit2-5.1-dev lua-cjson-dev
  nlohmann-json3-dev libzip-dev libssl-dev libglm-dev
  libcurl4-openssl-dev libcpp-httplib-dev
  libboost-dev libboost-system-dev python3-websockets
  libgtest-dev libgmock-dev libbenchmark-dev
  libbullet-dev libpng-dev libsndfile1-dev nginx
  zip unzip curl
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
