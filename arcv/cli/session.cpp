// arcv/cli/session: RunArcv, the dispatch from the command line to one command.
#include "arcv/cli/session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/startup.h"
#include "platform/machine.h"
#include "arcv/shared/host_machine.h"
#include "arcv/docs/help.h"
#include "arcv/terminal/report.h"
#include "arcv/reading/stdin_spool.h"
#include "arcv/writing/output_temporaries.h"

namespace arcv {
namespace {

void PrepareConsole(Session& session) {
  const Options& options = session.options;
  bool stderrTerminal = isatty(STDERR_FILENO) == 1;
  session.console.verbosity = options.verbosity;
  struct stat out {};
  struct stat err {};
  session.console.sharedTerminal = stderrTerminal && isatty(STDOUT_FILENO) == 1 && fstat(STDOUT_FILENO, &out) == 0 &&
                                   fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
  session.console.interactive = stderrTerminal && isatty(STDIN_FILENO) == 1 && !ReadsStandardInput(options);
  // A script reading --json gets no bar, even with --progress=always, as -q gets none.
  bool wanted = !options.json && (options.progress == ProgressMode::Always ||
                                  (options.progress == ProgressMode::Auto && stderrTerminal));
  bool hasWork = options.command == Command::Test || options.command == Command::Extract ||
                 options.command == Command::Create || options.command == Command::Pack;
  // Members' bytes on a terminal would run through the bar.
  bool dataOnTerminal = options.toStdout && isatty(STDOUT_FILENO) == 1;
  session.console.progress.enabled = wanted && hasWork && options.verbosity >= 0 && !dataOnTerminal;
}

// The modules' start-up steps, in their fixed order, on an emulated machine that has only the
// drives arcv maps itself (the user's SETUP16_* settings play no part in reading archives).
void ResetMachineAndModules() {
  platform::ResetMachine();
  archive::RunStartupSteps();
}

// How a run that was stopped early ends: its message and exit status.
void ReportStop(Session& session) {
  if (session.stopReported) return;
  session.stopReported = StopReason() != StopCause::None;
  switch (StopReason()) {
    case StopCause::None: return;
    case StopCause::Signal:
      NoteExit(session.tally, ExitCode::Interrupted);
      return ReportPlain(session.console, "interrupted; temporary files removed");
    case StopCause::OutOfMemory:
      NoteExit(session.tally, static_cast<ExitCode>(OutOfMemoryExit));
      return ReportPlain(session.console, "out of memory; temporary files removed");
    case StopCause::OutputFailed:
      NoteExit(session.tally, ExitCode::OutputError);
      // A member whose bytes went to stdout said so already (extract -p).
      if (!session.stdoutFailureReported) {
        const int error = StdoutFailure();
        const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
        ReportError(session.console, "standard output", {}, full ? DiskFullText : std::strerror(error),
                    full ? DiskFullCode : 29);
      }
      return;
  }
}

void Dispatch(Session& session) {
  switch (session.options.command) {
    case Command::List: RunList(session); break;
    case Command::Test: RunTest(session); break;
    case Command::Extract: RunExtract(session); break;
    case Command::Info: RunInfo(session); break;
    case Command::Create: RunCreate(session); break;
    case Command::Pack: RunPack(session); break;
    case Command::Mount: RunMount(session); break;
    case Command::None:
    case Command::Help: break;
  }
}

}  // namespace

int RunArcv(int argc, const char* const* argv) {
  Session session;
  ParseResult parsed = ParseCommandLine(argc, argv, session.options);
  if (!parsed.ok) {
    ReportPlain(session.console, parsed.error);
    ReportPlain(session.console, UsageHint());
    return static_cast<int>(ExitCode::Usage);
  }
  if (session.options.version) {
    WriteStdout(VersionText());
    return 0;
  }
  if (session.options.help) {
    WriteStdout(HelpText(session.options.command));
    return 0;
  }
  PrepareConsole(session);
  InstallInterruptHandler();
  // Past a file-size limit a write then fails (EFBIG) like one to a full disk, and the usual
  // clean-up and exit status follow, instead of the signal ending the run with its files.
  std::signal(SIGXFSZ, SIG_IGN);
  ResetMachineAndModules();
  // After the start-up steps, whose allocation policy (a null block for a failed allocation) is
  // the bootstrap's: arcv stops and cleans up instead.
  InstallOutOfMemoryHandler();
  if (session.options.json) JsonBeginDocument(session);
  if (!ReadsStandardInput(session.options) || SpoolStandardInput(session)) Dispatch(session);
  ProgressFinish(session.console);
  RemoveSpool(session);
  RemoveOutputSpool(session);
  ReportStop(session);
  if (session.options.json) {
    JsonEndDocument(session);
    WriteStdout(session.json.text + "\n");
    ReportStop(session);  // the document itself could not be written
  }
  platform::ResetMachine();
  ReleaseDrives(session.drives);
  return static_cast<int>(session.tally.worst);
}

}  // namespace arcv
