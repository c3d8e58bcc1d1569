// arcv/commands/pack: the pack command: a copy of the bootstrap program (the stub) with the archive of
// the FILEs (or a given single-volume archive) appended and its configuration block filled
// in, or with --external the archive as SETUPMN.ARV beside it; the archive is written in
// pieces straight behind the stub (archive_builder); the result is read back, its block
// checked and every member tested before arcv reports success.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "archive/format.h"
#include "pack/package.h"
#include "arcv/writing/ordered_writer.h"
#include "arcv/shared/host_path.h"
#include "arcv/reading/file_walk.h"
#include "arcv/writing/inputs.h"
#include "arcv/reading/locate.h"
#include "arcv/terminal/report.h"
#include "arcv/commands/pack_checks.h"

namespace arcv {
namespace {

namespace fs = std::filesystem;

constexpr const char* DefaultPackage = "SETUP.EXE";
constexpr const char* ExternalName = "SETUPMN.ARV";

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// A single FILE that already is a whole single-volume archive is appended as it is: its path,
// or "" when the FILEs are to be written into one. Reports and answers false for a split one.
bool GivenArchive(Session& session, std::string& given) {
  const Options& options = session.options;
  given.clear();
  if (options.files.size() != 1) return true;
  std::string path = options.directory.empty() || options.files[0][0] == '/'
                         ? options.files[0]
                         : HostPathText(HostFsPath(options.directory) / HostFsPath(options.files[0]));
  std::error_code error;
  if (!fs::is_regular_file(HostFsPath(path), error) || !IsSoundArchiveAt(path, 0)) return true;
  std::array<std::uint8_t, archive::ArchiveHeaderSize> header{};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  const bool read = file != nullptr && std::fread(header.data(), 1, header.size(), file) == header.size();
  if (file != nullptr) std::fclose(file);
  if (!read) {
    ReportError(session.console, path, {}, "cannot be read", 5);
    NoteExit(session.tally, ExitCode::ArchiveUnusable);
    return false;
  }
  if ((archive::DecodeArchiveHeader(header).flags & archive::PositionMask) !=
      archive::Bits(archive::Position::PartWhole)) {
    ReportError(session.console, path, {}, "a split archive cannot be packed; create it in one volume", 909);
    NoteExit(session.tally, ExitCode::ArchiveUnusable);
    return false;
  }
  given = path;
  return true;
}

// Copies the given archive into the output at offset; its size through `size`.
bool CopyArchive(Session& session, const std::string& path, const OutputFile& output, std::uint64_t offset,
                 std::uint64_t& size) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ReportError(session.console, path, {}, std::strerror(errno), 5);
    NoteExit(session.tally, ExitCode::ArchiveUnusable);
    return false;
  }
  std::vector<std::uint8_t> piece(std::size_t{256} * 1024);
  size = 0;
  bool ok = true;
  for (std::size_t got; ok && !Interrupted() && (got = std::fread(piece.data(), 1, piece.size(), file)) > 0;) {
    ok = WriteOutput(session, output, offset + size, std::span(piece.data(), got));
    size += got;
  }
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) ReportError(session.console, path, {}, "cannot be read", 5);
  if (Interrupted()) NoteExit(session.tally, ExitCode::Interrupted);
  else if (readError) NoteExit(session.tally, ExitCode::ArchiveUnusable);
  else if (!ok) NoteExit(session.tally, ExitCode::OutputError);
  return ok && !readError && !Interrupted();
}

// Reads the block of the package as the file now holds it.
bool ReadBack(const std::string& path, pack::ConfigFields& fields, std::uint64_t& fileSize) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  struct stat status = {};
  fileSize = fstat(fileno(file), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  const auto read = [file](std::uint64_t offset, std::span<std::uint8_t> into) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(into.data(), 1, into.size(), file) == into.size();
  };
  const bool ok = archive::FindConfigBlock(fileSize, read, fields) == archive::PackageStatus::Ok;
  std::fclose(file);
  return ok;
}

// Counts the members of the written package that fail their test.
void VerifyMember(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                  MemberRecord& member) {
  (void)first;
  Session& session = *walk.config.session;
  walk.output.file = support::NoFile;
  walk.output.error = 0;
  std::uint16_t status = RunMember(walk, handle);
  session.tally.members += 1;
  if (status == 0) return;
  member.state = MemberState::Failed;
  member.errorCode = status;
  member.errorText = StatusText(status);
  session.tally.failed += 1;
  NoteExit(session.tally, MemberExit(status));
  ReportError(session.console, walk.config.archive->file, MemberPart(member.name),
              "does not read back: " + member.errorText, status);
}

