// arcv/reading/archive_walk: the block walk of one archive, volume answers, and the shared member run.
#include "arcv/reading/archive_walk.h"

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
#include "decompress/pump.h"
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
  if (walk.member == nullptr) return;
  std::uint64_t key = (static_cast<std::uint64_t>(handle.header.volumeNumber) << 32) | handle.currentBlock;
  if (key == walk.lastBlockKey) return;
  walk.lastBlockKey = key;
  MemberRecord& member = *walk.member;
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
  std::filesystem::file_status found = std::filesystem::status(hostPath, missing);
  if (std::filesystem::is_directory(found)) error = "a folder, not a volume";
  else if (!std::filesystem::exists(found)) error = "File not found";
  if (!error.empty() || !DosPathOfFile(walk.session->drives, hostPath, dosPath, error)) {
    if (!walk.silent) ReportWarning(walk.session->console, hostPath, {}, error);
    return false;
  }
  std::memcpy(buffer, dosPath.c_str(), dosPath.size() + 1);
  return true;
}

// The volume request goes unanswered: the walk ends in the volume before it.
bool Decline(WalkContext& walk, std::uint16_t wanted) {
  walk.volumeDeclined = true;
  walk.archive->lastVolume = static_cast<std::uint16_t>(wanted - 1);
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
  std::FILE* file = std::fopen(path.c_str(), "rb");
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
  const fs::path folder = fs::path(walk.volumeFile).parent_path();
  const std::string name = VolumeFileName(fs::path(walk.archive->file).filename().string(), wanted);
  std::error_code error;
  // Only a regular file is opened: opening a named pipe would wait for a writer.
  if (fs::is_regular_file(folder / name, error) && HoldsVolume(folder / name, wanted)) return (folder / name).string();
  std::vector<fs::path> candidates;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
       it.increment(error)) {
    if (SameNameCaseBlind(it->path().filename().string(), name)) candidates.push_back(it->path());
  }
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate, error) && HoldsVolume(candidate, wanted)) {
      return (folder / candidate.filename()).string();
    }
  }
  return {};
}

bool TakeVolume(WalkContext& walk, const std::string& hostPath, char* pathBuffer) {
  if (!CopyVolumePath(walk, hostPath, pathBuffer)) return false;
  walk.volumeChanged = true;
  walk.volumeFile = hostPath;
  return true;
}

