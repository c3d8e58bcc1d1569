// tools/pending: the commands whose libraries have not landed yet answer a clear error.
#include "tools/session.h"

namespace tools {
namespace {
void NotYet(Session& session) {
  ReportPlain(session.console, std::string(CommandName(session.options.command)) + " is not built yet");
  NoteExit(session.tally, ExitCode::Usage);
}
}  // namespace
void RunPack(Session& session) { NotYet(session); }
}  // namespace tools
