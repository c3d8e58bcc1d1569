// tools/main: the arcv program's entry point.
#include "tools/session.h"

int main(int argc, char** argv) { return tools::RunArcv(argc - 1, argv + 1); }
