#!/usr/bin/env bash
# Installs what is missing, builds, and starts the centre on the embedded database
# (build/bin/tarvel_center.db, created with its schema on the first start).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
exec build/bin/monitor_center "$@"
