#!/usr/bin/env bash
# Fails when a source file outside platform/ includes a POSIX header, or
# calls a POSIX function, that tools/windows/posix-allowed.txt does not list
# for it. The list holds the Linux-only code (the GTK shell, the hosted
# stand-in, the Linux test tools) and the test suites that set up their
# environment with setenv/getpid; a new use elsewhere is a call that the
# Windows build would miss, and belongs in platform/.
#
#   tools/windows/check-posix-outside-platform.sh [SOURCE_ROOT]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
allowed=$root/tools/windows/posix-allowed.txt
cd "$root"

headers='unistd|fcntl|poll|termios|signal|spawn|pthread|dirent|netdb|netinet/[a-z_]+|arpa/[a-z_]+|ifaddrs|pty|grp|pwd|sys/[a-z_]+'
calls='accept4|mkdtemp|mkstemp|getpid|setenv|unsetenv|fork|execv[pe]*|waitpid|kill|pipe2?|dup2|fsync|flock|chmod|fchmod|mkdir|unlink|symlink|readlink|mkfifo|openpty|posix_spawnp?|socketpair|ioctl|tcsetattr|tcgetattr|usleep|isatty|rename|link'

# One pass of git grep per kind: FILE HEADER and FILE CALL() lines.
scope=(-- '*.cpp' '*.h' '*.hpp' ':!:platform/' ':!:web/')
found=$({
  git grep -oE --untracked "#include <($headers)\.h>" "${scope[@]}" | sed -E 's/:#include <(.*)>$/ \1/'
  git grep -oE --untracked "(^|[^A-Za-z0-9_.>:])(::)?($calls)\(" "${scope[@]}" |
    sed -E 's/:[^A-Za-z:]*(::)?([A-Za-z0-9_]+)\($/ \2()/'
} | sort -u)

unexpected=$(comm -23 <(echo "$found") <(grep -v '^#' "$allowed" | sed '/^$/d' | sort -u))
if [ -n "$unexpected" ]; then
  echo "POSIX headers or calls outside platform/ that posix-allowed.txt does not list:"
  echo "$unexpected"
  echo "Call the platform layer instead (platform/include/platform/), or, for Linux-only code, add the line."
  exit 1
fi
stale=$(comm -13 <(echo "$found") <(grep -v '^#' "$allowed" | sed '/^$/d' | sort -u))
if [ -n "$stale" ]; then
  echo "posix-allowed.txt lists uses that are gone; remove these lines:"
  echo "$stale"
  exit 1
fi
echo "1 passed, 0 failed"
