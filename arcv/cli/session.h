// arcv/cli/session: the state of one arcv run, owned by RunArcv and handed to the command that
// runs: the parsed options, the console (stderr, terminal, progress), the exit tally and the
// JSON document being built.
#pragma once

#include "arcv/terminal/console.h"
#include "arcv/reading/drives.h"
#include "arcv/terminal/json_writer.h"
#include "arcv/cli/options.h"
#include "arcv/cli/exit_status.h"

namespace arcv {

struct Session {
  Options options;
  Console console;
  Tally tally;
  JsonWriter json;
  DriveMap drives;
  std::string spoolFolder;             // private folder of the copy of standard input ("-"), "" when none
  std::string spooledInput;            // that copy's host path
  std::string outputSpool;             // the archive or package written for stdout ("-"), until it is sent
  bool stdoutFailureReported = false;  // a member's error line told of the failed write to stdout
  bool stopReported = false;           // the message of an early stop was given
};

// The whole program: parses argv (after the program name), runs the command, writes the
// JSON document when asked, and answers the exit status.
[[nodiscard]] int RunArcv(int argc, const char* const* argv);

// The commands; each fills the tally (and the JSON document) and answers nothing else.
void RunList(Session& session);
void RunTest(Session& session);
void RunExtract(Session& session);
void RunExtractToStdout(Session& session);  // extract -p
void RunInfo(Session& session);
void RunCreate(Session& session);
void RunPack(Session& session);
void RunMount(Session& session);  // until the view is unmounted

}  // namespace arcv
