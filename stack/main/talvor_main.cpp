// The program talvor.
#include "stack/startup/talvor_entry.h"

int main(int argc, char** argv) { return Morvane::TalvorMain(argc, argv); }
