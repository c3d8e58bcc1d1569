// arcv/writing/package_checks: the stub's choice, signature and version texts; the installer's
// presence and kind.
#include "arcv/writing/package_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "archive/handle.h"
#include "archive/pe_image.h"
#include "arcv/reading/drives.h"
#include "arcv/reading/locate.h"
#include "pack/version_info.h"

namespace arcv {
namespace {

// Checks the two parts a package is made from, the stub and the installer. PrepareStub refuses a
// signed stub and writes the version texts from the options into the stub bytes in the caller's
// vector. CheckInstaller looks for the installer among the inputs or in a given archive, and
// compares its kind with that of the stub. A missing installer or an unusable stub is reported,
// noted in session.tally and answered with false, while a mismatch of kinds only brings a warning.
constexpr std::string_view Installer = "SETUPMN.EXE";

// DOS programs count as Windows here, so a DOS stub gets past the kind test in PrepareStub and the
// search for a version resource decides.
bool IsWindowsKind(archive::StubKind kind) {
  return kind == archive::StubKind::Windows32 || kind == archive::StubKind::Windows64 ||
         kind == archive::StubKind::Windows16 || kind == archive::StubKind::Dos;
}

// The file-name part of a stored name, compared case-blind with SETUPMN.EXE: the bootstrap
// extracts every SETUP*.* member by its file name alone.
bool IsInstallerName(std::string_view stored) {
  // Only a backslash separates folders in the stored name: "BIN\setupmn.exe" has it at 3, so the
  // comparison sees "setupmn.exe".
  const std::size_t slash = stored.find_last_of('\\');
  const std::string_view name = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
  // The sizes are compared first because std::equal reads as many characters of Installer as name
  // has. Only the stored name is raised to upper case, and only a to z, so Installer itself must
  // stay in upper case.
  return name.size() == Installer.size() && std::equal(name.begin(), name.end(), Installer.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
         });
}

// The names of the members of a whole single-volume archive at 0 of a host file; `complete` when
// the walk reached the archive's end.
std::vector<std::string> MemberNames(Session& session, const std::string& hostPath, bool& complete) {
  std::vector<std::string> names;
  complete = false;
  std::string dosPath;
  std::string error;
  archive::ArchiveHandle* handle = nullptr;
  // When the path cannot be mapped or the archive cannot be opened, the caller gets no names and
  // complete stays false, the same answer as for a damaged archive.
  if (!DosPathOfFile(session.drives, hostPath, dosPath, error) ||
      archive::OpenArchive(dosPath.c_str(), handle, true, 0) != 0) {
    return names;
  }
  // Answers false to whatever the walk asks, which keeps it to this one volume.
  const auto declineVolumes = [](const archive::BlockHeader*, archive::ProgressEvent, void*, std::uint16_t, void*) {
    return false;
  };
  archive::BlockHeader block;
  archive::Status status = archive::FirstBlock(*handle, block);
  for (; status == 0; status = archive::NextBlock(*handle, block, declineVolumes, nullptr)) {
    names.emplace_back(block.name.data());
  }
  // Only the end-of-archive status proves that the names are all there; after any other status the
  // list may be cut short.
  complete = status == archive::ErrEndOfArchive;
  archive::CloseArchive(handle);
  return names;
}

// What kind of program the installer's first bytes make it, as the host stub tells them apart.
enum class InstallerKind : std::uint8_t { Elf, Script, Windows, Unknown };

InstallerKind KindOfInstaller(std::span<const std::uint8_t> head, archive::StubKind& windowsKind) {
  // windowsKind receives the result for every program, but the caller uses it only when the answer
  // is InstallerKind::Windows.
  windowsKind = archive::StubKindOf(head);
  if (windowsKind == archive::StubKind::Elf) return InstallerKind::Elf;
  if (IsWindowsKind(windowsKind)) return InstallerKind::Windows;
  if (head.size() >= 2 && head[0] == '#' && head[1] == '!') return InstallerKind::Script;
  return InstallerKind::Unknown;
}

void WarnAboutInstaller(Session& session, const InputFile& installer, archive::StubKind stubKind) {
  std::vector<std::uint8_t> head(4096);
  std::FILE* file = std::fopen(installer.hostPath.c_str(), "rb");
  if (file == nullptr) return;  // the archive writer reports it
  // Shrinks head to the bytes really read, so that a file shorter than the buffer is not judged by
  // the zeros behind its content.
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  archive::StubKind windowsKind = archive::StubKind::Unknown;
  const InstallerKind kind = KindOfInstaller(head, windowsKind);
  std::string warning;
  // A Windows stub warns about everything but a Windows installer. An ELF stub accepts ELF
  // programs and scripts silently and warns about the rest. A stub of any other kind brings no
  // warning.
  if (IsWindowsKind(stubKind) && kind != InstallerKind::Windows) {
    warning = std::string(kind == InstallerKind::Elf      ? "the installer is an ELF program"
                          : kind == InstallerKind::Script ? "the installer is a script (#!)"
                                                          : "the installer is no program (not MZ, ELF or #!)") +
              ", which the stub (" + KindPhrase(stubKind) +
              ") cannot start on Windows; pack a Windows installer, or the host stub (--target host)";
  } else if (stubKind == archive::StubKind::Elf && kind == InstallerKind::Windows) {
    warning = "the installer is " + KindPhrase(windowsKind) +
              ": the host stub starts it only through a runner (SETUP16_RUNNER, an emulator such as Wine); "
              "for Windows users pack the Windows stub (--target windows)";
  } else if (stubKind == archive::StubKind::Elf && kind == InstallerKind::Unknown) {
    warning =
        "the installer is neither an ELF program, a #! script nor a DOS or Windows program: SETUP cannot "
        "start it";
  }
  if (!warning.empty()) ReportWarning(session.console, installer.hostPath, {}, warning);
}

// The version texts the options set, with their option names.
struct GivenText {
  pack::VersionText text;
  const char* option;
  // Points into the session's options; an empty optional means that the option was not given.
  const std::optional<std::string>* value;
};

}  // namespace

