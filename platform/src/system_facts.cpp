/*
 * Maps machine names to short architecture names, and names the architecture this build was
 * compiled for in the same words.
 */
#include "platform/system_facts.h"

#include "native.h"

namespace platform {

std::string architecture_name(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x64";
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return "x86";
  if (machine == "aarch64" || machine == "arm64") return "arm64";
  // Comes after the exact test for arm64, which this prefix would also match; armv7l ends here.
  if (machine.rfind("arm", 0) == 0) return "arm";
  return "unknown";
}

namespace native {

std::string built_architecture() {
#if defined(__x86_64__)
  return "x64";
#elif defined(__i386__)
  return "x86";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace native

}  // namespace platform
