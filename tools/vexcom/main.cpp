/*
 * Runs vexcom on the command line with the standard streams and returns its exit code.
 */
#include <iostream>

#include "tools/vexcom/tool.h"

int main(int argc, char** argv) { return vexcom::run(argc, argv, std::cout, std::cerr); }
