#pragma once
// Forced into every test of the Windows builds (cmake/mirelund.cmake): the
// C library calls that the suites use to set up a test's environment, which
// Windows' C run-time names differently. Tests only: the program's own code
// reaches the system through platform/ alone.

#include <process.h>
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
