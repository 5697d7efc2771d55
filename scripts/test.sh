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
status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" || status=$?
# Rows that skip for want of the MariaDB server leave their executable passed: say how many did.
skipped=$(grep -c "SKIP .*no MariaDB server" build/Testing/Temporary/LastTest.log || true)
if [ "${skipped:-0}" -gt 0 ]; then
  echo "MariaDB rows SKIPPED: $skipped (no MariaDB server)"
else
  echo "MariaDB rows: none skipped"
fi
exit "$status"
