#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. Safe to run again: apt-get
# runs only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libglm-dev libtbb-dev
  libenet-dev libspdlog-dev libfmt-dev libsodium-dev libopenal-dev libmpg123-dev libasound2-dev
  libpng-dev libjpeg-dev libssl-dev curl ccache
  libembree-dev libbullet-dev  # physics benchmark baselines only
  lame  # encodes the demo's build-time sounds
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
