// arcv/reading/member_decode: decoding a member held in memory, as the library's pumps decode it.
#include "arcv/reading/member_decode.h"

#include <algorithm>

#include "archive/crc.h"
#include "decompress/pump.h"

namespace arcv {
namespace {

void Keep(DecodedMember& member, const std::uint8_t* bytes, std::size_t count, std::size_t keep) {
  // Bytes past `keep` are dropped: with keep 100 and 90 bytes held, a chunk of 32 adds 10, and
  // later chunks add nothing.
  const std::size_t room = keep > member.output.size() ? keep - member.output.size() : 0;
  member.output.insert(member.output.end(), bytes, bytes + std::min(count, room));
}

// What the pumps' callback keeps of one member's decode.
struct MemberTrace {
  // References to DecodeMember's own locals and arguments, so a trace is valid only during that
  // call.
  DecodedMember& member;
  std::size_t keep;
  std::atomic<std::uint64_t>& progress;
};

// The checksum over the packed bytes read, the first `keep` bytes produced, the progress.
bool Trace(std::uint16_t event, void* buffer, std::uint16_t count, void* userData) {
  auto& trace = *static_cast<MemberTrace*>(userData);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  if (event == decompress::PumpDataRead) archive::UpdateCrc32(trace.member.crc, bytes, count);
  if (event == decompress::PumpDataWritten) {
    Keep(trace.member, bytes, count, trace.keep);
    // Counts what is produced, including bytes Keep drops, and adds to the caller's counter
    // without ever resetting it, so it runs on over several members.
    trace.progress += count;
  }
  return true;
}

}  // namespace

DecodedMember DecodeMember(const std::vector<MemberBlock>& blocks, std::uint32_t firstUnpackedSize, std::size_t keep,
                           std::atomic<std::uint64_t>& progress, DecodeScratch& scratch) {
  DecodedMember decoded;
  decoded.crc = archive::CrcStart;
  // The size is judged as a signed number: 0, and anything from 0x80000000 up, gives an empty
  // result with the checksum still at its start value.
  if (static_cast<std::int32_t>(firstUnpackedSize) <= 0) return decoded;
  decoded.output.reserve(keep);
  // Reset once per member and not per block: what an earlier member left in the shared scratch is
  // cleared, while the decoder's state carries over from one block to the next.
  decompress::ResetDecoder(scratch.decoder);
  MemberTrace trace{decoded, keep, progress};
  for (const MemberBlock& block : blocks) {
    decompress::MemorySource memory{block.packed.data(), block.packed.size()};
    const auto packedSize = static_cast<std::int32_t>(block.packed.size());
    std::int32_t result = 0;
    switch (block.method) {
      case archive::StorageMethod::Compressed:
        // The pump's output goes to Discard; the bytes are kept only through Trace, which gets
        // `trace` back as its user data.
        result = decompress::PumpCompressed(scratch.decoder, decompress::SourceOf(memory), decompress::Discard,
                                            packedSize, Trace, &trace);
        break;
      case archive::StorageMethod::Stored:
        result = decompress::PumpStored(decompress::SourceOf(memory), decompress::Discard, packedSize, Trace, &trace);
        break;
      // The result stays 0, so such a block adds nothing and the loop goes on.
      case archive::StorageMethod::None: break;
    }
    // A failed block ends the member but keeps what earlier blocks gave. Its own bytes are not
    // added to `produced`, though Trace may already have put some into `output` and the progress.
    if (result == -1) break;
    decoded.produced += result;
  }
  return decoded;
}

}  // namespace arcv
