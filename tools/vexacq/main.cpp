/*
 * Passes the arguments and the standard output and error streams to vexacq::run, and returns its
 * result as the exit code.
 */
#include <iostream>

#include "tools/vexacq/tool.h"

int main(int argc, char** argv) { return vexacq::run(argc, argv, std::cout, std::cerr); }
