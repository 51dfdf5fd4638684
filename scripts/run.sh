#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vantrelo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh Vantrelo
exec ./build/Vantrelo "$@"
