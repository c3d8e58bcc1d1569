// decompress/pump.h: the block data pumps. One call moves the packed data of one block from a
// byte source (standing at the block's first data byte) to a byte sink in chunks of ChunkSize
// bytes, reporting every chunk through a PumpCallback. The pumps verify neither sizes nor
// checksums. PumpCompressed runs the decoder it is given and never resets it, so a member's
// stream carries on from block to block. Buffers live for one call. Where the bytes come from
// and go to is the caller's: the file layer gives a source and sinks (archive/file_pumps.h), a
// member held in memory another source.
#pragma once

#include <cstdint>

#include "decompress/decoder.h"

namespace decompress {

inline constexpr std::uint16_t ChunkSize = 8192;

// Events a pump reports; the same numbers as the archive module's ProgressEvent.
inline constexpr std::uint16_t PumpDataRead = 2;     // buffer: the packed bytes just read
inline constexpr std::uint16_t PumpDataWritten = 3;  // buffer: the bytes produced, before writing
inline constexpr std::uint16_t PumpNextVolume = 4;   // short write: buffer is the FileHandle*, count 0

// (event, buffer, count, user data) -> true to go on.
using PumpCallback = bool (*)(std::uint16_t event, void* buffer, std::uint16_t count, void* userData);

// Packed bytes: read fills up to count bytes of buffer from the source's position and answers
// the count read (0 at the end) or -1.
struct ByteSource {
  std::int32_t (*read)(void* context, std::uint8_t* buffer, std::uint16_t count);
  void* context;
};

// Produced bytes: write takes count bytes and answers how many it wrote (fewer: the sink is
// full) or -1. A sink without a write function takes everything and keeps nothing.
struct ByteSink {
  std::int32_t (*write)(void* context, const std::uint8_t* buffer, std::uint16_t count);
  void* context;
};
inline constexpr ByteSink Discard{nullptr, nullptr};

// Decodes packedSize bytes of input into output with decoder. callback may be nullptr (nothing
// reported, nothing can stop the pump). Returns the bytes produced, or -1: a failed read, a
// false answer, a failed or short write, the source ending before packedSize bytes, the stream
// ending while packed bytes remain, a negative packedSize or no buffers. A stream that is
// unfinished at the block's end stays paused in decoder.
[[nodiscard]] std::int32_t PumpCompressed(HuffmanLzDecoder& decoder, ByteSource input, ByteSink output,
                                          std::int32_t packedSize, PumpCallback callback, void* userData);

// Copies packedSize bytes from input to output; each chunk is reported as DataRead and then as
// DataWritten from the same buffer, before it is written (a nullptr callback reports nothing).
// Returns the bytes copied (fewer than packedSize when the source ends early), or -1: a failed
// read, a false answer, a write that did not take the whole chunk, a negative packedSize or no
// buffer.
[[nodiscard]] std::int32_t PumpStored(ByteSource input, ByteSink output, std::int32_t packedSize, PumpCallback callback,
                                      void* userData);

// A source over bytes in memory, read from the start; its context is the MemorySource.
struct MemorySource {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t position = 0;
};
[[nodiscard]] ByteSource SourceOf(MemorySource& memory);

}  // namespace decompress
