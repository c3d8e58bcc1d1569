// arcv/reading/archive_walk: the block walk of one archive, volume answers, and the shared member run.
#include "arcv/reading/archive_walk.h"
#include "arcv/shared/host_path.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "archive/crc.h"
#include "archive/extract.h"
#include "archive/matching.h"
#include "archive/file_pumps.h"
#include "support/messages.h"
#include "support/paths.h"
#include "arcv/reading/drives.h"
#include "arcv/shared/volume_names.h"
#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

using archive::ArchiveHandle;
using archive::BlockHeader;
using archive::Status;

constexpr std::uint16_t WriteFault = 29;
// A member held in memory is read and written in pieces this large (the file services take
// at most 65535 bytes at once), not in the pumps' chunks: a tenth of the calls.
constexpr std::size_t HeldPiece = 60u << 10;

// Counts a block of the member being walked once, however many chunks of it are reported.
void CountBlock(WalkContext& walk, const ArchiveHandle& handle, const BlockHeader& block) {
  if (walk.state.member == nullptr) return;
  std::uint64_t key = (static_cast<std::uint64_t>(handle.header.volumeNumber) << 32) | handle.currentBlock;
  if (key == walk.state.lastBlockKey) return;
  walk.state.lastBlockKey = key;
  MemberRecord& member = *walk.state.member;
  member.blocks += 1;
  member.packedSize += block.packedSize;
  member.size = block.unpackedSize;
  member.crc = block.crc;
}

MemberRecord Describe(const Options& options, const BlockHeader& block) {
  MemberRecord member;
  member.name = block.name.data();
  // --exact hands the stored name to the library unchanged (-j: its file-name part).
  if (options.exact)
    member.path = options.junkPaths ? member.name.substr(support::NamePosition(block.name.data())) : member.name;
  else member.path = SafeRelativePath(member.name, {options.junkPaths, options.lowerCase});
  member.method = archive::MethodOf(block.flags);
  member.attributes = static_cast<std::uint8_t>(block.attributes & 0xFF);
  member.timeStamp = block.timeStamp;
  return member;
}

bool CopyVolumePath(WalkContext& walk, const std::string& hostPath, char* buffer) {
  std::string dosPath;
  std::string error;
  std::error_code missing;
  std::filesystem::file_status found = std::filesystem::status(HostFsPath(hostPath), missing);
  if (std::filesystem::is_directory(found)) error = "a folder, not a volume";
  else if (!std::filesystem::exists(found)) error = "File not found";
  if (!error.empty() || !DosPathOfFile(walk.config.session->drives, hostPath, dosPath, error)) {
    if (!walk.config.silent) ReportWarning(walk.config.session->console, hostPath, {}, error);
    return false;
  }
  std::memcpy(buffer, dosPath.c_str(), dosPath.size() + 1);
  return true;
}

// The volume request goes unanswered: the walk ends in the volume before it.
bool Decline(WalkContext& walk, std::uint16_t wanted) {
  walk.state.volumeDeclined = true;
  walk.config.archive->lastVolume = static_cast<std::uint16_t>(wanted - 1);
  return false;
}

bool SameNameCaseBlind(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(left[i]) != lower(right[i])) return false;
  }
  return true;
}

// True when the host file starts with a sound ArchiveHeader of that volume number.
bool HoldsVolume(const std::filesystem::path& path, std::uint16_t wanted) {
  std::FILE* file = std::fopen(HostPathText(path).c_str(), "rb");
  if (file == nullptr) return false;
  std::array<std::uint8_t, archive::ArchiveHeaderSize> bytes{};
  bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  if (!read) return false;
  archive::ArchiveHeader header = archive::DecodeArchiveHeader(bytes);
  return archive::CheckArchiveHeader(header) == 0 && header.volumeNumber == wanted;
}