void ReportPackage(Session& session, const std::string& out, const pack::ConfigFields& fields,
                   const std::string& external, std::span<const std::uint8_t> stub, const std::string& stubPath) {
  const archive::StubKind kind = archive::StubKindOf(stub);
  if (session.options.json) {
    JsonKey(session.json, "package");
    JsonBeginObject(session.json);
    JsonKey(session.json, "file");
    JsonString(session.json, out);
    JsonKey(session.json, "stub");
    JsonString(session.json, archive::StubKindText(kind));
    JsonKey(session.json, "stubFile");
    JsonString(session.json, stubPath);
    JsonKey(session.json, "stubSize");
    JsonNumber(session.json, static_cast<std::int64_t>(stub.size()));
    JsonKey(session.json, "blockPosition");
    JsonNumber(session.json, fields.blockPosition);
    JsonKey(session.json, "archiveOffset");
    JsonNumber(session.json, fields.archiveOffset);
    JsonKey(session.json, "secondArchiveOffset");
    JsonNumber(session.json, fields.secondArchiveOffset);
    JsonKey(session.json, "fileSize");
    JsonNumber(session.json, fields.fileSize);
    JsonKey(session.json, "externalArchive");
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
  WriteReport(session.console, "packed " + EscapeHostText(out) + ": " + std::to_string(count) +
                                   (count == 1 ? " member" : " members") + ", block at " +
                                   std::to_string(fields.blockPosition) + ", archive " + where + ", " +
                                   std::to_string(fields.fileSize) + " bytes, " + KindPhrase(kind) + "\n");
}

// The stub read and checked for a block to fill in; its size and the block's place reported
// with -v.
bool LoadStub(Session& session, const std::string& stubPath, std::vector<std::uint8_t>& stub) {
  if (!ReadFile(stubPath, stub)) {
    ReportError(session.console, stubPath, {},
                session.options.target == StubTarget::Windows
                    ? "the Windows stub is not installed with arcv (it is built where mingw-w64 is found); give one "
                      "with --stub STUB"
                    : "the bootstrap program is missing (give it with --stub STUB)",
                2);
    NoteExit(session.tally, ExitCode::ArchiveUnusable);
    return false;
  }
  pack::ConfigFields fields{};
  const std::uint64_t noArchive[] = {0};
  if (pack::PackageStatus usable = pack::PlanPackage(stub, noArchive, fields); usable != pack::PackageStatus::Ok) {
    ReportError(session.console, stubPath, {}, std::string("not a usable stub: ") + archive::PackageStatusText(usable),
                3);
    NoteExit(session.tally, ExitCode::ArchiveUnusable);
    return false;
  }
  if (session.console.verbosity > 0 && !session.options.json) {
    WriteReport(session.console, "stub   " + EscapeHostText(stubPath) + ": " + KindPhrase(archive::StubKindOf(stub)) +
                                     ", " + std::to_string(stub.size()) + " bytes, configuration block at " +
                                     std::to_string(fields.blockPosition) + "\n");
  }
  return true;
}

// The outputs: the package, with the stub written first (its block is filled in at the end),
// and with --external SETUPMN.ARV beside it.
bool OpenPackageOutputs(Session& session, const std::string& out, const std::string& external,
                        std::span<const std::uint8_t> stub, OutputFiles& outputs) {
  if (AddOutput(session, outputs, out) && (external.empty() || AddOutput(session, outputs, external)) &&
      WriteOutput(session, outputs.files[0], 0, stub)) {
    return true;
  }
  DiscardOutputs(outputs);
  NoteExit(session.tally, ExitCode::OutputError);
  return false;
}

// The archive behind the stub (or alone in SETUPMN.ARV): the given archive copied as it is, or
// the inputs' archive written; the size of its (only) volume through archiveSize.
bool WritePackedArchive(Session& session, const std::string& given, const InputList& inputs, OutputFiles& outputs,
                        const ArchivePlacement& placement, std::uint64_t& archiveSize) {
  const bool verbose = session.console.verbosity > 0 && !session.options.json;
  if (!given.empty()) {
    if (verbose) WriteReport(session.console, "copy   " + EscapeHostText(given) + ": appended as it is\n");
    return CopyArchive(session, given, outputs.files[placement.file], placement.base, archiveSize);
  }
  BuiltArchive built;
  built.wantsAddedLines = verbose;
  if (!BuildArchive(session, inputs, outputs, placement, built)) return false;
  archiveSize = built.firstVolumeSize;
  ReleaseHeld(
      built.addedLines,
      [](void* data, std::string_view lines) { WriteReport(static_cast<Session*>(data)->console, lines); }, &session);
  return true;
}

// The stub's block filled in for the archive of archiveSize bytes behind it (none with
// --external) and the stub written again; the outputs are discarded when that fails.
bool FillConfigBlock(Session& session, const std::string& out, const std::string& external,
                     std::vector<std::uint8_t>& stub, std::uint64_t archiveSize, OutputFiles& outputs,
                     pack::ConfigFields& fields) {
  const std::vector<std::uint64_t> appended =
      external.empty() ? std::vector<std::uint64_t>{archiveSize} : std::vector<std::uint64_t>{};
  const pack::PackageStatus planned = pack::PlanPackage(stub, appended, fields);
  if (planned != pack::PackageStatus::Ok) {
    ReportError(session.console, out, {}, archive::PackageStatusText(planned), 3);
    DiscardOutputs(outputs);
    NoteExit(session.tally, ExitCode::ArchiveUnusable);
    return false;
  }
  pack::StoreConfigFields(stub, fields);
  if (!WriteOutput(session, outputs.files[0], 0, stub)) {
    DiscardOutputs(outputs);
    NoteExit(session.tally, ExitCode::OutputError);
    return false;
  }
  if (session.console.verbosity > 0 && !session.options.json) {
    WriteReport(session.console, "block  at " + std::to_string(fields.blockPosition) + ": archive " +
                                     (!external.empty() ? "in " + EscapeHostText(external) + " (offset 0)"
                                                        : "at offset " + std::to_string(fields.archiveOffset)) +
                                     ", " + std::to_string(archiveSize) + " archive bytes, file size " +
                                     std::to_string(fields.fileSize) + "\n");
  }
  return true;
}

// The outputs put in place under their names; the package takes the stub's permissions.
bool CommitPackage(Session& session, OutputFiles& outputs, const std::string& stubPath, const std::string& out) {
  if (!CommitOutputs(session, outputs)) {
    NoteExit(session.tally, Interrupted() ? ExitCode::Interrupted : ExitCode::OutputError);
    return false;
  }
  struct stat stubStatus = {};
  if (out != WrittenPath(session, out)) return true;  // stdout: no file to give them
  if (stat(stubPath.c_str(), &stubStatus) == 0) chmod(out.c_str(), stubStatus.st_mode & 07777);
  return true;
}

// Read back: the block as the file now holds it, then every member through the walk that
// finds the archive the way the bootstrap does. Failures are noted in the tally.
void ReadBackPackage(Session& session, const std::string& out, const pack::ConfigFields& fields) {
  const Options& options = session.options;
  if (session.console.verbosity > 0 && !options.json) {
    WriteReport(session.console, "test   " + EscapeHostText(out) + ": reading every member back\n");
  }
  const std::string& written = WrittenPath(session, out);
  pack::ConfigFields reread{};
  std::uint64_t writtenSize = 0;
  if (!ReadBack(written, reread, writtenSize) || reread.blockPosition != fields.blockPosition ||
      reread.archiveOffset != fields.archiveOffset || reread.fileSize != writtenSize) {
    ReportError(session.console, out, {}, "the package written does not read back", 903);
    NoteExit(session.tally, ExitCode::MemberFailed);
  }
  Session check;
  check.options.command = Command::Test;
  check.options.archive = out;
  if (written != out) check.spooledInput = written;  // read there, shown as "-"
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
}

}  // namespace

