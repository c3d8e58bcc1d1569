// tools/pack: the pack command: a copy of the bootstrap program (the stub) with the archive of
// the FILEs (or a given single-volume archive) appended and its configuration block filled
// in, or with --external the archive as SETUPMN.ARV beside it; the result is read back, its
// block checked and every member tested before arcv reports success.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/package.h"
#include "tools/archives.h"
#include "tools/inputs.h"
#include "tools/locate.h"
#include "tools/report.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* DefaultPackage = "SETUP.EXE";
constexpr const char* ExternalName = "SETUPMN.ARV";

// Replaces whatever the vector held with the whole file. An empty file counts as read and gives no
// bytes, so judging the content is left to the caller.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// The archive to append: a single FILE that already is a whole single-volume archive is taken
// as it is; otherwise the FILEs are written into one.
bool ArchiveBytes(Session& session, std::vector<std::uint8_t>& archive) {
  const Options& options = session.options;
  if (options.files.size() == 1) {
    std::string given = options.directory.empty() || options.files[0][0] == '/'
                            ? options.files[0]
                            : (fs::path(options.directory) / options.files[0]).string();
    std::error_code error;
    if (fs::is_regular_file(given, error) && IsSoundArchiveAt(given, 0)) {
      if (!ReadFile(given, archive) || archive.size() < 14) {
        ReportError(session.console, given, {}, "cannot be read", 5);
        NoteExit(session.tally, ExitCode::ArchiveUnusable);
        return false;
      }
      if ((archive[8] & 0x0F) != 1) {
        ReportError(session.console, given, {}, "a split archive cannot be packed; create it in one volume", 909);
        NoteExit(session.tally, ExitCode::ArchiveUnusable);
        return false;
      }
      return true;
    }
  }
  std::vector<InputFile> inputs;
  pack::WrittenArchive written;
  if (!BuildArchive(session, inputs, written)) return false;
  archive = std::move(written.volumes[0]);
  return true;
}

// Counts the members of the written package that fail their test.
void VerifyMember(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                  MemberRecord& member) {
  (void)first;
  Session& session = *walk.session;
  // With no sink file the member is run for its status alone, and its bytes are written nowhere.
  walk.sink = support::NoFile;
  walk.sinkError = 0;
  std::uint16_t status = RunMember(walk, handle);
  // Counted before the status is looked at, so `members` includes the failed ones and `failed` is
  // a part of it.
  session.tally.members += 1;
  if (status == 0) return;
  member.state = MemberState::Failed;
  member.errorCode = status;
  member.errorText = StatusText(status);
  session.tally.failed += 1;
  NoteExit(session.tally, MemberExit(status));
  ReportError(session.console, walk.archive->file, member.name, "does not read back: " + member.errorText, status);
}

void ReportPackage(Session& session, const std::string& out, const pack::ConfigFields& fields,
                   const std::string& external, std::size_t stubSize) {
  // The JSON object is written whatever the tally holds, so a package that failed its read-back
  // still appears here. The text line below is held back in that case.
  if (session.options.json) {
    JsonKey(session.json, "package");
    JsonBeginObject(session.json);
    JsonKey(session.json, "file");
    JsonString(session.json, out);
    JsonKey(session.json, "stubSize");
    JsonNumber(session.json, static_cast<std::int64_t>(stubSize));
    JsonKey(session.json, "blockPosition");
    JsonNumber(session.json, fields.blockPosition);
    JsonKey(session.json, "archiveOffset");
    JsonNumber(session.json, fields.archiveOffset);
    JsonKey(session.json, "secondArchiveOffset");
    JsonNumber(session.json, fields.secondArchiveOffset);
    JsonKey(session.json, "fileSize");
    JsonNumber(session.json, fields.fileSize);
    JsonKey(session.json, "externalArchive");
    // The key is present in both layouts: null means the archive sits inside the package, a string
    // names the file beside it.
    if (external.empty()) JsonNull(session.json);
    else JsonString(session.json, external);
    JsonEndObject(session.json);
    return;
  }
  // Only a package that read back whole is reported packed.
  if (session.console.verbosity < 0 || session.tally.worst != ExitCode::Ok) return;
  std::uint32_t count = session.tally.members;
  std::string where =
      external.empty() ? "at offset " + std::to_string(fields.archiveOffset) : "in " + EscapeHostText(external);
  WriteStdout("packed " + EscapeHostText(out) + ": " + std::to_string(count) + (count == 1 ? " member" : " members") +
              ", block at " + std::to_string(fields.blockPosition) + ", archive " + where + ", " +
              std::to_string(fields.fileSize) + " bytes\n");
}

}  // namespace