// Answers a volume change: the next --volume path; else, off a terminal, the file of arcv's
// naming beside the last volume (unless --no-volume-search); else (on a terminal) the path
// typed in, that file offered.
bool AnswerVolume(WalkContext& walk, char* pathBuffer, std::uint16_t wanted) {
  Session& session = *walk.session;
  walk.wantedVolume = wanted;
  if (walk.settle != nullptr) walk.settle(walk);
  if (*walk.volumeCursor < session.options.volumes.size()) {
    const std::string& next = session.options.volumes[(*walk.volumeCursor)++];
    return TakeVolume(walk, next, pathBuffer) || Decline(walk, wanted);
  }
  std::string suggested = session.options.volumeSearch ? FindVolumeBeside(walk, wanted) : std::string();
  bool asking = walk.mayAsk && session.console.interactive;
  if (!asking && !suggested.empty() && TakeVolume(walk, suggested, pathBuffer)) {
    if (!walk.silent) {
      ReportNote(session.console, walk.archive->file,
                 "volume " + std::to_string(wanted) + " is " + EscapeHostText(suggested) + " (found beside volume " +
                     std::to_string(wanted - 1) + ")");
    }
    return true;
  }
  std::string question = "arcv: " + EscapeHostText(walk.archive->file) + ": volume " + std::to_string(wanted) +
                         " is needed; its path" +
                         (suggested.empty() ? std::string(" (empty to give up): ")
                                            : " [" + EscapeHostText(suggested) + "] (- to give up): ");
  while (walk.mayAsk && !Interrupted()) {
    std::optional<std::string> answer = AskLine(session.console, question);
    if (answer && answer->empty() && !suggested.empty()) answer = suggested;
    if (!answer || answer->empty() || *answer == "-") break;
    if (TakeVolume(walk, *answer, pathBuffer)) return true;
  }
  if (!walk.silent) {
    ReportNote(session.console, walk.archive->file,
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

bool WriteToSink(WalkContext& walk, const void* buffer, std::uint16_t count) {
  if (walk.sinkIsStdout && count != 0) {
    int error = WriteAllToStdout(buffer, count);
    if (error == 0) return true;
    // The first failed write ends the run: the members after it would only fail the same way.
    NoteStdoutFailure(error);
    const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
    walk.sinkError = full ? DiskFullCode : WriteFault;
    walk.sinkErrorText = std::string("standard output: ") + (full ? DiskFullText : std::strerror(error));
    return false;
  }
  if (walk.sink == support::NoFile || count == 0) return true;
  std::int32_t written = support::FileWrite(walk.sink, buffer, count);
  if (written == count) return true;
  walk.sinkError = written < 0 ? support::LastDosError : DiskFullCode;
  walk.sinkErrorText = written < 0 ? support::MessageText(walk.sinkError) : DiskFullText;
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

// Another archive starts where the walk ended: at its "ARCV", in the same file. An "ARCV" at or
// before this archive's own start is this archive's header read again (a header size below the
// header's own length): the archive is corrupt (903), and taking it as the next one would walk
// the same bytes forever.
Status NoteFollowingArchive(WalkContext& walk, ArchiveHandle& handle) {
  if (walk.volumeChanged || handle.file == support::NoFile) return 0;
  if (support::FileSeek(handle.file, static_cast<std::int32_t>(handle.currentBlock), support::SeekFromStart) < 0)
    return 0;
  char magic[4] = {};
  if (support::FileRead(handle.file, magic, sizeof magic) != 4 || std::memcmp(magic, "ARCV", 4) != 0) return 0;
  if (handle.currentBlock <= walk.archive->offset) return archive::ErrCorrupted;
  walk.archive->nextFollows = true;
  walk.archive->nextOffset = handle.currentBlock;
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

bool Selected(const Options& options, const char* storedName) {
  if (options.patterns.empty()) return true;
  for (const std::string& pattern : options.patterns) {
    std::string bytes;
    if (!Utf8ToCp1252(pattern, bytes)) bytes = pattern;
    if (archive::NameMatches(storedName, bytes.c_str())) return true;
  }
  return false;
}

bool OnWalkProgress(const BlockHeader* block, archive::ProgressEvent event, void* buffer, std::uint16_t count,
                    void* userData) {
  auto& walk = *static_cast<WalkContext*>(userData);
  switch (event) {
    case archive::ProgressEvent::BeginMember:
    case archive::ProgressEvent::EndMember: return true;
    case archive::ProgressEvent::DataRead:
      if (block != nullptr && walk.handle != nullptr) CountBlock(walk, *walk.handle, *block);
      return !Interrupted();
    case archive::ProgressEvent::DataWritten:
      if (Interrupted() || !WriteToSink(walk, buffer, count)) return false;
      ProgressAdvance(walk.session->console, count);
      return true;
    case archive::ProgressEvent::NextVolume:
      if (block != nullptr) {  // a stored block's short write: the output disk is full
        walk.sinkError = DiskFullCode;
        walk.sinkErrorText = DiskFullText;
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
  const archive::PumpedMember pumped = archive::PumpMemberBlocks(handle, decompress::NoOutput, context);
  walk.innerStatus = pumped.nextStatus;
  // The library's verdict, with what only arcv knows: its sink's errors and a missing volume.
  archive::MemberOutcome outcome;
  outcome.produced = pumped.produced;
  outcome.crc = context.crc;
  outcome.outputError = walk.sinkError != 0 ? OutputErrorStatus : 0;
  outcome.volumeMissing = pumped.nextStatus == archive::ErrDiskAccess;
  return archive::JudgeMember(record, outcome);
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
  walk.memberRead = true;
  walk.memberLast = last;
  return true;
}

std::uint16_t RunDecodedMember(WalkContext& walk, const BlockHeader& last, const DecodedMember& decoded) {
  std::size_t written = 0;
  while (written < decoded.output.size()) {
    const auto chunk = static_cast<std::uint16_t>(std::min<std::size_t>(HeldPiece, decoded.output.size() - written));
    if (Interrupted() || !WriteToSink(walk, decoded.output.data() + written, chunk)) break;
    written += chunk;
  }
  archive::MemberOutcome outcome;
  outcome.produced = written == decoded.output.size() ? decoded.produced : static_cast<std::int64_t>(written);
  outcome.crc = decoded.crc;
  outcome.outputError = walk.sinkError != 0 ? OutputErrorStatus : 0;
  return archive::JudgeMember(last, outcome);
}

void WalkArchive(WalkContext& walk, const std::string& dosPath) {
  ArchiveRecord& record = *walk.archive;
  const Options& options = walk.session->options;
  ArchiveHandle* handle = nullptr;
  Status status = archive::OpenArchive(dosPath.c_str(), handle, true, record.offset);
  if (status != 0) {
    record.status = status;
    return;
  }
  walk.handle = handle;
  walk.volumeFile = record.file;
  record.opened = true;
  record.volume = handle->header.volumeNumber;
  record.position = handle->header.flags & archive::PositionMask;
  BlockHeader block;
  std::uint16_t endingMemberError = 0;
  status = archive::FirstBlock(*handle, block);
  while (status == 0 && !Interrupted()) {
    MemberRecord member = Describe(options, block);
    bool selected = Selected(options, block.name.data());
    walk.member = &member;
    walk.innerStatus = 0;
    walk.memberRead = false;
    if (selected && walk.action != nullptr) walk.action(walk, *handle, block, member);
    // Block by block, the walk goes on from wherever the member's run stopped, as the library's
    // pattern extraction does; else from the member's last block (read already when the member
    // was read ahead).
    if (walk.blockByBlock) status = archive::NextBlock(*handle, block, OnWalkProgress, &walk);
    else if (walk.memberRead) block = walk.memberLast;
    else if (walk.innerStatus == 0) status = FinishMember(walk, *handle, block);
    else status = walk.innerStatus;
    if (status != 0 && selected && member.state == MemberState::Failed) endingMemberError = member.errorCode;
    walk.member = nullptr;
    if (selected) record.members.push_back(std::move(member));
    if (status != 0 || Interrupted()) break;
    if (!walk.blockByBlock) status = archive::NextBlock(*handle, block, OnWalkProgress, &walk);
  }
  if (walk.settle != nullptr) walk.settle(walk);
  // A declined volume leaves the handle without a file; what fails after it is the missing volume.
  if (status != 0 && status != archive::ErrEndOfArchive && walk.volumeDeclined) status = archive::ErrDiskAccess;
  NoteBrokenMember(record, *handle, block, status);
  if (status == archive::ErrEndOfArchive) status = NoteFollowingArchive(walk, *handle);
  record.status = status;
  record.endReported = status != 0 && endingMemberError == status;
  if (!walk.volumeDeclined) record.lastVolume = handle->header.volumeNumber;
  if (status == archive::ErrDiskAccess && !walk.volumeDeclined && !walk.silent) {
    std::uint16_t found = handle->header.volumeNumber;
    ReportNote(walk.session->console, record.file,
               "the file given for volume " + std::to_string(walk.wantedVolume) +
                   (found == 0 ? " is not a volume of an archive" : " is volume " + std::to_string(found)));
  }
  walk.handle = nullptr;
  archive::CloseArchive(handle);
}

}  // namespace arcv
