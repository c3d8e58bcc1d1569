// arcv/commands/mount_unavailable: the mount command of an arcv built without libfuse3, which
// says so instead of mounting.
#include "arcv/cli/exit_status.h"
#include "arcv/cli/session.h"
#include "arcv/terminal/console.h"

namespace arcv {

void RunMount(Session& session) {
  ReportPlain(session.console,
              "mount: this arcv was built without libfuse3 (on Debian: apt-get install libfuse3-dev, and build again)");
  NoteExit(session.tally, ExitCode::OutputError);
}

}  // namespace arcv
