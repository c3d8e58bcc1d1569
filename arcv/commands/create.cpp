// arcv/commands/create: the create command: input files to archive members (archive_builder), the
// volumes written under their documented names, and a listing walk over the result for the
// report.
#include <cstdio>

#include "archive/status.h"
#include "arcv/writing/ordered_writer.h"
#include "arcv/reading/file_walk.h"
#include "arcv/writing/inputs.h"
#include "arcv/terminal/member_names.h"
#include "arcv/terminal/report.h"

namespace arcv {
namespace {

// Lists what was written, through the library, with the later volumes given in order.
ArchiveRecord ListWritten(Session& session, const std::vector<std::string>& paths) {
  ArchiveRecord record;
  record.file = paths[0];
  std::string dosPath;
  std::string error;
  if (!DosPathOfFile(session.drives, WrittenPath(session, paths[0]), dosPath, error)) {
    record.status = 5;
    return record;
  }
  Options saved = session.options;
  session.options.volumes.assign(paths.begin() + 1, paths.end());
  session.options.patterns.clear();
  session.options.junkPaths = false;
  session.options.lowerCase = false;
  std::size_t cursor = 0;
  WalkContext walk;
  walk.config = WalkConfig{.session = &session, .archive = &record, .volumeCursor = &cursor, .mayAsk = false};
  WalkArchive(walk, dosPath);
  session.options = saved;
  return record;
}

void Report(Session& session, ArchiveRecord& record, const std::vector<InputFile>& inputs,
            const std::vector<std::string>& paths) {
  for (std::size_t i = 0; i < record.members.size() && i < inputs.size(); ++i) {
    record.members[i].path = inputs[i].hostPath;
  }
  session.tally.members = static_cast<std::uint32_t>(record.members.size());
  if (record.status != 0) {
    ReportError(session.console, paths[0], {}, "the archive written does not read back: " + StatusText(record.status),
                record.status);
    NoteExit(session.tally, ExitCode::MemberFailed);
  }
  if (session.options.json) {
    JsonKey(session.json, "archives");
    JsonBeginArray(session.json);
    JsonArchive(session.json, record);
    JsonEndArray(session.json);
    JsonKey(session.json, "volumes");
    JsonBeginArray(session.json);
    for (const std::string& path : paths) JsonString(session.json, path);
    JsonEndArray(session.json);
    return;
  }
  if (session.console.verbosity < 0) return;
  std::uint64_t size = 0;
  std::uint64_t packed = 0;
  for (const MemberRecord& member : record.members) {
    size += member.size;
    packed += member.packedSize;
    if (session.console.verbosity > 0) {
      WriteReport(session.console, AddedLine(member.name, MethodName(member.method), member.size, member.packedSize));
    }
  }
  std::size_t count = record.members.size();
  WriteReport(session.console, "created " + EscapeHostText(paths[0]) + ": " + std::to_string(count) +
                                   (count == 1 ? " member, " : " members, ") + std::to_string(size) +
                                   " bytes packed into " + std::to_string(packed) + ", " +
                                   std::to_string(paths.size()) + (paths.size() == 1 ? " volume\n" : " volumes\n"));
  for (std::size_t i = 1; i < paths.size(); ++i) {
    WriteReport(session.console, "volume " + std::to_string(i + 1) + ": " + EscapeHostText(paths[i]) + "\n");
  }
}

}  // namespace

void RunCreate(Session& session) {
  std::vector<InputFile> inputs;
  if (!PrepareStandardOutput(session) || !GatherInputs(session, inputs)) return;
  OutputFiles outputs;
  if (!AddOutput(session, outputs, session.options.archive)) return NoteExit(session.tally, ExitCode::OutputError);
  ArchivePlacement placement;
  placement.split = true;
  BuiltArchive built;
  if (!BuildArchive(session, inputs, outputs, placement, built)) return DiscardOutputs(outputs);
  std::vector<std::string> paths;
  for (const OutputFile& output : outputs.files) paths.push_back(output.path);
  if (!CommitOutputs(session, outputs)) {
    return NoteExit(session.tally, Interrupted() ? ExitCode::Interrupted : ExitCode::OutputError);
  }
  ArchiveRecord record = ListWritten(session, paths);
  Report(session, record, inputs, paths);
  // Only an archive that read back whole goes out.
  if (!session.outputSpool.empty() && record.status == 0) (void)SendOutputSpool(session);
}

}  // namespace arcv