void RunPack(Session& session) {
  const Options& options = session.options;
  std::string stubPath = options.stub.empty() ? DefaultStub() : options.stub;
  std::vector<std::uint8_t> stub;
  if (!ReadFile(stubPath, stub)) {
    ReportError(session.console, stubPath, {}, "the bootstrap program is missing (give it with --stub STUB)", 2);
    return NoteExit(session.tally, ExitCode::ArchiveUnusable);
  }
  std::vector<std::uint8_t> archive;
  if (!ArchiveBytes(session, archive)) return;

  std::vector<std::vector<std::uint8_t>> appended;
  if (!options.external) appended.push_back(archive);
  std::vector<std::uint8_t> package;
  pack::ConfigFields fields{};
  pack::PackageStatus built = pack::BuildPackage(stub, appended, package, &fields);
  if (built != pack::PackageStatus::Ok) {
    ReportError(session.console, stubPath, {}, std::string("not a usable stub: ") + pack::PackageStatusText(built), 3);
    return NoteExit(session.tally, ExitCode::ArchiveUnusable);
  }
  std::string out = options.output.empty() ? DefaultPackage : options.output;
  std::vector<std::string> paths = {out};
  std::vector<std::vector<std::uint8_t>> contents = {package};
  std::string external;
  if (options.external) {
    external = (fs::path(out).parent_path() / ExternalName).string();
    paths.push_back(external);
    contents.push_back(archive);
  }
  if (!WriteFilesAtomically(session, paths, contents)) {
    return NoteExit(session.tally, Interrupted() ? ExitCode::Interrupted : ExitCode::OutputError);
  }
  struct stat stubStatus = {};
  if (stat(stubPath.c_str(), &stubStatus) == 0) chmod(out.c_str(), stubStatus.st_mode & 07777);

  // Read back: the block as the file now holds it, then every member through the walk that
  // finds the archive the way the bootstrap does.
  std::vector<std::uint8_t> written;
  pack::ConfigFields reread{};
  if (!ReadFile(out, written) || pack::ReadConfigFields(written, reread) != pack::PackageStatus::Ok ||
      reread.blockPosition != fields.blockPosition || reread.archiveOffset != fields.archiveOffset ||
      reread.fileSize != written.size()) {
    ReportError(session.console, out, {}, "the package written does not read back", 903);
    NoteExit(session.tally, ExitCode::MemberFailed);
  }
  Session check;
  check.options.command = Command::Test;
  check.options.archive = out;
  check.options.json = options.json;
  check.console = session.console;
  check.console.progress.enabled = false;
  check.drives = std::move(session.drives);
  if (options.json) check.json = std::move(session.json);
  WalkAllArchives(check, VerifyMember, nullptr, nullptr);
  if (options.json) session.json = std::move(check.json);
  session.drives = std::move(check.drives);
  session.tally.members = check.tally.members;
  session.tally.failed += check.tally.failed;
  if (check.tally.worst != ExitCode::Ok) NoteExit(session.tally, ExitCode::MemberFailed);
  ReportPackage(session, out, fields, external, stub.size());
}

}  // namespace tools