void RunPack(Session& session) {
  const Options& options = session.options;
  if (!PrepareStandardOutput(session)) return;
  const std::string stubPath = ChosenStubPath(options);
  std::vector<std::uint8_t> stub;
  if (!LoadStub(session, stubPath, stub) || !PrepareStub(session, stubPath, stub)) return;
  std::string given;
  if (!GivenArchive(session, given)) return;
  InputList inputs;
  if (given.empty() && !GatherInputs(session, inputs)) return;
  if (!CheckInstaller(session, inputs, given, archive::StubKindOf(stub))) return;

  const std::string out = options.output.empty() ? DefaultPackage : options.output;
  const std::string external =
      options.external ? HostPathText(HostFsPath(out).parent_path() / ExternalName) : std::string();
  OutputFiles outputs;
  if (!OpenPackageOutputs(session, out, external, stub, outputs)) return;
  ArchivePlacement placement;
  placement.file = options.external ? 1 : 0;
  placement.base = options.external ? 0 : stub.size();
  std::uint64_t archiveSize = 0;
  if (!WritePackedArchive(session, given, inputs, outputs, placement, archiveSize)) return DiscardOutputs(outputs);
  pack::ConfigFields fields{};
  if (!FillConfigBlock(session, out, external, stub, archiveSize, outputs, fields)) return;
  if (!CommitPackage(session, outputs, stubPath, out)) return;
  ReadBackPackage(session, out, fields);
  ReportPackage(session, out, fields, external, stub, stubPath);
  // Only a package that read back whole goes out.
  if (!session.outputSpool.empty() && session.tally.worst == ExitCode::Ok) (void)SendOutputSpool(session);
}

}  // namespace arcv
