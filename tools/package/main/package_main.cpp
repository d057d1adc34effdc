// package: lists, extracts, signs and creates package archives.
#include "tools/package/package_tool.h"

int main(int argc, char** argv) { return Morvane::PackageMain(argc, argv); }
