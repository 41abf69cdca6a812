#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL server on 127.0.0.1 for the tests.
#   start DIR   initialises DIR, starts the server on a free port, prints the port
#   stop DIR    stops it and removes DIR
#   pause DIR   stops it and keeps DIR; resume DIR starts it again on the same port
# PG_THROWAWAY_DURABLE=1 starts it with fsync and synchronous_commit on (the benchmark's
# measurements); the tests run without.
set -euo pipefail
cmd=${1:?start|stop}; dir=${2:?folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
case "$cmd" in
start)
  mkdir -p "$dir"; [ "$(id -u)" = 0 ] && chown postgres "$dir"
  as_pg "$bindir/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  port=""
  for p in $(seq 55432 55532); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then port=$p; break; fi
  done
  [ -n "$port" ] || { echo "no free port" >&2; exit 1; }
  fsync=off
  [ "${PG_THROWAWAY_DURABLE:-0}" = 1 ] && fsync=on
  echo "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=$fsync -c synchronous_commit=$fsync -c max_connections=200" >"$dir/options"
  as_pg "$bindir/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" -o "$(cat "$dir/options")" start >/dev/null
  echo "$port"
  ;;
pause)
  as_pg "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
resume)
  # Descriptors a caller left open (a benchmark's thousand sockets) count against the server's.
  for fd in /proc/$$/fd/*; do fd=${fd##*/}; [ "$fd" -gt 2 ] && [ "$fd" -lt 255 ] && eval "exec $fd>&-" 2>/dev/null; done
  as_pg "$bindir/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" -o "$(cat "$dir/options")" start >/dev/null
  ;;
stop)
  as_pg "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  ;;
esac
