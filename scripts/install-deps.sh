#!/usr/bin/env bash
# Installs every Debian package Marvolan needs to build, run and test. Idempotent; run as root.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-mysql libqt6sql6-odbc
  libgl-dev libsqlite3-dev sqlite3 libsodium-dev zlib1g-dev libhunspell-dev hunspell-en-us
  unixodbc unixodbc-dev libsqliteodbc odbc-mariadb
  mariadb-server mariadb-client libmariadb-dev
  poppler-utils xvfb xauth xdg-utils fonts-dejavu-core fonts-liberation fonts-droid-fallback
  bindfs fuse3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing and need root to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
