// arcv/commands/pack_checks: the stub's choice, signature and version texts; the installer's
// presence and kind.
#include "arcv/commands/pack_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "archive/handle.h"
#include "decompress/pump.h"
#include "archive/pe_image.h"
#include "arcv/reading/drives.h"
#include "arcv/reading/locate.h"
#include "pack/version_info.h"

namespace arcv {
namespace {

constexpr std::string_view Installer = "SETUPMN.EXE";

bool IsWindowsKind(archive::StubKind kind) {
  return kind == archive::StubKind::Windows32 || kind == archive::StubKind::Windows64 ||
         kind == archive::StubKind::Windows16 || kind == archive::StubKind::Dos;
}

// The file-name part of a stored name, compared case-blind with SETUPMN.EXE: the bootstrap
// extracts every SETUP*.* member by its file name alone.
bool IsInstallerName(std::string_view stored) {
  const std::size_t slash = stored.find_last_of('\\');
  const std::string_view name = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
  return name.size() == Installer.size() && std::equal(name.begin(), name.end(), Installer.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
         });
}

constexpr std::size_t HeadSize = 4096;  // enough of a program to tell its kind

// The first bytes a member's first block unpacks to, from the open archive standing at the
// block's data (a member whose first block holds fewer gives those).
std::vector<std::uint8_t> BlockHead(support::FileHandle file, const archive::BlockHeader& block) {
  std::vector<std::uint8_t> head;
  const decompress::ByteSource source{[](void* context, std::uint8_t* buffer, std::uint16_t count) {
                                        return support::FileRead(*static_cast<support::FileHandle*>(context), buffer,
                                                                 count);
                                      },
                                      &file};
  // The sink takes bytes until the head is full; a short write then stops the pump.
  const decompress::ByteSink sink{[](void* context, const std::uint8_t* buffer, std::uint16_t count) {
                                    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(context);
                                    const std::size_t taken = std::min<std::size_t>(count, HeadSize - bytes.size());
                                    bytes.insert(bytes.end(), buffer, buffer + taken);
                                    return static_cast<std::int32_t>(taken);
                                  },
                                  &head};
  const auto packed = static_cast<std::int32_t>(block.packedSize);
  if (archive::MethodOf(block.flags) == archive::StorageMethod::Stored) {
    (void)decompress::PumpStored(source, sink, packed, nullptr, nullptr);
  } else if (archive::MethodOf(block.flags) == archive::StorageMethod::Compressed) {
    const auto decoder = std::make_unique<decompress::HuffmanLzDecoder>();
    decompress::ResetDecoder(*decoder);
    (void)decompress::PumpCompressed(*decoder, source, sink, packed, nullptr, nullptr);
  }
  return head;
}

// What a whole single-volume archive at 0 of a host file says of its installer: whether the walk
// reached the archive's end, and the first bytes of the member SETUPMN.EXE when it holds one.
struct GivenInstaller {
  bool complete = false;
  std::optional<std::vector<std::uint8_t>> head;
};

GivenInstaller InstallerInArchive(Session& session, const std::string& hostPath) {
  GivenInstaller found;
  std::string dosPath;
  std::string error;
  archive::ArchiveHandle* handle = nullptr;
  if (!DosPathOfFile(session.drives, hostPath, dosPath, error) ||
      archive::OpenArchive(dosPath.c_str(), handle, true, 0) != 0) {
    return found;
  }
  const auto declineVolumes = [](const archive::BlockHeader*, archive::ProgressEvent, void*, std::uint16_t, void*) {
    return false;
  };
  archive::BlockHeader block;
  archive::Status status = archive::FirstBlock(*handle, block);
  for (; status == 0; status = archive::NextBlock(*handle, block, declineVolumes, nullptr)) {
    if (!found.head && IsInstallerName(block.name.data())) found.head = BlockHead(handle->file, block);
  }
  found.complete = status == archive::ErrEndOfArchive;
  archive::CloseArchive(handle);
  return found;
}

// What kind of program the installer's first bytes make it, as the host stub tells them apart.
enum class InstallerKind : std::uint8_t { Elf, Script, Windows, Unknown };

InstallerKind KindOfInstaller(std::span<const std::uint8_t> head, archive::StubKind& windowsKind) {
  windowsKind = archive::StubKindOf(head);
  if (windowsKind == archive::StubKind::Elf) return InstallerKind::Elf;
  if (IsWindowsKind(windowsKind)) return InstallerKind::Windows;
  if (head.size() >= 2 && head[0] == '#' && head[1] == '!') return InstallerKind::Script;
  return InstallerKind::Unknown;
}

// The first bytes of an input file; empty when it cannot be read (the archive writer reports it).
std::vector<std::uint8_t> FileHead(const std::string& path) {
  std::vector<std::uint8_t> head(HeadSize);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return head;
}

void WarnAboutInstaller(Session& session, const std::string& where, std::span<const std::uint8_t> head,
                        archive::StubKind stubKind) {
  archive::StubKind windowsKind = archive::StubKind::Unknown;
  const InstallerKind kind = KindOfInstaller(head, windowsKind);
  std::string warning;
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
  if (!warning.empty()) ReportWarning(session.console, where, {}, warning);
}

// The version texts the options set, with their option names.
struct GivenText {
  pack::VersionText text;
  const char* option;
  const std::optional<std::string>* value;
};

}  // namespace

std::string KindPhrase(archive::StubKind kind) {
  const std::string text = archive::StubKindText(kind);
  return (text[0] == 'E' || text[0] == 'u' ? "an " : "a ") + text;
}

std::string ChosenStubPath(const Options& options) {
  return options.stub.empty() ? DefaultStub(options.target) : options.stub;
}

bool PrepareStub(Session& session, const std::string& stubPath, std::vector<std::uint8_t>& stub) {
  const archive::ByteReader read = archive::MemoryReader(stub);
  archive::CertificateTable table;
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
  if (std::none_of(given.begin(), given.end(), [](const GivenText& g) { return g.value->has_value(); })) return true;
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
  const std::span<std::uint8_t> resource = std::span(stub).subspan(offset, size);
  for (const GivenText& text : given) {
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
  std::string where;
  std::optional<std::vector<std::uint8_t>> head;
  bool present = false;
  if (given.empty()) {
    for (std::size_t i = 0; i < InputCount(inputs) && !present; ++i) {
      const InputFile input = InputAt(inputs, i);
      present = IsInstallerName(input.storedName);
      if (present) {
        where = input.hostPath;
        head = FileHead(input.hostPath);
      }
    }
  } else {
    // A damaged archive is packed all the same and fails its read-back, which says why.
    GivenInstaller found = InstallerInArchive(session, given);
    present = !found.complete || found.head.has_value();
    where = given;
    head = std::move(found.head);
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
  if (head && !head->empty()) WarnAboutInstaller(session, where, *head, stubKind);
  return true;
}

}  // namespace arcv
