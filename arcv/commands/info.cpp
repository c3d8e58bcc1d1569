// arcv/commands/info: the info command: what the file is (an archive, a setup package with its
// configuration block, or a file that holds an archive) and every archive found in it.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/status.h"
#include "archive/package_format.h"
#include "arcv/reading/file_walk.h"
#include "arcv/reading/locate.h"
#include "arcv/terminal/report.h"
#include "arcv/reading/stdin_spool.h"
#include "arcv/reading/windows_facts.h"

namespace arcv {
namespace {

// The order of the tests decides: a configuration block makes the file a setup package even when
// no archive was found, and how is looked at only once found is known to be true.
const char* KindOf(const FirstArchive& first) {
  if (first.package) return "setup package";
  if (!first.found) return "no archive";
  if (first.how == FoundBy::Start) return "archive";
  return "file holding an archive";
}

// Writes exactly one value, an object or null, so the caller must have written its key just
// before.
void JsonConfig(JsonWriter& json, const std::optional<ConfigFields>& fields) {
  if (!fields) return JsonNull(json);
  JsonBeginObject(json);
  JsonKey(json, "at");
  JsonNumber(json, fields->blockPosition);
  JsonKey(json, "marker");
  // The marker is written as a fixed text, not taken from the fields; at and blockPosition both
  // carry the same number.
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
  // At most the first 4096 bytes are looked at. The buffer is cut to the count really read, so a
  // file of 100 bytes is judged by 100 bytes and not by the zeros behind them.
  std::vector<std::uint8_t> head(4096);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened is no error here: it gets the text of the unknown kind.
  if (file == nullptr) return archive::StubKindText(archive::StubKind::Unknown);
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return archive::StubKindText(archive::StubKindOf(head));
}

// first.package must be set, as it is dereferenced without a test; RunInfo checks it before the
// call.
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

// Members are added to the tally before the JSON test, so the count is kept in both modes while
// the text lines are left out of the JSON output.
void PrintArchive(Session& session, ArchiveRecord& archive) {
  std::uint64_t count = MemberCount(archive);
  session.tally.members += static_cast<std::uint32_t>(count);
  if (session.options.json) return;
  std::string where = "  " + EscapeHostText(archive.file) + " at offset " + std::to_string(archive.offset);
  // An archive that did not open has no volume or position worth printing, so its line ends with
  // the reason and the status number.
  if (!archive.opened) {
    std::string why = StatusText(archive.status) + ", " + std::to_string(archive.status);
    return WriteStdout(where + ": no archive (" + why + ")\n");
  }
  std::string line = where + ": volume " + std::to_string(archive.volume) + ", position code " +
                     std::to_string(archive.position) + " (" + PositionText(archive.position) + "), " +
                     std::to_string(count) + (count == 1 ? " member" : " members");
  if (archive.notReadBySetup) line += " (not what SETUP reads: the configuration block points elsewhere)";
  // This status is tested before the general one because here it means that the members go on in a
  // volume not given: with lastVolume 2 the line names volume 3.
  if (archive.status == archive::ErrDiskAccess)
    line += " (continues in volume " + std::to_string(archive.lastVolume + 1) + ", not given)";
  else if (archive.status != 0) line += " (" + StatusText(archive.status) + ", " + std::to_string(archive.status) + ")";
  WriteStdout(line + "\n");
}

// The settable texts of a version resource, with the names info gives them.
struct TextName {
  pack::VersionText text;
  const char* label;
  const char* jsonKey;
};
// The order here is the order of both the text lines and the JSON keys. An entry left out would
// still compile, as the array's size is fixed, but would hold null pointers for its label and key.
constexpr std::array<TextName, pack::VersionTextCount> TextNames{{
    {pack::VersionText::ProductName, "product name", "productName"},
    {pack::VersionText::ProductVersion, "product version", "productVersion"},
    {pack::VersionText::Company, "company", "company"},
    {pack::VersionText::Description, "description", "description"},
}};

// Answers the first entry with the key, or null when there is none. The pointer leads into
// info.texts, so it is good only while info lives and its texts stay unchanged.
const std::string* TextOf(const pack::VersionInfo& info, pack::VersionText text) {
  for (const auto& [key, value] : info.texts) {
    if (key == pack::VersionTextKey(text)) return &value;
  }
  return nullptr;
}

void PrintWindowsFacts(const WindowsFacts& facts) {
  std::string lines;
  if (facts.version) {
    lines += "Version resource: file version " + VersionNumberText(facts.version->fileVersion) + ", product version " +
             VersionNumberText(facts.version->productVersion) + "\n";
    for (const TextName& name : TextNames) {
      const std::string* value = TextOf(*facts.version, name.text);
      std::string label = name.label;
      // Padded to 23 characters, which with the two spaces before it starts the values in the same
      // column as those of PrintConfig. A longer label would be cut.
      label.resize(23, ' ');
      lines.append("  ").append(label);
      // A text that is present but empty shows as a pair of quotes, which tells it from a missing
      // one.
      if (value != nullptr) lines.append(1, '"').append(EscapeHostText(*value)).append(1, '"');
      else lines.append("(none)");
      lines.append(1, '\n');
    }
  }
  if (facts.manifest) {
    std::string systems;
    // The separator goes before each name but the first, so two systems give "a, b" and none
    // leaves the string empty for the test below.
    for (const std::string& os : facts.manifest->supportedOs) systems += (systems.empty() ? "" : ", ") + os;
    lines += "Manifest: execution level " +
             (facts.manifest->executionLevel.empty() ? std::string("(none)") : facts.manifest->executionLevel) +
             "; supported systems: " + (systems.empty() ? std::string("(none named)") : systems) + "\n";
  }
  if (facts.signature) {
    lines += "Signature: certificate table at offset " + std::to_string(facts.signature->offset) + ", " +
             std::to_string(facts.signature->size) + " bytes (the archives end before it)\n";
  } else if (facts.version) {
    // The absence of a signature is told only for a file with a version resource; without one,
    // nothing is said about signatures.
    lines += "Signature: none\n";
  }
  WriteStdout(lines);
}

// The three keys are written in every case, with null for a missing fact, so a reader can count on
// finding them.
void JsonWindowsFacts(JsonWriter& json, const WindowsFacts& facts) {
  JsonKey(json, "versionInfo");
  if (!facts.version) {
    JsonNull(json);
  } else {
    JsonBeginObject(json);
    for (const TextName& name : TextNames) {
      // A missing text keeps its key and gets null, while an empty one is written as an empty
      // string.
      JsonKey(json, name.jsonKey);
      if (const std::string* value = TextOf(*facts.version, name.text)) JsonString(json, *value);
      else JsonNull(json);
    }
    JsonKey(json, "fileVersionNumber");
    JsonString(json, VersionNumberText(facts.version->fileVersion));
    JsonKey(json, "productVersionNumber");
    JsonString(json, VersionNumberText(facts.version->productVersion));
    JsonEndObject(json);
  }
  JsonKey(json, "manifest");
  if (!facts.manifest) {
    JsonNull(json);
  } else {
    JsonBeginObject(json);
    JsonKey(json, "executionLevel");
    // An empty level stays an empty string here, where the text output puts "(none)".
    JsonString(json, facts.manifest->executionLevel);
    JsonKey(json, "supportedOS");
    JsonBeginArray(json);
    for (const std::string& os : facts.manifest->supportedOs) JsonString(json, os);
    JsonEndArray(json);
    JsonEndObject(json);
  }
  JsonKey(json, "signature");
  if (!facts.signature) {
    JsonNull(json);
  } else {
    JsonBeginObject(json);
    JsonKey(json, "offset");
    JsonNumber(json, facts.signature->offset);
    JsonKey(json, "size");
    JsonNumber(json, facts.signature->size);
    JsonEndObject(json);
  }
}

}  // namespace

void RunInfo(Session& session) {
  const Options& options = session.options;
  // Left empty unless an offset was given, so that an offset of 0 differs from no offset at all.
  std::optional<std::uint32_t> offset;
  if (options.hasOffset) offset = options.offset;
  FirstArchive first = FindFirstArchive(ArchivePath(session), offset);
  const WindowsFacts facts = ReadWindowsFacts(ArchivePath(session));
  // The keys go straight into session.json, so its object must be open already when the command
  // runs.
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
    JsonWindowsFacts(session.json, facts);
  } else if (first.found || first.package) {
    WriteStdout(EscapeHostText(options.archive) + ": " + KindOf(first) + "\n");
    if (first.package) PrintConfig(first, ArchivePath(session));
    PrintWindowsFacts(facts);
    // The heading for the indented lines that PrintArchive writes during the walk below, which is
    // why it comes last.
    WriteStdout("Archives:\n");
  } else {
    WriteStdout(EscapeHostText(options.archive) + ": no archive (" + first.error + ", " + std::to_string(first.code) +
                ")\n");
  }
  // The walk runs in each case, even after the "no archive" line, and has no member action:
  // PrintArchive does the counting and the printing.
  WalkAllArchives(session, nullptr, nullptr, PrintArchive, true);
}

}  // namespace arcv
