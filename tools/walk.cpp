// tools/walk: the block walk of one archive, volume answers, and the shared member run.
#include "tools/walk.h"

#include <cstring>
#include <filesystem>

#include "archive/crc.h"
#include "archive/extract.h"
#include "archive/matching.h"
#include "decompress/decoder.h"
#include "decompress/pump.h"
#include "support/messages.h"
#include "tools/drives.h"
#include "tools/inputs.h"
#include "tools/names.h"

namespace tools {
namespace {

using archive::ArchiveHandle;
using archive::BlockHeader;
using archive::Status;

// Counts a block of the member being walked once, however many chunks of it are reported.
void CountBlock(WalkContext& walk, const ArchiveHandle& handle, const BlockHeader& block) {
  // Moving on to the next member also reports blocks, at a time when no member is set; those are
  // not counted.
  if (walk.member == nullptr) return;
  // The volume number fills the high 32 bits and the block position the low ones, so equal
  // positions in two volumes stay apart: volume 2, position 64 gives 0x200000040.
  std::uint64_t key = (static_cast<std::uint64_t>(handle.header.volumeNumber) << 32) | handle.currentBlock;
  if (key == walk.lastBlockKey) return;
  walk.lastBlockKey = key;
  MemberRecord& member = *walk.member;
  member.blocks += 1;
  // Packed sizes add up, so blocks of 100, 100 and 40 give 240. Size and CRC are overwritten
  // instead, leaving the last block's values, the ones RunMember checks the whole member against.
  member.packedSize += block.packedSize;
  member.size = block.unpackedSize;
  member.crc = block.crc;
}

// Fills in only what the first block settles. Block count, sizes and CRC are left to CountBlock as
// the walk goes through the member.
MemberRecord Describe(const Options& options, const BlockHeader& block) {
  MemberRecord member;
  member.name = block.name.data();
  member.path = SafeRelativePath(member.name, {options.junkPaths, options.lowerCase});
  member.method = archive::MethodOf(block.flags);
  member.attributes = static_cast<std::uint8_t>(block.attributes & 0xFF);
  member.timeStamp = block.timeStamp;
  return member;
}

bool CopyVolumePath(WalkContext& walk, const std::string& hostPath, char* buffer) {
  std::string dosPath;
  std::string error;
  std::error_code missing;
  // The error_code overload reports a missing path through the returned status instead of
  // throwing. The buffer is written only when the path passes these checks and converts to a DOS
  // path.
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
  // Refusing volume 3 records 2 as the last volume. WalkArchive leaves this value alone when
  // volumeDeclined is set.
  walk.archive->lastVolume = static_cast<std::uint16_t>(wanted - 1);
  return false;
}

// Answers a volume change: the next --volume path, else (on a terminal) the path typed in.
bool AnswerVolume(WalkContext& walk, char* pathBuffer, std::uint16_t wanted) {
  Session& session = *walk.session;
  walk.wantedVolume = wanted;
  if (*walk.volumeCursor < session.options.volumes.size()) {
    // The cursor is reached through a pointer, so the position outlives this call. A path is used
    // up even if it turns out to be unusable, and that declines the volume rather than falling
    // back to a question.
    const std::string& next = session.options.volumes[(*walk.volumeCursor)++];
    if (!CopyVolumePath(walk, next, pathBuffer)) return Decline(walk, wanted);
    walk.volumeChanged = true;
    return true;
  }
  // The name `arcv create` gives that volume, offered when such a file is there.
  std::string suggested = VolumeFileName(walk.archive->file, wanted);
  std::error_code missing;
  // Clearing the suggestion also changes what an empty answer means: with one on offer it accepts
  // the file, without one it gives up.
  if (!std::filesystem::is_regular_file(suggested, missing)) suggested.clear();
  std::string question = "arcv: " + EscapeHostText(walk.archive->file) + ": volume " + std::to_string(wanted) +
                         " is needed; its path" +
                         (suggested.empty() ? std::string(" (empty to give up): ")
                                            : " [" + EscapeHostText(suggested) + "] (- to give up): ");
  // An unusable path asks again; no answer, "-" or an empty line without a suggestion ends the
  // loop. If asking is not allowed, the body never runs and the note below is given instead.
  while (walk.mayAsk && !Interrupted()) {
    std::optional<std::string> answer = AskLine(session.console, question);
    if (answer && answer->empty() && !suggested.empty()) answer = suggested;
    if (!answer || answer->empty() || *answer == "-") break;
    if (CopyVolumePath(walk, *answer, pathBuffer)) {
      walk.volumeChanged = true;
      return true;
    }
  }
  if (!walk.silent) {
    ReportNote(session.console, walk.archive->file,
               "volume " + std::to_string(wanted) + " is needed; give it with --volume PATH");
  }
  return Decline(walk, wanted);
}

bool WriteToSink(WalkContext& walk, const void* buffer, std::uint16_t count) {
  if (walk.sink == support::NoFile || count == 0) return true;
  std::int32_t written = support::FileWrite(walk.sink, buffer, count);
  if (written == count) return true;
  // A negative result is a DOS error with its own code. A short count, such as 300 of 512 bytes,
  // is taken as a full disk.
  walk.sinkError = written < 0 ? support::LastDosError : DiskFullCode;
  walk.sinkErrorText = written < 0 ? support::MessageText(walk.sinkError) : DiskFullText;
  return false;
}

// Walks on to the member's last block, counting the blocks on the way.
Status FinishMember(WalkContext& walk, ArchiveHandle& handle, BlockHeader& block) {
  // Read afresh from the handle's position, because the member action may have moved on since the
  // caller's header was read. Blocks it already counted are skipped by CountBlock's key. The
  // caller's header ends up as the member's last block, from which the walk continues.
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
  // After a volume change the handle is on another file, where a position would not fit the
  // offsets of the archive being walked.
  if (walk.volumeChanged || handle.file == support::NoFile) return 0;
  if (support::FileSeek(handle.file, static_cast<std::int32_t>(handle.currentBlock), support::SeekFromStart) < 0) return 0;
  char magic[4] = {};
  // A short read is the plain end of the file. Returning 0 here turns the walk's end-of-archive
  // status into success.
  if (support::FileRead(handle.file, magic, sizeof magic) != 4 || std::memcmp(magic, "ARCV", 4) != 0) return 0;
  if (handle.currentBlock <= walk.archive->offset) return archive::ErrCorrupted;
  walk.archive->nextFollows = true;
  walk.archive->nextOffset = handle.currentBlock;
  return 0;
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
    // Names are compared as bytes, so a typed "é" (C3 A9 in UTF-8) has to become E9 first. A
    // pattern that can't be converted is tried as it stands.
    if (!Utf8ToCp1252(pattern, bytes)) bytes = pattern;
    if (archive::NameMatches(storedName, bytes.c_str())) return true;
  }
  return false;
}

// Returning false tells the library to stop. The user data must be the WalkContext, as it is cast
// without a check.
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
      // For this event the count carries the number of the wanted volume, and the buffer receives
      // the path of its file.
      return !Interrupted() && AnswerVolume(walk, static_cast<char*>(buffer), count);
  }
  return false;
}