// The file that arcv's own naming gives volume `wanted` (disk.a02 for disk.arv), looked for
// case-blind beside the volume read last and taken only when it is that volume; empty when
// there is none. A name in the exact case is preferred to one that differs only in case.
std::string FindVolumeBeside(const WalkContext& walk, std::uint16_t wanted) {
  namespace fs = std::filesystem;
  const fs::path folder = HostFsPath(walk.state.volumeFile).parent_path();
  const std::string name = VolumeFileName(HostPathText(HostFsPath(walk.config.archive->file).filename()), wanted);
  std::error_code error;
  // Only a regular file is opened: opening a named pipe would wait for a writer.
  if (fs::is_regular_file(folder / HostFsPath(name), error) && HoldsVolume(folder / HostFsPath(name), wanted)) {
    return HostPathText(folder / HostFsPath(name));
  }
  std::vector<fs::path> candidates;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
       it.increment(error)) {
    if (SameNameCaseBlind(HostPathText(it->path().filename()), name)) candidates.push_back(it->path());
  }
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate, error) && HoldsVolume(candidate, wanted)) {
      return HostPathText(folder / candidate.filename());
    }
  }
  return {};
}

bool TakeVolume(WalkContext& walk, const std::string& hostPath, char* pathBuffer) {
  if (!CopyVolumePath(walk, hostPath, pathBuffer)) return false;
  walk.state.volumeChanged = true;
  walk.state.volumeFile = hostPath;
  return true;
}

// Answers a volume change: the next --volume path; else, off a terminal, the file of arcv's
// naming beside the last volume (unless --no-volume-search); else (on a terminal) the path
// typed in, that file offered.
bool AnswerVolume(WalkContext& walk, char* pathBuffer, std::uint16_t wanted) {
  Session& session = *walk.config.session;
  walk.state.wantedVolume = wanted;
  if (walk.callbacks.settle != nullptr) walk.callbacks.settle(walk);
  if (*walk.config.volumeCursor < session.options.volumes.size()) {
    const std::string& next = session.options.volumes[(*walk.config.volumeCursor)++];
    return TakeVolume(walk, next, pathBuffer) || Decline(walk, wanted);
  }
  std::string suggested = session.options.volumeSearch ? FindVolumeBeside(walk, wanted) : std::string();
  bool asking = walk.config.mayAsk && session.console.interactive;
  if (!asking && !suggested.empty() && TakeVolume(walk, suggested, pathBuffer)) {
    if (!walk.config.silent) {
      ReportNote(session.console, walk.config.archive->file,
                 "volume " + std::to_string(wanted) + " is " + EscapeHostText(suggested) + " (found beside volume " +
                     std::to_string(wanted - 1) + ")");
    }
    return true;
  }
  std::string question = "arcv: " + EscapeHostText(walk.config.archive->file) + ": volume " + std::to_string(wanted) +
                         " is needed; its path" +
                         (suggested.empty() ? std::string(" (empty to give up): ")
                                            : " [" + EscapeHostText(suggested) + "] (- to give up): ");
  while (walk.config.mayAsk && !Interrupted()) {
    std::optional<std::string> answer = AskLine(session.console, question);
    if (answer && answer->empty() && !suggested.empty()) answer = suggested;
    if (!answer || answer->empty() || *answer == "-") break;
    if (TakeVolume(walk, *answer, pathBuffer)) return true;
  }
  if (!walk.config.silent) {
    ReportNote(session.console, walk.config.archive->file,
               "volume " + std::to_string(wanted) + " is needed; give it with --volume PATH");
  }
  return Decline(walk, wanted);
}

