#!/usr/bin/env bash
# Installs what is needed, builds, sets up the demo databases in the program directory when they are
# missing (a second run keeps them) and starts Marvolan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ -x build/bin/marvolan-setup ]; then
  build/bin/marvolan-setup --demo build/bin
fi
exec build/bin/Marvolan
