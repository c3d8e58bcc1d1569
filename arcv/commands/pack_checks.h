// arcv/commands/pack_checks: what pack makes sure of before it writes a package: the stub
// chosen by --stub or --target (or the default: the Windows stub when it is installed) and its
// kind; no signed stub (a signature does not survive packing); the version texts the author set,
// written into a Windows stub's version resource; and an installer SETUPMN.EXE among the
// members, of a kind the stub can start. Failures are reported and noted in the tally.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/package_format.h"
#include "arcv/cli/session.h"
#include "arcv/writing/inputs.h"

namespace arcv {

// The stub's path: --stub, else the installed stub --target names (by default the Windows one
// where it is installed, else the host's).
[[nodiscard]] std::string ChosenStubPath(const Options& options);

// The kind of a program with its article: "a 32-bit Windows program", "an ELF program".
[[nodiscard]] std::string KindPhrase(archive::StubKind kind);

// Refuses a signed stub, and writes the version texts of the options into the stub's version
// resource (which needs a Windows stub that has the fields). False after a report.
[[nodiscard]] bool PrepareStub(Session& session, const std::string& stubPath, std::vector<std::uint8_t>& stub);

// The installer: refuses a package whose members hold no SETUPMN.EXE (exit 7), and warns when the
// installer's kind does not suit the stub. `given` is the archive packed as it is ("" when the
// inputs are packed). False after a refusal.
[[nodiscard]] bool CheckInstaller(Session& session, const InputList& inputs, const std::string& given,
                                  archive::StubKind stubKind);

}  // namespace arcv
