// hosted_service SETTINGS_FILE: runs the local stand-in of the hosted
// database service with the settings that the setup script wrote.
#include <iostream>

#include "hosted/service.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: hosted_service SETTINGS_FILE\n";
    return 2;
  }
  return hosted::run_service(argv[1]);
}
