#!/usr/bin/env bash
# Installs the dependencies and builds the library, its tools and benchmarks into build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
echo "built: build/api/libuKvxCoreLib.so"