// All of the bytes to the host's stdout, a write cut short by a signal resumed; 0 or errno.
int WriteAllToStdout(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    ssize_t written = ::write(STDOUT_FILENO, bytes, count);
    if (written < 0 && errno == EINTR && !Interrupted()) continue;
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

bool WriteToOutput(WalkContext& walk, const void* buffer, std::uint16_t count) {
  if (walk.output.toStdout && count != 0) {
    int error = WriteAllToStdout(buffer, count);
    if (error == 0) return true;
    // The first failed write ends the run: the members after it would only fail the same way.
    NoteStdoutFailure(error);
    const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
    walk.output.error = full ? DiskFullCode : WriteFault;
    walk.output.errorText = std::string("standard output: ") + (full ? DiskFullText : std::strerror(error));
    return false;
  }
  if (walk.output.file == support::NoFile || count == 0) return true;
  std::int32_t written = support::FileWrite(walk.output.file, buffer, count);
  if (written == count) return true;
  walk.output.error = written < 0 ? support::LastDosError : DiskFullCode;
  walk.output.errorText = written < 0 ? support::MessageText(walk.output.error) : DiskFullText;
  return false;
}

// Walks on to the member's last block, counting the blocks on the way.
Status FinishMember(WalkContext& walk, ArchiveHandle& handle, BlockHeader& block) {
  Status status = archive::ReadBlockAt(handle, handle.currentBlock, block);
  if (status != 0) return status;
  CountBlock(walk, handle, block);
  while (!archive::EndsHere(block.flags)) {
    status = archive::NextBlock(handle, block, OnWalkProgress, &walk);
    if (status != 0) return status;
    CountBlock(walk, handle, block);
  }
  return 0;
}

// Another archive starts where the walk ended, in the same file (a volume change leaves the
// file the archive began in).
Status NoteFollowingArchive(WalkContext& walk, ArchiveHandle& handle) {
  if (walk.state.volumeChanged) return 0;
  std::uint32_t next = 0;
  const Status status = archive::FollowingArchive(handle, walk.config.archive->offset, next);
  if (status != 0 || next == 0) return status;
  walk.config.archive->nextFollows = true;
  walk.config.archive->nextOffset = next;
  return 0;
}

// A walk that ended on a block whose header was read but not accepted (903: its data reach
// past the end of the file, say) names the member that block belongs to.
void NoteBrokenMember(ArchiveRecord& record, ArchiveHandle& handle, const BlockHeader& block, Status status) {
  if (status != archive::ErrCorrupted || !archive::IsBlockMagic(block.magic) || block.name[0] == '\0') return;
  record.brokenMember = block.name.data();
  if (handle.file == support::NoFile) return;
  const std::int32_t fileSize = support::FileSeek(handle.file, 0, support::SeekFromEnd);
  const std::uint64_t end = std::uint64_t{handle.currentBlock} + block.headerSize + block.packedSize;
  record.endsInsideData = fileSize >= 0 && end > static_cast<std::uint64_t>(fileSize);
}

}  // namespace

std::string StatusText(std::uint16_t status) {
  if (status == 0) return "OK";
  return support::MessageText(status);
}

const char* MethodName(archive::StorageMethod method) {
  switch (method) {
    case archive::StorageMethod::Stored: return "stored";
    case archive::StorageMethod::Compressed: return "compressed";
    case archive::StorageMethod::None: break;
  }
  return "unknown";
}

bool MatchesAny(const std::vector<std::string>& patterns, const char* storedName) {
  for (const std::string& pattern : patterns) {
    std::string bytes;
    if (!Utf8ToCp1252(pattern, bytes)) bytes = pattern;
    if (archive::NameMatches(storedName, bytes.c_str())) return true;
  }
  return false;
}

bool Selected(const Options& options, const char* storedName) {
  if (!options.patterns.empty() && !MatchesAny(options.patterns, storedName)) return false;
  return !MatchesAny(options.excludes, storedName);
}

std::uint64_t MemberCount(const ArchiveRecord& archive) { return archive.told + archive.members.size(); }

std::uint64_t MemberSizes(const ArchiveRecord& archive) {
  std::uint64_t total = archive.toldSize;
  for (const MemberRecord& member : archive.members) total += member.size;
  return total;
}

std::uint64_t MemberPackedSizes(const ArchiveRecord& archive) {
  std::uint64_t total = archive.toldPacked;
  for (const MemberRecord& member : archive.members) total += member.packedSize;
  return total;
}

