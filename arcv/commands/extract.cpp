// arcv/commands/extract: the extract command. Each selected member goes to a temporary file beside
// its target and is renamed into place only when its size and checksum are right; --exact
// hands the member to the library's ExtractMember in place instead, as the bootstrap does.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "archive/extract.h"
#include "archive/matching.h"
#include "platform/dos.h"
#include "arcv/shared/host_machine.h"
#include "arcv/shared/host_path.h"
#include "support/messages.h"
#include "support/paths.h"
#include "arcv/reading/decode_ahead.h"
#include "arcv/shared/emergency_cleanup.h"
#include "arcv/cli/options.h"
#include "arcv/reading/file_walk.h"
#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

constexpr std::uint8_t SettableAttributes = 0x27;  // read-only, hidden, system, archive

struct ExtractState {
  std::string dosRoot;      // "X:\" of the extraction folder
  bool replaceAll = false;  // answered "all" on the terminal
  bool keepAll = false;     // answered "none"
  unsigned nextTemporary = 0;
  AheadQueue ahead;  // --jobs above 1: members decoded ahead
  // The folder the last member went to (relative to DIR, and as ReachFolder reached it), so
  // that the members after it in the same folder do not walk and probe its path again.
  bool reached = false;
  std::string reachedFor;
  std::string reachedFolder;
};

// Where a member's bytes come from: pumped in place from the archive, or decoded ahead.
struct MemberSource {
  archive::ArchiveHandle* handle = nullptr;    // in place
  const archive::BlockHeader* last = nullptr;  // decoded ahead: its last block
  const DecodedMember* decoded = nullptr;      //   and what the decode gave
};

std::uint16_t RunFrom(WalkContext& walk, const MemberSource& source) {
  if (source.decoded != nullptr) return RunDecodedMember(walk, *source.last, *source.decoded);
  return RunMember(walk, *source.handle);
}

bool Chatty(const Session& session) { return !session.options.json && session.console.verbosity >= 0; }

void Fail(WalkContext& walk, MemberRecord& member, std::uint16_t code, const std::string& text, ExitCode exit) {
  Session& session = *walk.config.session;
  member.state = MemberState::Failed;
  member.errorCode = code;
  member.errorText = text;
  session.tally.failed += 1;
  NoteExit(session.tally, exit);
  ReportError(session.console, walk.config.archive->file, MemberPart(member.name), text, code);
}

void FailOutput(WalkContext& walk, MemberRecord& member, std::uint16_t code) {
  Fail(walk, member, code, support::MessageText(code), ExitCode::OutputError);
}

// A file or folder the DOS services could not make, right after the failed call: DOS answers a
// full directory or disk with 5 (access denied), but a host out of space or inodes is a full
// disk to the user, as a short write is.
void FailToMake(WalkContext& walk, MemberRecord& member, std::uint16_t code) {
  const int host = platform::HostLastErrno();
  if (host == ENOSPC || host == EDQUOT) return Fail(walk, member, DiskFullCode, DiskFullText, ExitCode::OutputError);
  FailOutput(walk, member, code);
}

void Skip(WalkContext& walk, MemberRecord& member, const std::string& why) {
  Session& session = *walk.config.session;
  member.state = MemberState::Skipped;
  member.errorText = why;
  session.tally.skipped += 1;
  NoteExit(session.tally, ExitCode::Warnings);
  ReportWarning(session.console, walk.config.archive->file, MemberPart(member.name), why);
}

void Interrupt(MemberRecord& member) {
  member.state = MemberState::Failed;
  member.errorCode = StopCode();
  member.errorText = StopText();
}

// Whether an existing file at the target may be replaced, by -o / -n or by asking.
bool MayReplace(WalkContext& walk, ExtractState& state, const MemberRecord& member) {
  Session& session = *walk.config.session;
  if (session.options.overwrite == OverwritePolicy::Always || state.replaceAll) return true;
  if (session.options.overwrite == OverwritePolicy::Never || state.keepAll) return false;
  for (;;) {
    std::optional<std::string> answer = AskLine(
        session.console, "arcv: " + EscapeName(member.path) + " exists; replace it? [y]es, [n]o, [a]ll, [N]one: ");
    if (!answer) return false;
    if (*answer == "y" || *answer == "yes") return true;
    if (*answer == "n" || *answer == "no") return false;
    if (*answer == "a" || *answer == "A" || *answer == "all") return state.replaceAll = true;
    if (*answer == "N" || *answer == "none") {
      state.keepAll = true;
      return false;
    }
  }
}

