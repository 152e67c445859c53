/*
 * Entry point: runs the vexccf command line on the standard streams and returns its exit code.
 */
#include <iostream>

#include "tools/ccftool/ccf_tool.h"

int main(int argc, char** argv) { return vexccf::run(argc, argv, std::cout, std::cerr); }