void TellFinalMembers(WalkContext& walk) {
  if (walk.callbacks.told == nullptr) return;
  ArchiveRecord& record = *walk.config.archive;
  while (!record.members.empty() && !record.members.front().inHand) {
    const MemberRecord& member = record.members.front();
    record.told += 1;
    record.toldSize += member.size;
    record.toldPacked += member.packedSize;
    walk.callbacks.told(walk, member);
    record.members.pop_front();
  }
}

bool OnWalkProgress(const BlockHeader* block, archive::ProgressEvent event, void* buffer, std::uint16_t count,
                    void* userData) {
  auto& walk = *static_cast<WalkContext*>(userData);
  switch (event) {
    case archive::ProgressEvent::BeginMember:
    case archive::ProgressEvent::EndMember: return true;
    case archive::ProgressEvent::DataRead:
      if (block != nullptr && walk.state.handle != nullptr) CountBlock(walk, *walk.state.handle, *block);
      return !Interrupted();
    case archive::ProgressEvent::DataWritten:
      if (Interrupted() || !WriteToOutput(walk, buffer, count)) return false;
      ProgressAdvance(walk.config.session->console, count);
      return true;
    case archive::ProgressEvent::NextVolume:
      if (block != nullptr) {  // a stored block's short write: the output disk is full
        walk.output.error = DiskFullCode;
        walk.output.errorText = DiskFullText;
        return false;
      }
      return !Interrupted() && AnswerVolume(walk, static_cast<char*>(buffer), count);
  }
  return false;
}

std::uint16_t RunMember(WalkContext& walk, ArchiveHandle& handle) {
  BlockHeader record;
  Status status = archive::ReadBlockAt(handle, handle.currentBlock, record);
  if (status != 0) return status;
  archive::ExtractContext context{handle, archive::CrcStart, record, OnWalkProgress, &walk};
  const archive::PumpedMember pumped = archive::PumpMemberBlocks(handle, archive::NoOutput, context);
  // A pump that stopped on a failed read of the archive leaves the read's DOS code (30 for an
  // input/output error): the member is unreadable, not corrupt.
  const std::uint16_t readError = support::LastDosError;
  walk.state.innerStatus = pumped.nextStatus;
  // The library's verdict, with what only arcv knows: its output's errors and a missing volume.
  archive::MemberOutcome outcome;
  outcome.produced = pumped.produced;
  outcome.crc = context.crc;
  outcome.outputError = walk.output.error != 0 ? OutputErrorStatus : 0;
  outcome.volumeMissing = pumped.nextStatus == archive::ErrDiskAccess;
  const Status judged = archive::JudgeMember(record, outcome);
  if (judged == archive::ErrCorrupted && pumped.nextStatus == 0 && readError != 0) return readError;
  return judged;
}

bool ReadMemberAhead(WalkContext& walk, ArchiveHandle& handle, std::uint64_t limit, std::uint64_t unpackedLimit,
                     std::vector<MemberBlock>& blocks, BlockHeader& last) {
  std::vector<std::pair<std::uint32_t, BlockHeader>> records;
  std::vector<MemberBlock> read;
  std::uint64_t total = 0;
  std::uint32_t offset = handle.currentBlock;
  for (;;) {
    BlockHeader record;
    if (archive::ReadBlockAt(handle, offset, record) != 0) return false;  // the end of the volume, say
    total += record.packedSize;
    if (total > limit || record.unpackedSize > unpackedLimit) return false;
    MemberBlock block;
    block.method = archive::MethodOf(record.flags);
    block.packed.resize(record.packedSize);
    for (std::size_t at = 0; at < block.packed.size();) {
      const auto chunk = static_cast<std::uint16_t>(std::min<std::size_t>(HeldPiece, block.packed.size() - at));
      if (support::FileRead(handle.file, block.packed.data() + at, chunk) != chunk) return false;
      at += chunk;
    }
    read.push_back(std::move(block));
    records.emplace_back(offset, record);
    if (archive::EndsHere(record.flags)) break;
    offset += record.headerSize + record.packedSize;  // below 2^31 after ReadBlockAt
  }
  for (const auto& [at, record] : records) {
    handle.currentBlock = at;
    CountBlock(walk, handle, record);
  }
  blocks = std::move(read);
  last = records.back().second;
  walk.state.memberRead = true;
  walk.state.memberLast = last;
  return true;
}

