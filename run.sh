#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
cmake -S . -B build -G Ninja
cmake --build build
if [ ! -x build/bin/mirelund_pos ]; then
  echo "run.sh: the desktop program is not part of this build yet; build/bin/pos_invoke runs its commands" >&2
  exit 1
fi
exec build/bin/mirelund_pos "$@"
