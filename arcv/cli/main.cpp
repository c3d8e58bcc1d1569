// arcv/cli/main: the arcv program's entry point.
#include "arcv/cli/session.h"

int main(int argc, char** argv) { return arcv::RunArcv(argc - 1, argv + 1); }