// The DOS services keep 79 characters of a path: a folder path of at most 66 leaves room for
// a backslash and any 8.3 name (the temporary names included) behind it.
constexpr std::size_t FolderLimit = support::ExpandedPathLimit - 13;

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// Makes each missing folder of `relative` (backslashes, 8.3 parts) below the root `root` one
// by one, as its name is given (the library's directory chain works on the expanded form of a
// path, which other names would slip into), and answers in `reached` a DOS path of the last one
// that is short enough for every service. Where the path would grow past that, the deep letter
// is pointed at the folder reached so far and the rest continues from its root, so no path is
// ever cut into the name of another folder. 0 or the DOS code of the first failure.
support::Status ReachFolder(DriveMap& drives, const std::string& root, const std::string& relative,
                            std::string& reached) {
  reached = root;
  for (std::size_t start = 0; start < relative.size();) {
    std::size_t end = std::min(relative.find('\\', start), relative.size());
    std::string name = relative.substr(start, end - start);
    start = end + 1;
    std::string next = Joined(reached, name);
    if (next.size() > FolderLimit) {
      std::string why;
      if (!DosRootOfDeepFolder(drives, reached, reached, why)) return platform::DosPathNotFound;
      next = Joined(reached, name);
      if (next.size() > FolderLimit) return platform::DosPathNotFound;
    }
    support::Probe probe = support::ProbePath(next.c_str());
    if (probe == support::Probe::PathIsFile) return platform::DosAccessDenied;
    if (probe == support::Probe::PathMissing) {
      support::Status made = support::DosMakeDirectory(next.c_str());
      if (made != 0) return made;
    }
    reached = next;
  }
  return 0;
}

constexpr unsigned TemporaryNames = 0x10000;  // ~ARV0000.TMP to ~ARVFFFF.TMP
constexpr int TemporaryAttempts = 8;          // names looked for again when others take them first

std::string TemporaryFileName(unsigned number) {
  char name[16];
  std::snprintf(name, sizeof name, "~ARV%04X.TMP", number % TemporaryNames);
  return name;
}

// Which temporary names the host folder holds (case-blind), by one look at it; none known when
// the folder cannot be listed.
std::vector<bool> TakenTemporaryNames(const std::string& hostFolder) {
  std::vector<bool> taken(TemporaryNames, false);
  std::error_code error;
  for (std::filesystem::directory_iterator it(HostFsPath(hostFolder), error), end;
       !hostFolder.empty() && !error && it != end; it.increment(error)) {
    std::string name = HostPathText(it->path().filename());
    if (name.size() != 12) continue;
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (name.compare(0, 4, "~ARV") != 0 || name.compare(8, 4, ".TMP") != 0) continue;
    const std::string digits = name.substr(4, 4);
    if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) continue;
    taken[std::strtoul(digits.c_str(), nullptr, 16)] = true;
  }
  return taken;
}

// A name in the target's folder that is not taken: ~ARVnnnn.TMP. The next name is as a rule
// free; when it is not, one look at the folder finds the names taken, and each of the others is
// tried at most once. "" when all are taken or on an interrupt.
std::string TemporaryName(ExtractState& state, DriveMap& drives, const std::string& folder) {
  std::string next = Joined(folder, TemporaryFileName(state.nextTemporary));
  if (support::ProbePath(next.c_str()) == support::Probe::PathMissing) {
    ++state.nextTemporary;
    return next;
  }
  std::vector<bool> taken = TakenTemporaryNames(HostPathOfDos(drives, folder));
  for (unsigned tried = 0; tried < TemporaryNames && !Interrupted(); ++tried) {
    unsigned number = state.nextTemporary++ % TemporaryNames;
    if (taken[number]) continue;
    std::string path = Joined(folder, TemporaryFileName(number));
    if (support::ProbePath(path.c_str()) == support::Probe::PathMissing) return path;
  }
  return {};
}

