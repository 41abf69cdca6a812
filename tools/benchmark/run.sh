#!/usr/bin/env bash
# Builds the centre's service mode and center_benchmark, then runs the benchmark.
#   tools/benchmark/run.sh                 all parts with the full numbers (about 12 minutes;
#                                          a and b three times as pairs; part d first writes
#                                          10 million rows, ~3 GB)
#   tools/benchmark/run.sh --quick         small numbers, about a minute
#   tools/benchmark/run.sh --parts b       one part; --help lists every option
#   tools/benchmark/run.sh --parts p       the drain path alone, in process (no sockets)
#   tools/benchmark/run.sh --serve 300     only a service on a fresh database, for
#                                          station_simulator runs by hand
#   tools/benchmark/run.sh --parts v       the data views, reports, charts and export on a network-sized
#                                          catalog (10 million real-time and 10 million history
#                                          rows of 1,000 stations and a year of minute data of one
#                                          more; about 20 GB, filled once when --workdir DIR --keep
#                                          are given), on SQLite and on PostgreSQL; --quick is a
#                                          small catalog and takes about a minute
#   tools/benchmark/run.sh --backend postgresql   parts a-d, j and o on PostgreSQL (a throwaway
#                                          server with fsync and synchronous_commit on is started
#                                          unless --pg-port names one; part o needs the throwaway)
#   tools/benchmark/run.sh --backend both  SQLite, then PostgreSQL, and one table of both
# Part v needs a PostgreSQL server: --pg-port PORT names one on 127.0.0.1 (user postgres, trust),
# else a throwaway one is started for the run (tools/pg-throwaway.sh, fsync off: the part reads).
# BUILD_DIR chooses the build folder (default: build), JOBS the parallel build jobs (2),
# SERVICE_TARGET the service program to build and measure: monitor_center (default, run as
# monitor_center --service) or tarvel_service_main (the same service without the windows).
# A --service-exe given on the command line is used as it is and nothing else is built for it.
# Everything runs on 127.0.0.1; the databases live in a temporary folder (--keep keeps it).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja
fi
targets=center_benchmark
service_args=()
case " $* " in
  *" --service-exe"*) ;;
  *)
    service=${SERVICE_TARGET:-monitor_center}
    if ninja -C "$build" -t query "$service" >/dev/null 2>&1; then
      targets="$targets $service"
      service_args=(--service-exe "$build/bin/$service")
    else
      echo "run.sh: the build has no target $service yet; parts a, c and d need --service-exe" >&2
    fi
    ;;
esac
ninja -C "$build" -j"${JOBS:-2}" $targets
parts=abcd
pg_given=no
backend=sqlite
args=("$@")
rest=()
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    --parts) parts=${args[i + 1]:-} ;;
    --parts=*) parts=${args[i]#--parts=} ;;
    --pg-port|--pg-port=*) pg_given=yes ;;
  esac
  case ${args[i]} in
    --backend) backend=${args[i + 1]:-}; i=$((i + 1)); continue ;;
    --backend=*) backend=${args[i]#--backend=}; continue ;;
  esac
  rest+=("${args[i]}")
done
set -- "${rest[@]+"${rest[@]}"}"
if [[ ($parts == *v* || $backend != sqlite) && $pg_given == no ]]; then
  pgdir=$(mktemp -d /tmp/center-benchmark-pg.XXXXXX)
  trap 'tools/pg-throwaway.sh stop "$pgdir"' EXIT
  # The measurements of the receive path are made as a centre runs: every commit on disk.
  port=$(PG_THROWAWAY_DURABLE=1 tools/pg-throwaway.sh start "$pgdir")
  set -- "$@" --pg-port "$port" --pg-dir "$pgdir"
fi
# 10,000 stations need as many sockets on each side.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
if [ "$backend" = both ]; then
  # Each backend in turn; then the rows of both tables in one.
  out=$(mktemp -d /tmp/center-benchmark-out.XXXXXX)
  status=0
  for b in sqlite postgresql; do
    "$build/bin/center_benchmark" "${service_args[@]}" --backend "$b" "$@" | tee "$out/$b.txt" || status=1
  done
  echo
  echo "both backends:"
  sed -n '/^backend  *part/,$p' "$out/sqlite.txt" | head -2
  for b in sqlite postgresql; do sed -n '/^backend  *part/,$p' "$out/$b.txt" | tail -n +3; done | sort -s -k2,2
  rm -rf "$out"
  exit $status
fi
"$build/bin/center_benchmark" "${service_args[@]}" --backend "$backend" "$@"
