#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway PostgreSQL on 127.0.0.1 and runs every
# test on both database backends.
#   run-tests.sh [--skip-recorded-traffic]
# The replay tests need the recorded traffic in ../shared/testdata beside the project and fail
# without it; --skip-recorded-traffic skips them instead.
set -euo pipefail
for arg in "$@"; do
  case $arg in
    --skip-recorded-traffic) export TARVEL_SKIP_RECORDED_TRAFFIC=1 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
top=$PWD
tools/install-deps.sh
tools/build.sh
pgdir=$(mktemp -d /tmp/tarvel-pg.XXXXXX)
trap '"$top"/tools/pg-throwaway.sh stop "$pgdir"' EXIT
port=$("$top"/tools/pg-throwaway.sh start "$pgdir")
export TARVEL_TEST_PG_PORT=$port TARVEL_TEST_PG_REQUIRED=1
# A zone far from UTC, so that a time stored with the wrong zone cannot pass unnoticed.
export TZ=Asia/Shanghai QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j2 --timeout 600
