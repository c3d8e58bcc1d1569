// archive/extract.cpp: member extraction and the relay between the pumps and the caller.
#include "archive/extract.h"

#include <cstring>

#include "archive/file_pumps.h"
#include "decompress/decoder.h"
#include "support/paths.h"

namespace archive {

namespace {

constexpr support::Status CreateFailed = 5;
constexpr std::uint32_t SignedLimit = 0x80000000u;
constexpr std::uint8_t SettableAttributes = 0x27;  // read-only, hidden, system, archive

static_assert(decompress::PumpDataRead == static_cast<std::uint16_t>(ProgressEvent::DataRead));
static_assert(decompress::PumpDataWritten == static_cast<std::uint16_t>(ProgressEvent::DataWritten));
static_assert(decompress::PumpNextVolume == static_cast<std::uint16_t>(ProgressEvent::NextVolume));

bool EventFromNumber(std::uint16_t number, ProgressEvent& event) {
  if (number > static_cast<std::uint16_t>(ProgressEvent::NextVolume)) return false;
  event = static_cast<ProgressEvent>(number);
  return true;
}

// Creates the output's missing directories. A directory part too long for CopyDirectoryPart is
// not cut into some other directory: nothing is made and the create that follows fails. Losing
// only the trailing backslash to the cut still names the same directory.
void PrepareDirectories(const char* outputName) {
  std::size_t directoryLength = support::NamePosition(outputName);
  if (directoryLength > 0 && outputName[directoryLength - 1] == '\\') --directoryLength;
  if (directoryLength > support::DirectoryPartLimit) return;
  support::PathBuffer directory{};
  (void)support::CopyDirectoryPart(directory, outputName);
  (void)support::MakeDirectoryChain(directory.data());
}

}  // namespace

bool RelayProgress(std::uint16_t eventNumber, void* buffer, std::uint16_t count, void* context) {
  auto& extract = *static_cast<ExtractContext*>(context);
  ProgressEvent event{};
  if (!EventFromNumber(eventNumber, event)) return false;
  if (event == ProgressEvent::DataRead) UpdateCrc32(extract.crc, buffer, count);
  if (event == ProgressEvent::DataWritten) {
    extract.produced += count;
    if (extract.produced > extract.header.unpackedSize) return false;
  }
  return extract.callback(&extract.header, event, buffer, count, extract.userData);
}

PumpedMember PumpMemberBlocks(ArchiveHandle& archive, support::FileHandle output, ExtractContext& context) {
  PumpedMember pumped;
  BlockHeader& record = context.header;
  if (static_cast<std::int32_t>(record.unpackedSize) <= 0) return pumped;
  decompress::HuffmanLzDecoder& decoder = decompress::ProcessDecoder();
  decompress::ResetDecoder(decoder);
  for (;;) {
    std::int32_t result = 0;
    const auto packedSize = static_cast<std::int32_t>(record.packedSize);
    // A short write fails a compressed block at once; the stored pump retries it through the
    // callback, whose new handle then serves that block alone.
    FileSink sink{output, nullptr, nullptr};
    switch (MethodOf(record.flags)) {
      case StorageMethod::Compressed:
        result = decompress::PumpCompressed(decoder, FileSource(archive.file), SinkOf(sink), packedSize, RelayProgress,
                                            &context);
        break;
      case StorageMethod::Stored:
        sink.callback = RelayProgress;
        sink.userData = &context;
        result = decompress::PumpStored(FileSource(archive.file), SinkOf(sink), packedSize, RelayProgress, &context);
        break;
      case StorageMethod::None: break;
    }
    if (result == -1) break;
    pumped.produced += result;
    if (EndsHere(record.flags)) break;
    // A failed read may leave its record cleared: the member keeps its last real block.
    BlockHeader next;
    pumped.nextStatus = NextBlock(archive, next, context.callback, context.userData);
    if (pumped.nextStatus != 0) break;
    record = next;
  }
  return pumped;
}

Status JudgeMember(const BlockHeader& last, const MemberOutcome& outcome) {
  if (MethodOf(last.flags) == StorageMethod::None) return ErrStorageMethod;
  if (outcome.outputError != 0) return outcome.outputError;
  if (outcome.volumeMissing) return ErrDiskAccess;
  if (outcome.produced != last.unpackedSize) return ErrCorrupted;
  if (outcome.crc != last.crc && !outcome.skipChecksum) return ErrChecksum;
  return 0;
}

bool IsContainedName(const char* name, bool joined) {
  if (joined && name[0] == '\\') ++name;
  if (name[0] == '\0') return false;
  bool onlyDots = true;
  std::size_t componentLength = 0;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == ':') return false;
    if (*p == '\\' || *p == '\0') {
      if (componentLength == 0 || onlyDots) return false;
      if (*p == '\0') return true;
      onlyDots = true;
      componentLength = 0;
      continue;
    }
    ++componentLength;
    if (*p != '.') onlyDots = false;
  }
}

Status ExtractMember(ArchiveHandle& archive, const char* outputPath, bool skipChecksum, ProgressCallback callback,
                     void* userData) {
  if (archive.currentBlock >= SignedLimit ||
      support::FileSeek(archive.file, static_cast<std::int32_t>(archive.currentBlock), 0) !=
          static_cast<std::int32_t>(archive.currentBlock)) {
    return ErrCorrupted;
  }
  BlockHeader record;
  const Status headerStatus = ReadBlockHeader(archive.file, record);
  if (headerStatus != 0) return headerStatus;
  if (record.packedSize >= SignedLimit) return ErrCorrupted;

  // The name is kept apart from the record, which later blocks of the member overwrite.
  support::PathBuffer outputName{};
  const char* source = outputPath != nullptr ? outputPath : record.name.data();
  if ((outputPath == nullptr && !IsContainedName(source, false)) || std::strlen(source) >= outputName.size()) {
    support::LastDosError = CreateFailed;
    return CreateFailed;
  }
  std::strcpy(outputName.data(), source);
  PrepareDirectories(outputName.data());
  const support::FileHandle output = support::FileCreate(outputName.data(), 0);
  if (output == support::NoFile) return CreateFailed;

  ExtractContext context{archive, CrcStart, record, callback, userData};
  (void)callback(&record, ProgressEvent::BeginMember, nullptr, 0, userData);
  const PumpedMember pumped = PumpMemberBlocks(archive, output, context);
  (void)callback(&record, ProgressEvent::EndMember, nullptr, 0, userData);
  (void)support::FileClose(output);

  // The library's own output error is what the close left in LastDosError (a failed write
  // stops its pump, which the sizes then show); a volume that could not be had is only a
  // member that falls short.
  MemberOutcome outcome;
  outcome.produced = pumped.produced;
  outcome.crc = context.crc;
  outcome.outputError = support::LastDosError;
  outcome.skipChecksum = skipChecksum;
  const Status status = JudgeMember(record, outcome);
  if (status == 0) {
    support::FileSetTimeStamp(outputName.data(), record.timeStamp);
    support::FileSetAttributes(outputName.data(), static_cast<std::uint8_t>(record.attributes & SettableAttributes));
  } else {
    (void)support::FileDelete(outputName.data());
  }
  return status;
}

}  // namespace archive
