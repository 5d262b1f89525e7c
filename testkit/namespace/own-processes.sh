#!/usr/bin/env bash
# Runs a command in a process namespace of its own (as root). The program's
# card agent commands find and end the agent's processes by name; a program
# started by a test in the machine's own namespace would see, and its start
# check could end, the agents of the browser suites running beside it.
#   testkit/namespace/own-processes.sh COMMAND [ARGS...]
if [ "$(id -u)" -eq 0 ] && [ -z "${OWN_PROCESSES:-}" ]; then
  exec unshare --pid --fork --mount-proc env OWN_PROCESSES=1 "$@"
fi
exec "$@"
