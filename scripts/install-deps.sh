#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the project needs.
# A second run is quick: apt-get only acts when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  # engine dependencies
  libluajit-5.1-dev libtolua++5.1-dev zlib1g-dev libglfw3-dev libepoxy-dev libstb-dev
  libsdl2-dev libsdl2-mixer-dev
  # game dependencies: password hashing
  libsodium-dev
  # headless OpenGL (Mesa's software renderer) and fonts with Latin and CJK glyphs
  xvfb xauth libgl1-mesa-dri fonts-wqy-microhei
  # the program's own tests read its window from the display server
  libx11-dev
  # locale sources, so tests can prove numbers ignore the process locale
  locales
  # tests and benchmarks (the JSON/MD5 peers are used by the benchmarks only)
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev rapidjson-dev libssl-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