std::string KindPhrase(archive::StubKind kind) {
  const std::string text = archive::StubKindText(kind);
  // Picks the article by the first letter, for E and u only; a kind text starting with another
  // vowel would need adding here.
  return (text[0] == 'E' || text[0] == 'u' ? "an " : "a ") + text;
}

std::string ChosenStubPath(const Options& options) {
  // An explicit stub path wins, and the target then plays no part in the choice.
  return options.stub.empty() ? DefaultStub(options.target) : options.stub;
}

bool PrepareStub(Session& session, const std::string& stubPath, std::vector<std::uint8_t>& stub) {
  const archive::ByteReader read = archive::MemoryReader(stub);
  archive::CertificateTable table;
  // Comes before the look at the version texts, so a signed stub is refused even when no text is
  // to be written.
  if (archive::FindCertificateTable(read, stub.size(), table)) {
    ReportError(session.console, stubPath, {},
                "the stub is signed, and a signature does not survive packing: pack the unsigned SETUP.EXE, then "
                "sign the package",
                3);
    NoteExit(session.tally, ExitCode::ArchiveUnusable);
    return false;
  }
  const VersionTexts& texts = session.options.versionTexts;
  const std::array<GivenText, pack::VersionTextCount> given{{
      {pack::VersionText::ProductName, "--product-name", &texts.productName},
      {pack::VersionText::ProductVersion, "--product-version", &texts.productVersion},
      {pack::VersionText::Company, "--company", &texts.company},
      {pack::VersionText::Description, "--description", &texts.description},
  }};
  // Without any version text the stub stays untouched and its kind does not matter.
  if (std::none_of(given.begin(), given.end(), [](const GivenText& g) { return g.value->has_value(); })) return true;
  // Usage is for what the user can change on the command line, ArchiveUnusable for a stub that
  // cannot take the texts; the number in the message follows from that choice.
  const auto refuse = [&session, &stubPath](const std::string& why, ExitCode code) {
    ReportError(session.console, stubPath, {}, why, code == ExitCode::Usage ? 7 : 3);
    NoteExit(session.tally, code);
    return false;
  };
  const archive::StubKind kind = archive::StubKindOf(stub);
  if (!IsWindowsKind(kind)) {
    return refuse("the version texts (--product-name, ...) are for a Windows stub; this one is " + KindPhrase(kind),
                  ExitCode::Usage);
  }
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  if (!archive::FindPeResource(read, pack::VersionResourceType, pack::VersionResourceId, offset, size)) {
    return refuse("the stub has no version resource to write the texts into", ExitCode::ArchiveUnusable);
  }
  // A view into the caller's vector, so the patches change stub directly and its size stays the
  // same. The vector must not grow while resource is in use, and offset and size must lie within
  // it.
  const std::span<std::uint8_t> resource = std::span(stub).subspan(offset, size);
  for (const GivenText& text : given) {
    // Texts are patched one by one in the order of given. If a later one is refused, the earlier
    // ones are already in stub, so after false the caller must not go on with these bytes.
    if (!text.value->has_value()) continue;
    switch (pack::PatchVersionText(resource, text.text, **text.value)) {
      case pack::VersionPatch::Ok: break;
      case pack::VersionPatch::NoField:
        return refuse(std::string("the stub's version resource has no field for ") + text.option,
                      ExitCode::ArchiveUnusable);
      case pack::VersionPatch::TooLong:
        return refuse(std::string(text.option) + " takes at most " +
                          std::to_string(pack::VersionTextCapacity(text.text)) + " characters",
                      ExitCode::Usage);
      case pack::VersionPatch::BadText:
        return refuse(std::string(text.option) + " takes UTF-8 text without control characters", ExitCode::Usage);
    }
  }
  return true;
}

bool CheckInstaller(Session& session, const InputList& inputs, const std::string& given, archive::StubKind stubKind) {
  std::optional<InputFile> found;
  // Stops at the first match; a second input with the installer's name is not looked at.
  for (std::size_t i = 0; i < InputCount(inputs) && !found; ++i) {
    InputFile input = InputAt(inputs, i);
    if (IsInstallerName(input.storedName)) found = std::move(input);
  }
  bool present = found.has_value();
  if (!given.empty()) {
    // A damaged archive is packed all the same and fails its read-back, which says why.
    bool complete = false;
    const std::vector<std::string> names = MemberNames(session, given, complete);
    // With a given archive its names alone decide, even if an input matched. A walk that did not
    // reach the end counts as present, because a missing name proves nothing there.
    present = !complete ||
              std::any_of(names.begin(), names.end(), [](const std::string& name) { return IsInstallerName(name); });
  }
  if (!present) {
    ReportError(session.console, given.empty() ? "pack" : given, {},
                std::string(given.empty() ? "no SETUPMN.EXE among the FILEs" : "no SETUPMN.EXE in the archive") +
                    ": SETUP extracts the members named SETUP*.* and starts SETUPMN.EXE, the installer (a program "
                    "of the stub's system); add it",
                7);
    NoteExit(session.tally, ExitCode::Usage);
    return false;
  }
  // found comes from the inputs only, so an installer that lies inside the given archive is
  // accepted without a look at its kind.
  if (found) WarnAboutInstaller(session, *found, stubKind);
  return true;
}

}  // namespace arcv
