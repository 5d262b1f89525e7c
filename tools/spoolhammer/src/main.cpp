/*
 * Passes the command line to tool_main and exits with its answer.
 */
#include <iostream>

#include "spoolhammer.h"

int main(int argc, char** argv) { return spoolhammer::tool_main(argc, argv, std::cout, std::cerr); }
