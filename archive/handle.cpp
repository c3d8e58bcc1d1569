// archive/handle.cpp: opening an archive, reading its headers, walking its blocks and volumes.
#include "archive/handle.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/pe_image.h"

namespace archive {

namespace {

constexpr std::uint64_t SignedLimit = 0x80000000u;  // sizes and positions stay below 2^31
constexpr support::Status SeekError = 25;           // DOS: a position the file services cannot take
constexpr support::Status OpenFailed = 5;
constexpr support::Status NoMemory = 8;
// Goes into LastDosError when a path is too long, while the caller gets OpenFailed.
constexpr support::Status PathNotFound = 3;

// Copies path into the handle with 'A'..'Z' lowered. False when it has more than 255 characters:
// a cut path would name another file.
bool StoreLowerCasePath(std::array<char, 256>& dest, const char* path) {
  const std::size_t length = std::strlen(path);
  // The terminator needs a slot too, so 255 characters pass and 256 are refused, with dest left
  // untouched.
  if (length >= dest.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = path[i];
    dest[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  dest[length] = '\0';
  return true;
}

void CloseVolumeFile(ArchiveHandle& handle) {
  if (handle.file != support::NoFile) handle.io->close(handle.io->context, handle.file);
  handle.file = support::NoFile;
}

std::int32_t Seek(ArchiveHandle& handle, std::int32_t offset, std::uint8_t origin) {
  return handle.io->seek(handle.io->context, handle.file, offset, origin);
}

// A cleared handle keeps its volume io.
void ClearHandle(ArchiveHandle& handle) {
  const VolumeIo* io = handle.io;
  handle = ArchiveHandle{};
  handle.io = io;
}

// Reads into `into` from offset of the open file, whole.
bool ReadFileBytes(const ArchiveHandle& handle, std::uint64_t offset, std::span<std::uint8_t> into) {
  const VolumeIo& io = *handle.io;
  if (offset >= SignedLimit ||
      io.seek(io.context, handle.file, static_cast<std::int32_t>(offset), 0) != static_cast<std::int32_t>(offset)) {
    return false;
  }
  for (std::size_t done = 0; done < into.size();) {
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(into.size() - done, 0x8000));
    if (io.read(io.context, handle.file, into.data() + done, count) != count) return false;
    done += count;
  }
  return true;
}

// Where the certificate table of a signed program starts, when the archive lies before it; 0
// for any other file. A failed read counts as unsigned and leaves no error behind.
std::uint32_t SignatureStart(const ArchiveHandle& handle, std::uint32_t startOffset) {
  const std::int32_t fileSize = handle.io->seek(handle.io->context, handle.file, 0, 2);
  CertificateTable table;
  const bool found = fileSize > 0 && FindCertificateTable(
                                         [&handle](std::uint64_t offset, std::span<std::uint8_t> into) {
                                           return ReadFileBytes(handle, offset, into);
                                         },
                                         static_cast<std::uint32_t>(fileSize), table);
  handle.io->setError(handle.io->context, 0);
  return found && table.offset > startOffset ? table.offset : 0;
}

// True when the bytes from offset to the certificate table are the zeros that align it.
bool IsTablePadding(const ArchiveHandle& handle, std::uint32_t offset) {
  if (handle.signatureAt == 0 || offset >= handle.signatureAt || handle.signatureAt % CertificateAlignment != 0 ||
      handle.signatureAt - offset >= CertificateAlignment) {
    return false;
  }
  std::array<std::uint8_t, CertificateAlignment> bytes{};
  const auto count = handle.signatureAt - offset;
  if (!ReadFileBytes(handle, offset, std::span(bytes).first(count))) return false;
  return std::all_of(bytes.begin(), bytes.begin() + count, [](std::uint8_t byte) { return byte == 0; });
}

// The opening steps shared by OpenArchive and ChangeVolume.
Status OpenVolume(ArchiveHandle& handle, const char* path, bool readOnly, std::uint32_t startOffset) {
  handle.readOnly = readOnly;
  if (!StoreLowerCasePath(handle.path, path)) {
    handle.path[0] = '\0';
    handle.io->setError(handle.io->context, PathNotFound);
    return OpenFailed;
  }
  handle.file = handle.io->open(handle.io->context, handle.path.data(), readOnly ? OpenReadOnly : OpenReadWrite);
  if (handle.file == support::NoFile) return OpenFailed;
  if (startOffset >= SignedLimit ||
      Seek(handle, static_cast<std::int32_t>(startOffset), 0) != static_cast<std::int32_t>(startOffset)) {
    CloseVolumeFile(handle);
    return ErrCorrupted;
  }
  const Status status = ReadArchiveHeader(*handle.io, handle.file, handle.header);
  if (status != 0) {
    CloseVolumeFile(handle);
    return status;
  }
  // An archive at 0 has no program in front of it, so no certificate table to stop at.
  if (startOffset != 0) handle.signatureAt = SignatureStart(handle, startOffset);
  handle.startOffset = startOffset;
  handle.currentBlock = startOffset + handle.header.headerSize;
  return 0;
}

// Reads count bytes; false (and the DOS code kept in firstError) on a failed read. A short read
// is no failure: the missing bytes stay zero.
bool ReadInto(const VolumeIo& io, support::FileHandle file, std::uint8_t* buffer, std::uint16_t count,
              Status& firstError) {
  const std::int32_t got = io.read(io.context, file, buffer, count);
  const std::uint16_t error = io.error(io.context);
  if (got >= 0 && error == 0) return true;
  if (firstError == 0) firstError = error != 0 ? error : ErrCorrupted;
  return false;
}

}  // namespace

Status ReadArchiveHeader(const VolumeIo& io, support::FileHandle file, ArchiveHeader& header) {
  header = ArchiveHeader{};
  std::array<std::uint8_t, ArchiveHeaderSize> bytes{};
  Status readError = 0;
  (void)ReadInto(io, file, bytes.data(), bytes.size(), readError);
  header = DecodeArchiveHeader(bytes);
  if (readError != 0) return readError;
  return CheckArchiveHeader(header);
}

Status ReadBlockHeader(const VolumeIo& io, support::FileHandle file, BlockHeader& record) {
  record = BlockHeader{};
  std::array<std::uint8_t, BlockFixedSize> fixed{};
  std::array<std::uint8_t, 1> nameLength{};
  std::array<std::uint8_t, NameCapacity - 1> name{};
  std::array<std::uint8_t, BlockTailSize> tail{};
  Status readError = 0;
  (void)ReadInto(io, file, fixed.data(), fixed.size(), readError);
  (void)ReadInto(io, file, nameLength.data(), nameLength.size(), readError);
  (void)ReadInto(io, file, name.data(), nameLength[0], readError);
  (void)ReadInto(io, file, tail.data(), tail.size(), readError);
  DecodeBlockFixed(fixed, record);
  DecodeBlockName(std::span<const std::uint8_t>(name.data(), nameLength[0]), record);
  DecodeBlockTail(tail, record);
  if (readError != 0) return readError;
  return CheckBlockHeader(record);
}

Status OpenArchive(const VolumeIo& io, const char* path, ArchiveHandle*& out, bool readOnly,
                   std::uint32_t startOffset) {
  out = nullptr;
  auto* handle = new (std::nothrow) ArchiveHandle;
  if (handle == nullptr) return NoMemory;
  handle->io = &io;
  const Status status = OpenVolume(*handle, path, readOnly, startOffset);
  if (status != 0) {
    delete handle;
    return status;
  }
  out = handle;
  return 0;
}

void CloseArchive(ArchiveHandle* handle) {
  if (handle == nullptr) return;
  CloseVolumeFile(*handle);
  ClearHandle(*handle);
  delete handle;
}

namespace {

// The size of the volume's file as far as an archive can reach: the file's size, or SignedLimit
// for a file longer than any position an archive can name (its end lies past what a 32-bit seek
// answers: a seek error, while a seek within that reach still succeeds). -1 when the end
// cannot be found otherwise (no file, a failing disk).
std::int64_t ReachableSize(ArchiveHandle& handle) {
  const std::int32_t end = Seek(handle, 0, 2);
  if (end >= 0) return end;
  if (handle.io->error(handle.io->context) != SeekError) return -1;
  constexpr auto Last = static_cast<std::int32_t>(SignedLimit - 1);
  return Seek(handle, Last, 0) == Last ? static_cast<std::int64_t>(SignedLimit) : -1;
}

}  // namespace

Status ReadBlockAt(ArchiveHandle& handle, std::uint32_t offset, BlockHeader& record) {
  record = BlockHeader{};
  std::int64_t fileSize = ReachableSize(handle);
  if (fileSize < 0) return ErrCorrupted;
  if (handle.signatureAt != 0 && handle.signatureAt <= fileSize) fileSize = handle.signatureAt;
  if (offset == fileSize || IsTablePadding(handle, offset)) return ErrEndOfArchive;
  if (offset >= SignedLimit ||
      Seek(handle, static_cast<std::int32_t>(offset), 0) != static_cast<std::int32_t>(offset)) {
    return ErrCorrupted;
  }
  const Status status = ReadBlockHeader(*handle.io, handle.file, record);
  if (status == ErrBlockHeader && IsArchiveMagic(record.magic)) return ErrEndOfArchive;
  if (status != 0) return status;
  // The walk must move forward and every size must stay a positive signed 32-bit count.
  const std::uint64_t end = std::uint64_t{offset} + record.headerSize + record.packedSize;
  if (record.packedSize >= SignedLimit || end >= SignedLimit) return ErrCorrupted;
  if (end > static_cast<std::uint64_t>(fileSize)) return ErrCorrupted;
  if (end <= offset) return ErrCorrupted;
  return 0;
}

Status FirstBlock(ArchiveHandle& handle, BlockHeader& record) {
  // Means the first block of the volume now open: after a volume change, startOffset and header
  // describe that volume.
  handle.currentBlock = handle.startOffset + handle.header.headerSize;
  return ReadBlockAt(handle, handle.currentBlock, record);
}

Status NextBlock(ArchiveHandle& handle, BlockHeader& record, ProgressCallback callback, void* userData) {
  // The handle keeps only the block's offset, so its header is read again for the sizes.
  // ReadBlockAt seeks by itself, so it does not matter where a pump left the file.
  Status status = ReadBlockAt(handle, handle.currentBlock, record);
  if (status != 0) return status;
  handle.currentBlock += record.headerSize + record.packedSize;  // below 2^31 after ReadBlockAt
  status = ReadBlockAt(handle, handle.currentBlock, record);
  // Success and real errors both return here with currentBlock already moved on; only the end of
  // this volume leads to a volume change.
  if (status != ErrEndOfArchive) return status;
  status = ChangeVolume(handle, callback, userData);
  if (status != 0) return status;
  // OpenVolume has set currentBlock to the new volume's first block.
  return ReadBlockAt(handle, handle.currentBlock, record);
}

Status ChangeVolume(ArchiveHandle& handle, ProgressCallback callback, void* userData) {
  if (EndsHere(handle.header.flags)) return ErrEndOfArchive;
  std::array<char, 256> path = handle.path;
  const bool readOnly = handle.readOnly;
  const auto wanted = static_cast<std::uint16_t>(handle.header.volumeNumber + 1);
  CloseVolumeFile(handle);
  ClearHandle(handle);
  if (callback == nullptr || !callback(nullptr, ProgressEvent::NextVolume, path.data(), wanted, userData)) {
    return ErrDiskAccess;
  }
  path.back() = '\0';  // the callback may have written up to the end of the buffer
  const Status status = OpenVolume(handle, path.data(), readOnly, 0);
  if (handle.header.volumeNumber != wanted) return ErrDiskAccess;
  return status;
}

Status FollowingArchive(ArchiveHandle& handle, std::uint32_t archiveStart, std::uint32_t& next) {
  if (handle.file == support::NoFile) return 0;
  if (handle.currentBlock >= SignedLimit || Seek(handle, static_cast<std::int32_t>(handle.currentBlock), 0) < 0) {
    return 0;
  }
  std::array<std::uint8_t, 4> magic{};
  if (handle.io->read(handle.io->context, handle.file, magic.data(), magic.size()) != 4 || magic != ArchiveMagicBytes) {
    return 0;
  }
  if (handle.currentBlock <= archiveStart) return ErrCorrupted;
  next = handle.currentBlock;
  return 0;
}

}  // namespace archive
