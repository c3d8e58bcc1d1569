// archive/member_pump.cpp: one member's blocks through the pumps, the relay between the pumps
// and the caller, the verdict on a member, and the rule for a stored name's place.
#include "archive/extract.h"

namespace archive {

namespace {

// RelayProgress receives the pumps' plain numbers and converts them with a cast, so a value that
// differed between the two sets would reach the caller as another event. These checks stop the
// build instead.
static_assert(decompress::PumpDataRead == static_cast<std::uint16_t>(ProgressEvent::DataRead));
static_assert(decompress::PumpDataWritten == static_cast<std::uint16_t>(ProgressEvent::DataWritten));
static_assert(decompress::PumpNextVolume == static_cast<std::uint16_t>(ProgressEvent::NextVolume));

bool EventFromNumber(std::uint16_t number, ProgressEvent& event) {
  if (number > static_cast<std::uint16_t>(ProgressEvent::NextVolume)) return false;
  event = static_cast<ProgressEvent>(number);
  return true;
}

// The file is looked up in the handle at each read, so a source made before a volume change reads
// from the new volume afterwards.
std::int32_t ReadVolume(void* context, std::uint8_t* buffer, std::uint16_t count) {
  auto& archive = *static_cast<ArchiveHandle*>(context);
  return archive.io->read(archive.io->context, archive.file, buffer, count);
}

}  // namespace

decompress::ByteSource VolumeSource(ArchiveHandle& archive) { return decompress::ByteSource{ReadVolume, &archive}; }

// The CRC runs over the packed bytes as they are read, not over the unpacked output. Output is
// counted before the caller hears of it: with unpackedSize 1000 and 900 produced, a further 200
// makes 1100 and stops the pump without a callback.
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

PumpedMember PumpMemberBlocks(ArchiveHandle& archive, decompress::HuffmanLzDecoder& decoder, const MemberOutput& output,
                              ExtractContext& context) {
  PumpedMember pumped;
  // An alias, not a copy: assigning to record below also changes the block that RelayProgress
  // reports and takes its size limit from.
  BlockHeader& record = context.header;
  // An empty member needs no pump. The signed cast sends sizes of 2^31 and more the same way.
  if (static_cast<std::int32_t>(record.unpackedSize) <= 0) return pumped;
  // Reset once per member, outside the loop, so the decoder's state carries over from one block to
  // the next.
  decompress::ResetDecoder(decoder);
  for (;;) {
    std::int32_t result = 0;
    const auto packedSize = static_cast<std::int32_t>(record.packedSize);
    const StorageMethod method = MethodOf(record.flags);
    const decompress::ByteSource input = VolumeSource(archive);
    switch (method) {
      case StorageMethod::Compressed:
        result = decompress::PumpCompressed(decoder, input, output.sinkFor(output.context, method), packedSize,
                                            RelayProgress, &context);
        break;
      case StorageMethod::Stored:
        result =
            decompress::PumpStored(input, output.sinkFor(output.context, method), packedSize, RelayProgress, &context);
        break;
      // Nothing is consumed and result stays 0; if this is the last block, JudgeMember reports the
      // method.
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

// The order decides which cause is reported: a missing volume or failed output also leaves the
// member short, so both are tested before the size. skipChecksum excuses a CRC mismatch only, not
// a wrong size.
Status JudgeMember(const BlockHeader& last, const MemberOutcome& outcome) {
  if (MethodOf(last.flags) == StorageMethod::None) return ErrStorageMethod;
  if (outcome.outputError != 0) return outcome.outputError;
  if (outcome.volumeMissing) return ErrDiskAccess;
  if (outcome.produced != last.unpackedSize) return ErrCorrupted;
  if (outcome.crc != last.crc && !outcome.skipChecksum) return ErrChecksum;
  return 0;
}

// Accepts names whose components each hold something other than dots: "DIR\A..B" passes, while
// "..\A", "A\\B", "A\" and "C:A" fail. With joined, one leading backslash is skipped first, so
// "\A" passes but "\\A" does not.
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

}  // namespace archive