std::uint16_t RunDecodedMember(WalkContext& walk, const BlockHeader& last, const DecodedMember& decoded) {
  std::size_t written = 0;
  while (written < decoded.output.size()) {
    const auto chunk = static_cast<std::uint16_t>(std::min<std::size_t>(HeldPiece, decoded.output.size() - written));
    if (Interrupted() || !WriteToOutput(walk, decoded.output.data() + written, chunk)) break;
    written += chunk;
  }
  archive::MemberOutcome outcome;
  outcome.produced = written == decoded.output.size() ? decoded.produced : static_cast<std::int64_t>(written);
  outcome.crc = decoded.crc;
  outcome.outputError = walk.output.error != 0 ? OutputErrorStatus : 0;
  return archive::JudgeMember(last, outcome);
}

void WalkArchive(WalkContext& walk, const std::string& dosPath) {
  ArchiveRecord& record = *walk.config.archive;
  const Options& options = walk.config.session->options;
  ArchiveHandle* handle = nullptr;
  Status status = archive::OpenArchive(dosPath.c_str(), handle, true, record.offset);
  if (status != 0) {
    record.status = status;
    return;
  }
  walk.state.handle = handle;
  walk.state.volumeFile = record.file;
  record.opened = true;
  record.volume = handle->header.volumeNumber;
  record.position = handle->header.flags & archive::PositionMask;
  BlockHeader block;
  std::uint16_t endingMemberError = 0;
  status = archive::FirstBlock(*handle, block);
  while (status == 0 && !Interrupted()) {
    MemberRecord member = Describe(options, block);
    bool selected = Selected(options, block.name.data());
    walk.state.member = &member;
    walk.state.innerStatus = 0;
    walk.state.memberRead = false;
    if (selected && walk.callbacks.action != nullptr) walk.callbacks.action(walk, *handle, block, member);
    // Block by block, the walk goes on from wherever the member's run stopped, as the library's
    // pattern extraction does; else from the member's last block (read already when the member
    // was read ahead).
    if (walk.config.blockByBlock) status = archive::NextBlock(*handle, block, OnWalkProgress, &walk);
    else if (walk.state.memberRead) block = walk.state.memberLast;
    else if (walk.state.innerStatus == 0) status = FinishMember(walk, *handle, block);
    else status = walk.state.innerStatus;
    if (status != 0 && selected && member.state == MemberState::Failed) endingMemberError = member.errorCode;
    walk.state.member = nullptr;
    if (selected) {
      record.members.push_back(std::move(member));
      TellFinalMembers(walk);
    }
    if (status != 0 || Interrupted()) break;
    if (!walk.config.blockByBlock) status = archive::NextBlock(*handle, block, OnWalkProgress, &walk);
  }
  if (walk.callbacks.settle != nullptr) walk.callbacks.settle(walk);
  // A declined volume leaves the handle without a file; what fails after it is the missing volume.
  if (status != 0 && status != archive::ErrEndOfArchive && walk.state.volumeDeclined) status = archive::ErrDiskAccess;
  NoteBrokenMember(record, *handle, block, status);
  if (status == archive::ErrEndOfArchive) status = NoteFollowingArchive(walk, *handle);
  record.status = status;
  record.endReported = status != 0 && endingMemberError == status;
  if (!walk.state.volumeDeclined) record.lastVolume = handle->header.volumeNumber;
  if (status == archive::ErrDiskAccess && !walk.state.volumeDeclined && !walk.config.silent) {
    std::uint16_t found = handle->header.volumeNumber;
    ReportNote(walk.config.session->console, record.file,
               "the file given for volume " + std::to_string(walk.state.wantedVolume) +
                   (found == 0 ? " is not a volume of an archive" : " is volume " + std::to_string(found)));
  }
  walk.state.handle = nullptr;
  archive::CloseArchive(handle);
}

}  // namespace arcv
