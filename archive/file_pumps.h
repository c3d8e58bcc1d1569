// archive/file_pumps.h: the block pumps over the file layer: a source that reads a file handle
// (the handle looked up again before every chunk, so a volume change in between is followed),
// sinks that write one, and the pumps as the member extraction runs them on the one
// process-wide decoder.
#pragma once

#include <cstdint>

#include "decompress/pump.h"
#include "support/file.h"

namespace archive {

inline constexpr support::FileHandle NoOutput = -1;  // read, decode and report; write nothing

// Reads the handle that `file` holds at the time of each read.
[[nodiscard]] decompress::ByteSource FileSource(support::FileHandle& file);

// Writes to handle (NoOutput: takes everything, writes nothing). With a callback, a short write
// (not a failed one) goes through WriteWithRetry.
struct FileSink {
  support::FileHandle handle = NoOutput;
  decompress::PumpCallback callback = nullptr;
  void* userData = nullptr;
};
[[nodiscard]] decompress::ByteSink SinkOf(FileSink& sink);

// PumpCompressed of the process-wide decoder from the handle that input holds into output; a
// short write fails the block at once.
[[nodiscard]] std::int32_t PumpCompressed(support::FileHandle& input, support::FileHandle output,
                                          std::int32_t packedSize, decompress::PumpCallback callback, void* userData);

// PumpStored from input into output, a short write retried through WriteWithRetry (a nullptr
// callback reports nothing and cannot retry).
[[nodiscard]] std::int32_t PumpStored(support::FileHandle input, support::FileHandle output, std::int32_t packedSize,
                                      decompress::PumpCallback callback, void* userData);

// Writes one chunk to the handle output holds. After a short write (not a failed one) it asks the
// callback with (PumpNextVolume, &output, 0): the callback may store another handle in output;
// on true the whole chunk is written again to the handle output then holds. True when the chunk
// was written completely.
[[nodiscard]] bool WriteWithRetry(support::FileHandle& output, const void* buffer, std::uint16_t count,
                                  decompress::PumpCallback callback, void* userData);

}  // namespace archive
