#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need (as root, or via sudo).
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config git libgtest-dev libgmock-dev libsqlite3-dev sqlite3 libpq-dev
  qt6-base-dev libqt6opengl6-dev qt6-charts-dev libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n
  libasio-dev libxlsxwriter-dev libgammu-dev gammu socat unzip python3 python3-openpyxl
  postgresql-15 xvfb xauth fonts-wqy-microhei tzdata imagemagick
  clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=""
[ "$(id -u)" = 0 ] || sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq
$sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
