// arcv/commands/info: the info command: what the file is (an archive, a setup package with its
// configuration block, or a file that holds an archive) and every archive found in it.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/status.h"
#include "archive/package_format.h"
#include "arcv/reading/file_walk.h"
#include "arcv/reading/locate.h"
#include "arcv/terminal/report.h"
#include "arcv/reading/stdin_spool.h"

namespace arcv {
namespace {

const char* KindOf(const FirstArchive& first) {
  if (first.package) return "setup package";
  if (!first.found) return "no archive";
  if (first.how == FoundBy::Start) return "archive";
  return "file holding an archive";
}

void JsonConfig(JsonWriter& json, const std::optional<ConfigFields>& fields) {
  if (!fields) return JsonNull(json);
  JsonBeginObject(json);
  JsonKey(json, "at");
  JsonNumber(json, fields->blockPosition);
  JsonKey(json, "marker");
  JsonString(json, "S~S~");
  JsonKey(json, "blockPosition");
  JsonNumber(json, fields->blockPosition);
  JsonKey(json, "archiveOffset");
  JsonNumber(json, fields->archiveOffset);
  JsonKey(json, "secondArchiveOffset");
  JsonNumber(json, fields->secondArchiveOffset);
  JsonKey(json, "fileSize");
  JsonNumber(json, fields->fileSize);
  JsonKey(json, "reservedIntact");
  JsonBool(json, fields->reservedIntact);
  JsonEndObject(json);
}

// The kind of program the package's stub is, from the file's first bytes.
const char* StubKindOfFile(const std::string& path) {
  std::vector<std::uint8_t> head(4096);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return archive::StubKindText(archive::StubKind::Unknown);
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return archive::StubKindText(archive::StubKindOf(head));
}

void PrintConfig(const FirstArchive& first, const std::string& path) {
  const ConfigFields& fields = *first.package;
  WriteStdout(std::string("Stub: ") + StubKindOfFile(path) + "\n" + "Configuration block at offset " +
              std::to_string(fields.blockPosition) + ":\n  marker                 S~S~\n" +
              "  block position         " + std::to_string(fields.blockPosition) + "\n" + "  archive offset         " +
              std::to_string(fields.archiveOffset) +
              (fields.archiveOffset == 0 ? " (the archive is SETUPMN.ARV beside the package)\n" : "\n") +
              "  second archive offset  " + std::to_string(fields.secondArchiveOffset) + "\n" +
              "  file size              " + std::to_string(fields.fileSize) + "\n" +
              (fields.reservedIntact ? "" : "  (the reserved bytes are not all 0xAA)\n"));
}

void PrintArchive(Session& session, ArchiveRecord& archive) {
  std::uint64_t count = MemberCount(archive);
  session.tally.members += static_cast<std::uint32_t>(count);
  if (session.options.json) return;
  std::string where = "  " + EscapeHostText(archive.file) + " at offset " + std::to_string(archive.offset);
  if (!archive.opened) {
    std::string why = StatusText(archive.status) + ", " + std::to_string(archive.status);
    return WriteStdout(where + ": no archive (" + why + ")\n");
  }
  std::string line = where + ": volume " + std::to_string(archive.volume) + ", position code " +
                     std::to_string(archive.position) + " (" + PositionText(archive.position) + "), " +
                     std::to_string(count) + (count == 1 ? " member" : " members");
  if (archive.notReadBySetup) line += " (not what SETUP reads: the configuration block points elsewhere)";
  if (archive.status == archive::ErrDiskAccess)
    line += " (continues in volume " + std::to_string(archive.lastVolume + 1) + ", not given)";
  else if (archive.status != 0) line += " (" + StatusText(archive.status) + ", " + std::to_string(archive.status) + ")";
  WriteStdout(line + "\n");
}

}  // namespace

void RunInfo(Session& session) {
  const Options& options = session.options;
  std::optional<std::uint32_t> offset;
  if (options.hasOffset) offset = options.offset;
  FirstArchive first = FindFirstArchive(ArchivePath(session), offset);
  if (options.json) {
    JsonKey(session.json, "file");
    JsonString(session.json, options.archive);
    JsonKey(session.json, "kind");
    JsonString(session.json, KindOf(first));
    JsonKey(session.json, "configBlock");
    JsonConfig(session.json, first.package);
    JsonKey(session.json, "stub");
    if (first.package) JsonString(session.json, StubKindOfFile(ArchivePath(session)));
    else JsonNull(session.json);
  } else if (first.found || first.package) {
    WriteStdout(EscapeHostText(options.archive) + ": " + KindOf(first) + "\n");
    if (first.package) PrintConfig(first, ArchivePath(session));
    WriteStdout("Archives:\n");
  } else {
    WriteStdout(EscapeHostText(options.archive) + ": no archive (" + first.error + ", " + std::to_string(first.code) +
                ")\n");
  }
  WalkAllArchives(session, nullptr, nullptr, PrintArchive, true);
}

}  // namespace arcv