// Puts the checked temporary file in the place of an existing target so that one of the two is
// always there: the old file moves aside to a temporary name, the new one takes its name, and
// only then is the old one deleted; when the new one cannot take the name, the old one goes
// back. A read-only target is refused (5) as deleting it would be. Another process in the same
// folder (a second extraction) may take a name between the look and the rename: the aside name
// is then chosen again, a target moved away meanwhile is simply taken, and an old file that
// cannot go back (another file took its name) is removed, so that no temporary outlives the run.
support::Status Replace(ExtractState& state, DriveMap& drives, const std::string& folder, const std::string& temporary,
                        const std::string& target) {
  constexpr int AsideAttempts = 8;
  std::uint8_t attributes = 0;
  if (platform::DosGetAttributes(target.c_str(), attributes) == 0 && (attributes & platform::AttrReadOnly) != 0) {
    return platform::DosAccessDenied;
  }
  std::string aside;
  for (int attempt = 1;; ++attempt) {
    aside = TemporaryName(state, drives, folder);
    if (aside.empty()) return platform::DosAccessDenied;
    const support::Status moved = support::FileRename(target.c_str(), aside.c_str());
    if (moved == 0) break;
    if (support::ProbePath(target.c_str()) == support::Probe::PathMissing) {
      return support::FileRename(temporary.c_str(), target.c_str());
    }
    if (support::ProbePath(aside.c_str()) == support::Probe::PathMissing || attempt == AsideAttempts) return moved;
  }
  if (support::Status placed = support::FileRename(temporary.c_str(), target.c_str()); placed != 0) {
    if (support::FileRename(aside.c_str(), target.c_str()) != 0) (void)support::FileDelete(aside.c_str());
    return placed;
  }
  (void)support::FileDelete(aside.c_str());
  return 0;
}

// The temporary file of a member, held for an emergency exit while it exists under that name.
struct HeldTemporary {
  std::string hostPath;
  HeldTemporary(const DriveMap& drives, const std::string& dosPath) : hostPath(HostPathOfDos(drives, dosPath)) {
    if (!hostPath.empty()) HoldForCleanUp(hostPath);
  }
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;
  ~HeldTemporary() {
    if (!hostPath.empty()) ReleaseFromCleanUp(hostPath);
  }
};

void ReportExtracted(WalkContext& walk, const MemberRecord& member) {
  if (!Chatty(*walk.config.session)) return;
  // Separators become '/' before the escaping, which would double a backslash before an 'x'.
  std::string path = member.path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  WriteResult(walk.config.session->console, "extracted  " + EscapeName(path) + "\n");
}

