// The program as the update test runs it: the same program, with the update
// endpoint and key that the test made for its own server.
#include <cstdlib>

#include "app/run.h"

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  app::run(argc, argv,
           {.endpoint = environment("MIRELUND_TEST_UPDATE_ENDPOINT"),
            .public_key = environment("MIRELUND_TEST_UPDATE_PUBKEY")});
}
