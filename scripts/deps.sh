#!/usr/bin/env bash
# Installs the Debian packages the project needs (only what is missing).
# Usage: scripts/deps.sh [run|test|bench]
set -euo pipefail
what="${1:-run}"
pkgs=(build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
      firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils libsodium-dev
      libxkbcommon-dev fonts-dejavu-core)
case "$what" in
  test) pkgs+=(googletest libgtest-dev xvfb xauth imagemagick) ;;
  bench) pkgs+=(libbenchmark-dev) ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