// Writes the member into a temporary file and moves it into place once it is sound; `existing`
// is what the target is now.
void ExtractSafely(WalkContext& walk, const MemberSource& source, MemberRecord& member, ExtractState& state,
                   const std::string& target, support::Probe existing) {
  if (existing == support::Probe::PathIsDirectory) return FailOutput(walk, member, platform::DosAccessDenied);
  if (existing == support::Probe::PathIsFile && !MayReplace(walk, state, member)) {
    return Skip(walk, member, "exists; kept (-o replaces it)");
  }
  std::string folder = target.substr(0, support::NamePosition(target.c_str()));
  // The temporary file carries the member's attributes from the start, but for read-only: a
  // read-only temporary file could not be deleted when the member fails.
  const auto attributes = static_cast<std::uint8_t>(member.attributes & SettableAttributes);
  const auto createAttributes = static_cast<std::uint16_t>(attributes & ~platform::AttrReadOnly);
  // The next temporary name is as a rule free: it is made only while nothing has that name;
  // when something has, the names of the folder are looked over. Every name is taken only if
  // nothing has it yet, so that another extraction into the same folder, which may take the
  // name between the look and the making, never shares the file.
  std::string temporary = Joined(folder, TemporaryFileName(state.nextTemporary));
  platform::DosHandle created = support::NoFile;
  platform::DosError made = platform::HostCreateNewFile(temporary.c_str(), createAttributes, created);
  if (made == platform::DosOk) ++state.nextTemporary;
  for (int attempt = 0; made == platform::DosFileExists && attempt < TemporaryAttempts; ++attempt) {
    temporary = TemporaryName(state, walk.config.session->drives, folder);
    if (temporary.empty() && Interrupted()) return Interrupt(member);
    if (temporary.empty()) break;
    made = platform::HostCreateNewFile(temporary.c_str(), createAttributes, created);
  }
  if (made == platform::DosFileExists) {
    return Fail(walk, member, platform::DosAccessDenied,
                "no temporary name is free in its folder (~ARV0000.TMP to ~ARVFFFF.TMP are all taken)",
                ExitCode::OutputError);
  }
  if (made != platform::DosOk) return FailToMake(walk, member, made);
  walk.output.file = created;
  const HeldTemporary held(walk.config.session->drives, temporary);
  walk.output.error = 0;
  std::uint16_t status = RunFrom(walk, source);
  if (status == 0) {
    std::uint32_t stamp = member.timeStamp;
    (void)platform::DosSetFileTime(walk.output.file, static_cast<std::uint16_t>(stamp & 0xFFFF),
                                   static_cast<std::uint16_t>(stamp >> 16));
  }
  bool closed = support::FileClose(walk.output.file) == 0;
  std::uint16_t closeError = support::LastDosError;
  walk.output.file = support::NoFile;
  if (status != 0 || !closed) {
    (void)support::FileDelete(temporary.c_str());
    if (Interrupted()) return Interrupt(member);
    if (status == OutputErrorStatus)
      return Fail(walk, member, walk.output.error, walk.output.errorText, ExitCode::OutputError);
    if (status != 0) return Fail(walk, member, status, support::MessageText(status), MemberExit(status));
    return FailOutput(walk, member, closeError);
  }
  support::Status moved = existing == support::Probe::PathIsFile
                              ? Replace(state, walk.config.session->drives, folder, temporary, target)
                              : support::FileRename(temporary.c_str(), target.c_str());
  if (moved != 0) {
    (void)support::FileDelete(temporary.c_str());
    return FailOutput(walk, member, moved);
  }
  if ((attributes & platform::AttrReadOnly) != 0) (void)platform::DosSetAttributes(target.c_str(), attributes);
  ReportExtracted(walk, member);
}

// In place through the library's own step of its pattern extraction, exactly as the bootstrap
// writes: the stored name joined to DIR unchanged (-j: its file-name part), the library's
// checks keeping it inside.
void ExtractExactly(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                    MemberRecord& member, const ExtractState& state) {
  const std::uint32_t fullDiskWrites = platform::DosFullDiskWrites();
  archive::Status status = archive::ExtractMatchedMember(
      handle, first, state.dosRoot.c_str(), !walk.config.session->options.junkPaths, OnWalkProgress, &walk);
  if (status == 0) return ReportExtracted(walk, member);
  // The library sees a full disk only as a member that falls short (903): arcv says what it is.
  if (status == archive::ErrCorrupted && platform::DosFullDiskWrites() != fullDiskWrites) {
    return Fail(walk, member, DiskFullCode, DiskFullText, ExitCode::OutputError);
  }
  if (walk.state.volumeDeclined) status = archive::ErrDiskAccess;  // the library says 903: the sizes fall short
  if (Interrupted()) return Interrupt(member);
  bool outputError = status < archive::ErrNotAnArchive;  // 5 (create failed) or the close's DOS code
  std::uint16_t code = status == 5 && support::LastDosError != 0 ? support::LastDosError : status;
  Fail(walk, member, code, support::MessageText(code), outputError ? ExitCode::OutputError : MemberExit(status));
}

