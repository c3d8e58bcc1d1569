// decompress/pump.h: the block data pumps. One call moves the packed data of one block from the
// archive file (standing at the block's first data byte) to an output file in chunks of
// ChunkSize bytes, reporting every chunk through a PumpCallback. The pumps verify neither sizes
// nor checksums. PumpCompressed runs the one process-wide decoder (decompress/decoder.h) and never
// resets it, so a member's stream carries on from block to block. Buffers live for one call.
#pragma once

#include <cstdint>

#include "support/file.h"

namespace decompress {

inline constexpr std::uint16_t ChunkSize = 8192;

// Events a pump reports; the same numbers as the archive module's ProgressEvent.
inline constexpr std::uint16_t PumpDataRead = 2;     // buffer: the packed bytes just read
inline constexpr std::uint16_t PumpDataWritten = 3;  // buffer: the bytes produced, before writing
inline constexpr std::uint16_t PumpNextVolume = 4;   // short write: buffer is the FileHandle*, count 0

// (event, buffer, count, user data) -> true to go on.
using PumpCallback = bool (*)(std::uint16_t event, void* buffer, std::uint16_t count, void* userData);

inline constexpr support::FileHandle NoOutput = -1;  // read, decode and report; write nothing

// Decodes packedSize bytes read from the handle that input holds (read again before every chunk)
// into output. callback may be nullptr (nothing reported, nothing can stop the pump).
// Returns the bytes produced, or -1: a failed read, a false answer, a failed or short write, the
// file ending before packedSize bytes, the stream ending while packed bytes remain, a negative
// packedSize or no buffers. A stream that is unfinished at the block's end stays paused.
[[nodiscard]] std::int32_t PumpCompressed(support::FileHandle& input, support::FileHandle output,
                                          std::int32_t packedSize, PumpCallback callback, void* userData);

// Copies packedSize bytes from input to output; each chunk is reported as DataRead and then as
// DataWritten from the same buffer, before it is written (a nullptr callback reports nothing and
// cannot retry a short write). Returns the bytes
// copied (fewer than packedSize when the file ends early), or -1: a failed read, a false answer,
// a write that WriteWithRetry could not complete, a negative packedSize or no buffer.
[[nodiscard]] std::int32_t PumpStored(support::FileHandle input, support::FileHandle output, std::int32_t packedSize,
                                      PumpCallback callback, void* userData);

// Writes one chunk to the handle output holds. After a short write (not a failed one) it asks the
// callback with (PumpNextVolume, &output, 0): the callback may store another handle in output;
// on true the whole chunk is written again to the handle output then holds. True when the chunk
// was written completely.
[[nodiscard]] bool WriteWithRetry(support::FileHandle& output, const void* buffer, std::uint16_t count,
                                  PumpCallback callback, void* userData);

}  // namespace decompress
