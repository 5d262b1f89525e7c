#!/usr/bin/env bash
# Builds the program and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
cmake -S . -B build -G Ninja
cmake --build build

# The local stand-in of the hosted service starts here, before the program,
# once it joins the build (it hands the program its certificate through the
# setting hosted_tls_certificate).
start_hosted_stand_in() {
  :
}
start_hosted_stand_in

exec build/bin/mirelund_pos "$@"