// The member to its target below DIR, through a temporary file.
void ExtractTo(WalkContext& walk, const MemberSource& source, MemberRecord& member) {
  Session& session = *walk.config.session;
  auto& state = *static_cast<ExtractState*>(walk.callbacks.actionData);
  std::size_t namePosition = support::NamePosition(member.path.c_str());
  std::string relativeFolder = member.path.substr(0, namePosition > 0 ? namePosition - 1 : 0);
  const std::string name = member.path.substr(namePosition);
  // The folder of the member before is taken as it is while the target's probe finds its path;
  // once it does not (another process removed a folder on the way), the path is reached anew.
  auto tooLong = [&] {
    Fail(walk, member, platform::DosPathNotFound, "the output path is too long", ExitCode::OutputError);
  };
  std::string target;
  support::Probe existing = support::Probe::PathMissing;
  bool reachAgain = true;
  if (state.reached && state.reachedFor == relativeFolder) {
    target = Joined(state.reachedFolder, name);
    if (target.size() > support::ExpandedPathLimit) return tooLong();
    existing = support::ProbePath(target.c_str());
    reachAgain = existing == support::Probe::PathMissing && support::LastDosError == platform::DosPathNotFound;
  }
  if (reachAgain) {
    state.reached = false;
    std::string folder;
    support::Status reached = ReachFolder(session.drives, state.dosRoot, relativeFolder, folder);
    if (reached != 0) return FailToMake(walk, member, reached);
    state.reached = true;
    state.reachedFor = relativeFolder;
    state.reachedFolder = folder;
    target = Joined(folder, name);
    if (target.size() > support::ExpandedPathLimit) return tooLong();
    existing = support::ProbePath(target.c_str());
  }
  ExtractSafely(walk, source, member, state, target, existing);
}

void ExtractOne(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                MemberRecord& member) {
  Session& session = *walk.config.session;
  session.tally.members += 1;
  ProgressMember(session.console, EscapeName(member.path));
  if (session.options.exact) {
    return ExtractExactly(walk, handle, first, member, *static_cast<ExtractState*>(walk.callbacks.actionData));
  }
  MemberSource source;
  source.handle = &handle;
  ExtractTo(walk, source, member);
}

// --jobs: a member decoded ahead, extracted in walk order.
void ExtractDecoded(WalkContext& walk, MemberRecord& member, const archive::BlockHeader& last,
                    const DecodedMember& decoded) {
  walk.config.session->tally.members += 1;
  // After an interrupt the members still in hand were not decoded: nothing of them is written.
  if (Interrupted()) return Interrupt(member);
  MemberSource source;
  source.last = &last;
  source.decoded = &decoded;
  ExtractTo(walk, source, member);
}

void SettleExtracts(WalkContext& walk) {
  SettleAhead(walk, static_cast<ExtractState*>(walk.callbacks.actionData)->ahead);
}

// --jobs: each member decoded ahead when it can be, else extracted in place.
void ExtractAhead(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                  MemberRecord& member) {
  if (!QueueAhead(walk, handle, first, static_cast<ExtractState*>(walk.callbacks.actionData)->ahead)) {
    return ExtractOne(walk, handle, first, member);
  }
  ProgressMember(walk.config.session->console, EscapeName(member.path));
}

}  // namespace

void RunExtract(Session& session) {
  const Options& options = session.options;
  if (options.toStdout) return RunExtractToStdout(session);
  std::string folder = options.directory.empty() ? "." : options.directory;
  std::error_code error;
  std::filesystem::create_directories(HostFsPath(folder), error);
  ExtractState state;
  std::string why;
  if (error || !DosRootOfFolder(session.drives, folder, state.dosRoot, why)) {
    ReportError(session.console, folder, {}, error ? error.message() : why, platform::DosPathNotFound);
    NoteExit(session.tally, ExitCode::OutputError);
    if (options.json) {
      JsonKey(session.json, "archives");
      JsonBeginArray(session.json);
      JsonEndArray(session.json);
    }
    return;
  }
  if (session.console.progress.enabled) ProgressStart(session.console, SelectedTotal(session));
  // --exact extracts through the library, in place, one member at a time.
  state.ahead.jobs = options.exact ? 1 : WorkerCount(options);
  state.ahead.keepOutput = true;
  state.ahead.action = ExtractDecoded;
  if (state.ahead.jobs > 1) WalkAllArchives(session, ExtractAhead, &state, nullptr, false, SettleExtracts);
  else WalkAllArchives(session, ExtractOne, &state, nullptr);
  StopAhead(state.ahead);
  ProgressFinish(session.console);
}

}  // namespace arcv
