#!/usr/bin/env bash
# Installs what building, running and testing Tweyn need on Debian 12,
# plus any further packages named as arguments (the fuzz build adds clang).
#
#   scripts/install-deps.sh [package ...]
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config ninja-build
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev qttools5-dev qttools5-dev-tools
  qhelpgenerator-qt5 libqt5sql5-sqlite libqt5svg5-dev
  libmagick++-dev imagemagick libpng-dev libjpeg62-turbo-dev
  libgl1-mesa-dri libglu1-mesa-dev mesa-utils
  xvfb xauth fonts-ipafont-gothic
  librsvg2-bin libbenchmark-dev zlib1g-dev parallel
  libxml2-utils python3 chromium python3-websocket slurm-wlm munge
  xdotool appstream desktop-file-utils man-db binutils dpkg-dev fakeroot lintian file
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  "$@"
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
