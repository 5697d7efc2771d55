#!/usr/bin/env bash
# A private MariaDB server for the tests, on 127.0.0.1, with its data and temporary files in DIR.
#   mariadb-test.sh start DIR   starts it; writes DIR/env (variables for the tests) and DIR/pid
#   mariadb-test.sh restart DIR starts it again (stopping it first when it runs) on the same port and data
#   mariadb-test.sh stop DIR    stops it by its pid and DELETES DIR with the server's data
set -euo pipefail
usage() {
  echo "usage: $0 start DIR | restart DIR | stop DIR" >&2
  echo "  start DIR    starts a private test server with its data in DIR (DIR/env holds its variables)" >&2
  echo "  restart DIR  stops that server if it runs and starts it again on the same port, keeping its data" >&2
  echo "  stop DIR     stops that server and deletes DIR with all its data: for test servers only" >&2
  exit 2
}
[ $# -eq 2 ] || usage
cmd=$1; dir=$2

free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 30000))
    # A port nobody answers on is free enough for a private test server.
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return
    fi
  done
  echo "no free port found" >&2
  return 1
}

# Stops the server of DIR by its pid and waits until it is gone; its data stays.
halt() {
  local dir=$1 pid
  [ -f "$dir/pid" ] || return 0
  pid=$(cat "$dir/pid")
  # A pid file left by a server that did not end cleanly may name another process by now.
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = mariadbd ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.5; done
  kill -9 "$pid" 2>/dev/null || true
}

# Starts mariadbd on DIR's data folder and the given port, and waits until it answers; a server that does
# not answer within 60 s is stopped again and the call fails.
launch() {
  local dir=$1 port=$2 pid
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  # Temporary tables in a folder of its own: in the machine's shared one another program may remove them.
  mkdir -p "$dir/tmp"
  mariadbd --no-defaults --tmpdir="$dir/tmp" --datadir="$dir/data" --socket="$dir/mysqld.sock" --pid-file="$dir/pid" \
    --bind-address=127.0.0.1 --port="$port" --lower-case-table-names=1 --skip-name-resolve \
    --innodb-buffer-pool-size=64M --innodb-log-file-size=16M --max-connections=200 \
    --log-error="$dir/error.log" "${user_opt[@]}" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 240); do
    if mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot -e 'SELECT 1' >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
  done
  echo "MariaDB did not become ready; see $dir/error.log" >&2
  tail -20 "$dir/error.log" >&2 || true
  { kill "$pid" && wait "$pid"; } 2>/dev/null || true
  return 1
}

# Makes DIR's data folder afresh.
install_data() {
  local dir=$1
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  rm -rf "$dir/data"
  # --force and --skip-name-resolve: a minimal machine may not resolve its own host name.
  mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=normal \
    --skip-test-db --force --skip-name-resolve "${user_opt[@]}" >"$dir/install.log" 2>&1
}

case "$cmd" in
start)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  # On a loaded machine the install or the first start can fail for want of time or memory: each is tried
  # a second time (the start on another port) before the script gives up.
  if ! install_data "$dir"; then
    echo "mariadb-install-db failed; trying once more:" >&2
    tail -20 "$dir/install.log" >&2
    sleep 2
    if ! install_data "$dir"; then
      echo "mariadb-install-db failed again:" >&2
      tail -20 "$dir/install.log" >&2
      exit 1
    fi
  fi
  port=$(free_port)
  if ! launch "$dir" "$port"; then
    echo "the server did not start; trying once more on another port" >&2
    sleep 2
    port=$(free_port)
    launch "$dir" "$port" || exit 1
  fi
  password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  # A name of its own: host-specific accounts named like the README's 'marvolan'@'%' would win over it.
  user=marvolan_test
  mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  cat >"$dir/env" <<ENV
export MARVOLAN_TEST_MYSQL_HOST=127.0.0.1
export MARVOLAN_TEST_MYSQL_PORT=$port
export MARVOLAN_TEST_MYSQL_USER=$user
export MARVOLAN_TEST_MYSQL_PASSWORD=$password
export MARVOLAN_TEST_MYSQL_SOCKET=$dir/mysqld.sock
ENV
  echo "MariaDB test server on 127.0.0.1:$port (data in $dir)"
  ;;
restart)
  [ -f "$dir/env" ] || { echo "no test server in $dir" >&2; exit 1; }
  dir=$(cd "$dir" && pwd)
  port=$(sed -n 's/^export MARVOLAN_TEST_MYSQL_PORT=//p' "$dir/env")
  halt "$dir"
  if ! launch "$dir" "$port"; then
    echo "the server did not start again; trying once more" >&2
    sleep 2
    launch "$dir" "$port" || exit 1
  fi
  echo "MariaDB test server on 127.0.0.1:$port again (data in $dir)"
  ;;
stop)
  halt "$dir"
  rm -rf "$dir"
  ;;
*)
  usage ;;
esac
