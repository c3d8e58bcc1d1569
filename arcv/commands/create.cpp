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

// A member read back: its JSON object (with the path of the file it came from) or its -v line
// is held for the report, and the member let go.
void TellWritten(WalkContext& walk, const MemberRecord& member) {
  Session& session = *walk.config.session;
  ArchiveRecord& record = *walk.config.archive;
  // The list that ListWritten stored as an untyped pointer; its const was cast away there to fit
  // the field and is put back here, so this callback cannot change the inputs.
  const auto& inputs = *static_cast<const InputList*>(walk.callbacks.actionData);
  // This relies on told already counting the current member: the first has told 1 and so index 0.
  // Members are paired with inputs by this order alone, not by name.
  const std::uint64_t index = record.told - 1;
  if (session.options.json) {
    MemberRecord shown = member;
    // A member beyond the last input keeps the path it was read with. A told of 0 would wrap to
    // the largest index and fail the same test.
    if (index < InputCount(inputs)) shown.path = InputHostPath(inputs, static_cast<std::size_t>(index));
    JsonMember(record.toldJson, shown);
  } else if (session.console.verbosity > 0) {
    Hold(record.listing, AddedLine(member.name, MethodName(member.method), member.size, member.packedSize));
  }
}

// Lists what was written, through the library, with the later volumes given in order.
ArchiveRecord ListWritten(Session& session, const InputList& inputs, const std::vector<std::string>& paths) {
  ArchiveRecord record;
  record.file = paths[0];
  std::string dosPath;
  std::string error;
  if (!DosPathOfFile(session.drives, WrittenPath(session, paths[0]), dosPath, error)) {
    // A status other than 0 makes Report tell of the failure and keeps RunCreate from sending the
    // spooled archive. The options are still untouched here, so this return has nothing to
    // restore.
    record.status = 5;
    return record;
  }
  // The options are changed for the walk and put back after it. A return added in between would
  // leave the session with these volumes and without its patterns.
  Options saved = session.options;
  // With paths a, b and c, the walk starts at a and volumes becomes b and c; with a single path it
  // becomes empty.
  session.options.volumes.assign(paths.begin() + 1, paths.end());
  session.options.patterns.clear();
  session.options.junkPaths = false;
  session.options.lowerCase = false;
  std::size_t cursor = 0;
  WalkContext walk;
  walk.config = WalkConfig{.session = &session, .archive = &record, .volumeCursor = &cursor, .mayAsk = false};
  walk.callbacks.told = TellWritten;
  walk.callbacks.actionData = const_cast<InputList*>(&inputs);
  // Begun before the walk, since TellWritten adds each member's object to this held JSON.
  JsonBeginHeld(record.toldJson);
  WalkArchive(walk, dosPath);
  session.options = saved;
  return record;
}

// A failed read-back is reported first and sets the exit status, but the report still goes on with
// whatever members the record holds.
void Report(Session& session, ArchiveRecord& record, const std::vector<std::string>& paths) {
  session.tally.members = static_cast<std::uint32_t>(MemberCount(record));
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
    // This array names each volume, the first included, while the text report below gives the
    // first in its summary line.
    for (const std::string& path : paths) JsonString(session.json, path);
    JsonEndArray(session.json);
    return;
  }
  // When quiet, the summary is left out too. At verbosity 0 TellWritten held no lines, so only the
  // summary and volume lines appear.
  if (session.console.verbosity < 0) return;
  ReleaseHeld(
      record.listing,
      [](void* data, std::string_view lines) { WriteReport(static_cast<Session*>(data)->console, lines); }, &session);
  const std::uint64_t count = MemberCount(record);
  WriteReport(session.console, "created " + EscapeHostText(paths[0]) + ": " + std::to_string(count) +
                                   (count == 1 ? " member, " : " members, ") + std::to_string(MemberSizes(record)) +
                                   " bytes packed into " + std::to_string(MemberPackedSizes(record)) + ", " +
                                   std::to_string(paths.size()) + (paths.size() == 1 ? " volume\n" : " volumes\n"));
  // Index 0 was named in the summary, so three paths give lines for volume 2 and volume 3.
  for (std::size_t i = 1; i < paths.size(); ++i) {
    WriteReport(session.console, "volume " + std::to_string(i + 1) + ": " + EscapeHostText(paths[i]) + "\n");
  }
}

}  // namespace

void RunCreate(Session& session) {
  InputList inputs;
  if (!PrepareStandardOutput(session) || !GatherInputs(session, inputs)) return;
  OutputFiles outputs;
  if (!AddOutput(session, outputs, session.options.archive)) return NoteExit(session.tally, ExitCode::OutputError);
  ArchivePlacement placement;
  placement.split = true;
  BuiltArchive built;
  if (!BuildArchive(session, inputs, outputs, placement, built)) return DiscardOutputs(outputs);
  // The paths are copied before the commit is handed the outputs; the listing and the report work
  // from this copy, and both need at least one entry.
  std::vector<std::string> paths;
  for (const OutputFile& output : outputs.files) paths.push_back(output.path);
  if (!CommitOutputs(session, outputs)) {
    return NoteExit(session.tally, Interrupted() ? ExitCode::Interrupted : ExitCode::OutputError);
  }
  ArchiveRecord record = ListWritten(session, inputs, paths);
  Report(session, record, paths);
  // Only an archive that read back whole goes out.
  if (!session.outputSpool.empty() && record.status == 0) (void)SendOutputSpool(session);
}

}  // namespace arcv
