#!/usr/bin/env bash
# Installs what is missing, builds Kivaro and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/run -j "$(nproc)"
if [ -x build/run/shell/kivaro ]; then
  exec build/run/shell/kivaro "$@"
fi
echo "The desktop program is not built yet; running the core self-check instead."
exec build/run/tools/kvselfcheck "$@"
