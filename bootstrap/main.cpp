// bootstrap/main.cpp: the entry of the SETUP program: the platform starts the task, the modules
// run their start-up steps, then RunBootstrap runs once and ends the process with exit code 0.
// Only a host that cannot start the task at all (a malformed SETUP16_* setting, a program file
// without a DOS name) ends it sooner, with exit code 1 and the reason on stderr.
#include "bootstrap/resources.h"
#include "bootstrap/sequence.h"
#include "archive/startup.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  if (!platform::StartMachine(argc, argv, bootstrap::ProgramResources())) return 1;
  archive::RunStartupSteps();
  bootstrap::RunBootstrap();
}
