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

// The member's blocks into a file: a short write fails a compressed block at once; the stored
// pump retries it through the relay, whose new handle then serves that block alone.
struct FileOutput {
  support::FileHandle output;
  ExtractContext* context;
  FileSink sink;
};

decompress::ByteSink FileSinkFor(void* outputContext, StorageMethod method) {
  auto& file = *static_cast<FileOutput*>(outputContext);
  file.sink = FileSink{file.output, nullptr, nullptr};
  if (method == StorageMethod::Stored) {
    file.sink.callback = RelayProgress;
    file.sink.userData = file.context;
  }
  return SinkOf(file.sink);
}

}  // namespace

PumpedMember PumpMemberBlocks(ArchiveHandle& archive, support::FileHandle output, ExtractContext& context) {
  FileOutput file{output, &context, FileSink{}};
  return PumpMemberBlocks(archive, decompress::ProcessDecoder(), MemberOutput{FileSinkFor, &file}, context);
}

Status ExtractMember(ArchiveHandle& archive, const char* outputPath, bool skipChecksum, ProgressCallback callback,
                     void* userData) {
  if (archive.currentBlock >= SignedLimit ||
      archive.io->seek(archive.io->context, archive.file, static_cast<std::int32_t>(archive.currentBlock), 0) !=
          static_cast<std::int32_t>(archive.currentBlock)) {
    return ErrCorrupted;
  }
  BlockHeader record;
  const Status headerStatus = ReadBlockHeader(*archive.io, archive.file, record);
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