std::uint16_t RunMember(WalkContext& walk, ArchiveHandle& handle) {
  BlockHeader record;
  Status status = archive::ReadBlockAt(handle, handle.currentBlock, record);
  if (status != 0) return status;
  // Made once per member, outside the loop, so the CRC runs on across all its blocks.
  archive::ExtractContext context{handle, archive::CrcStart, record, OnWalkProgress, &walk};
  std::int64_t produced = 0;
  // An empty member skips the pumps and is still checked below, with a produced count of 0. A size
  // that turns negative as a signed number skips them too, and then fails the count check.
  if (static_cast<std::int32_t>(record.unpackedSize) > 0) {
    // Reset once per member and not per block, so decoder state carries over from one block to the
    // next.
    decompress::ResetDecoder();
    for (;;) {
      std::int32_t result = 0;
      auto packedSize = static_cast<std::int32_t>(record.packedSize);
      switch (archive::MethodOf(record.flags)) {
        case archive::StorageMethod::Compressed:
          result = decompress::PumpCompressed(handle.file, decompress::NoOutput, packedSize,
                                              archive::RelayProgress, &context);
          break;
        case archive::StorageMethod::Stored:
          result = decompress::PumpStored(handle.file, decompress::NoOutput, packedSize,
                                          archive::RelayProgress, &context);
          break;
        case archive::StorageMethod::None: break;
      }
      // No status is set here; the checks after the loop work out the cause from the sink error,
      // the inner status or the short count.
      if (result == -1) break;
      produced += result;
      if (archive::EndsHere(record.flags)) break;
      // A failed read may leave its record cleared; the member is judged on its last real block.
      BlockHeader following;
      Status next = archive::NextBlock(handle, following, OnWalkProgress, &walk);
      if (next != 0) {
        // Also tells WalkArchive that the walk broke off inside this member, so it doesn't try to
        // finish it.
        walk.innerStatus = next;
        break;
      }
      record = following;
      CountBlock(walk, handle, record);
    }
  }
  // The order matters: an unknown method, a failed write or a missing volume can each leave the
  // count short, and would be called corruption if the size were compared first.
  if (archive::MethodOf(record.flags) == archive::StorageMethod::None) return archive::ErrStorageMethod;
  if (walk.sinkError != 0) return OutputErrorStatus;
  if (walk.innerStatus == archive::ErrDiskAccess) return archive::ErrDiskAccess;
  // The last block's size covers the whole member: blocks producing 1000 and 500 bytes need 1500
  // there.
  if (produced != record.unpackedSize) return archive::ErrCorrupted;
  if (context.crc != record.crc) return archive::ErrChecksum;
  return 0;
}

