// arcv/reading/member_decode: decoding a member held in memory, as the library's pumps decode it.
#include "arcv/reading/member_decode.h"

#include <algorithm>
#include <limits>

#include "archive/crc.h"
#include "decompress/pump.h"

namespace arcv {
namespace {

void Keep(DecodedMember& member, const std::uint8_t* bytes, std::size_t count, std::size_t keep) {
  const std::size_t room = keep > member.output.size() ? keep - member.output.size() : 0;
  member.output.insert(member.output.end(), bytes, bytes + std::min(count, room));
}

// One compressed block through the caller's decoder, chunk by chunk as PumpCompressed reads
// it: the bytes produced, or -1 when the stream ends inside the block or the count overflows.
std::int32_t DecodeBlock(decompress::HuffmanLzDecoder& decoder, std::vector<std::uint8_t>& decoded,
                         const std::vector<std::uint8_t>& packed, DecodedMember& member, std::size_t keep,
                         std::atomic<std::uint64_t>& progress) {
  std::int32_t result = 0;
  std::size_t read = 0;
  bool unfinished = true;
  for (;;) {
    const auto chunk = static_cast<std::uint16_t>(std::min<std::size_t>(decompress::ChunkSize, packed.size() - read));
    const std::uint8_t* input = packed.data() + read;
    read += chunk;
    archive::UpdateCrc32(member.crc, input, chunk);
    std::uint16_t inputPosition = 0;
    while (inputPosition < chunk && unfinished) {
      std::uint16_t outputPosition = 0;
      unfinished = decompress::DecodeStep(decoder, input, decoded.data(), inputPosition, outputPosition, chunk,
                                          decompress::ChunkSize);
      if (result > std::numeric_limits<std::int32_t>::max() - outputPosition) return -1;
      result += outputPosition;
      Keep(member, decoded.data(), outputPosition, keep);
      progress += outputPosition;
    }
    if (chunk == 0 || read >= packed.size() || !unfinished) break;
  }
  return read < packed.size() ? -1 : result;
}

}  // namespace

DecodedMember DecodeMember(const std::vector<MemberBlock>& blocks, std::uint32_t firstUnpackedSize, std::size_t keep,
                           std::atomic<std::uint64_t>& progress, DecodeScratch& scratch) {
  DecodedMember decoded;
  decoded.crc = archive::CrcStart;
  if (static_cast<std::int32_t>(firstUnpackedSize) <= 0) return decoded;
  decoded.output.reserve(keep);
  decompress::ResetDecoder(scratch.decoder);
  scratch.chunk.resize(decompress::ChunkSize);
  for (const MemberBlock& block : blocks) {
    std::int32_t result = 0;
    switch (block.method) {
      case archive::StorageMethod::Compressed:
        result = DecodeBlock(scratch.decoder, scratch.chunk, block.packed, decoded, keep, progress);
        break;
      case archive::StorageMethod::Stored:
        for (std::size_t at = 0; at < block.packed.size(); at += decompress::ChunkSize) {
          const auto chunk =
              static_cast<std::uint16_t>(std::min<std::size_t>(decompress::ChunkSize, block.packed.size() - at));
          archive::UpdateCrc32(decoded.crc, block.packed.data() + at, chunk);
          Keep(decoded, block.packed.data() + at, chunk, keep);
          progress += chunk;
        }
        result = static_cast<std::int32_t>(block.packed.size());
        break;
      case archive::StorageMethod::None: break;
    }
    if (result == -1) break;
    decoded.produced += result;
  }
  return decoded;
}

}  // namespace arcv
