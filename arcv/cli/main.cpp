// arcv/cli/main: the arcv program's entry point.
#include "arcv/cli/session.h"

#ifdef _WIN32
#include "arcv/windows/console.h"

// Windows gives the words in UTF-16; arcv takes UTF-8, as on the host.
int main(int argc, char** argv) {
  arcv::win::BinaryStandardStreams();
  arcv::win::TemporaryFolderFromWindows();
  if (!arcv::win::Utf8Arguments(argc, argv)) return 1;
  return arcv::RunArcv(argc - 1, argv + 1);
}
#else
int main(int argc, char** argv) { return arcv::RunArcv(argc - 1, argv + 1); }
#endif