void WalkArchive(WalkContext& walk, const std::string& dosPath) {
  ArchiveRecord& record = *walk.archive;
  const Options& options = walk.session->options;
  ArchiveHandle* handle = nullptr;
  // The record's offset says where in the file this archive starts, so it must be set before the
  // call. A failed open returns with the record's opened flag untouched.
  Status status = archive::OpenArchive(dosPath.c_str(), handle, true, record.offset);
  if (status != 0) {
    record.status = status;
    return;
  }
  walk.handle = handle;
  record.opened = true;
  record.volume = handle->header.volumeNumber;
  record.position = handle->header.flags & archive::PositionMask;
  BlockHeader block;
  std::uint16_t endingMemberError = 0;
  status = archive::FirstBlock(*handle, block);
  while (status == 0 && !Interrupted()) {
    MemberRecord member = Describe(options, block);
    bool selected = Selected(options, block.name.data());
    // Points at a local, so it is cleared below before the record is moved into the list.
    walk.member = &member;
    walk.innerStatus = 0;
    if (selected && walk.action != nullptr) walk.action(walk, *handle, block, member);
    // Reading on after an inner failure would start from a block that could not be reached, so
    // that failure becomes the walk's own status.
    if (walk.innerStatus == 0) status = FinishMember(walk, *handle, block);
    else status = walk.innerStatus;
    if (status != 0 && selected && member.state == MemberState::Failed) endingMemberError = member.errorCode;
    walk.member = nullptr;
    // Added before the status is looked at, so a member cut short by an error or interrupt still
    // appears in the record.
    if (selected) record.members.push_back(std::move(member));
    if (status != 0 || Interrupted()) break;
    status = archive::NextBlock(*handle, block, OnWalkProgress, &walk);
  }
  // A declined volume leaves the handle without a file; what fails after it is the missing volume.
  if (status != 0 && status != archive::ErrEndOfArchive && walk.volumeDeclined) status = archive::ErrDiskAccess;
  // Must come before the handle is closed, as it reads the next bytes from the same file.
  if (status == archive::ErrEndOfArchive) status = NoteFollowingArchive(walk, *handle);
  record.status = status;
  // True when the error that ended the walk is the one the last selected member already failed
  // with, for example a missing volume in the middle of it.
  record.endReported = status != 0 && endingMemberError == status;
  if (!walk.volumeDeclined) record.lastVolume = handle->header.volumeNumber;
  if (status == archive::ErrDiskAccess && !walk.volumeDeclined && !walk.silent) {
    // The header's volume number shows what the supplied file was: if 3 was wanted and the header
    // says 2, the note reads "the file given for volume 3 is volume 2". Zero is taken as no volume
    // at all.
    std::uint16_t found = handle->header.volumeNumber;
    ReportNote(walk.session->console, record.file,
               "the file given for volume " + std::to_string(walk.wantedVolume) +
                   (found == 0 ? " is not a volume of an archive" : " is volume " + std::to_string(found)));
  }
  // Cleared before closing, so the context never holds a closed handle; OnWalkProgress tests this
  // pointer before using it.
  walk.handle = nullptr;
  archive::CloseArchive(handle);
}

}  // namespace tools
