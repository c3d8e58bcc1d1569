// arcv/reading/member_decode: a member read whole into memory, decoded on any thread with a decoder of
// its own. Each block goes through the same pumps as the library's block loop, from a source in
// memory (8192 packed bytes at a time, the stream carried from block to block, a stream that
// ends inside a block a stop), so that its figures are the ones PumpMemberBlocks gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "archive/format.h"
#include "decompress/decoder.h"

namespace arcv {

// One block of a member: its storage method and packed bytes.
struct MemberBlock {
  archive::StorageMethod method = archive::StorageMethod::None;
  std::vector<std::uint8_t> packed;
};

// What decoding the blocks gave: the bytes produced, the checksum over the packed bytes the
// pumps would have read, and (when asked for) the bytes themselves.
struct DecodedMember {
  std::int64_t produced = 0;
  std::uint32_t crc = 0;
  std::vector<std::uint8_t> output;  // the first `keep` bytes produced
};

// What one thread's decodes reuse from member to member: a decoder.
struct DecodeScratch {
  decompress::HuffmanLzDecoder decoder;
};

// Decodes the member's blocks, its first block's unpacked size given (a size not above 0 as a
// signed value decodes nothing, as the library's loop does), keeping the first `keep` bytes
// produced and adding their count to `progress` as they come, with the calling thread's scratch.
// Touches no file and no other shared state.
[[nodiscard]] DecodedMember DecodeMember(const std::vector<MemberBlock>& blocks, std::uint32_t firstUnpackedSize,
                                         std::size_t keep, std::atomic<std::uint64_t>& progress,
                                         DecodeScratch& scratch);

}  // namespace arcv
