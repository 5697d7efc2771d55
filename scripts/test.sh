#!/usr/bin/env bash
# Installs what is needed, builds, starts a private MariaDB server and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
dbdir=$(mktemp -d /tmp/marvolan-mariadb-XXXXXX)
trap 'scripts/mariadb-test.sh stop "$dbdir"' EXIT
scripts/mariadb-test.sh start "$dbdir"
# shellcheck disable=SC1091
. "$dbdir/env"
ctest --test-dir build --output-on-failure -j "$(nproc)"
