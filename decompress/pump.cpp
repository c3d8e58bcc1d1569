// decompress/pump.cpp: the compressed and stored block pumps and the retrying chunk write.
#include "decompress/pump.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "decompress/decoder.h"

namespace decompress {

namespace {

using Buffer = std::unique_ptr<std::uint8_t[]>;

Buffer ObtainBuffer() { return Buffer(new (std::nothrow) std::uint8_t[ChunkSize]); }

// The size of the next chunk: what is still missing of the block, at most ChunkSize.
std::uint16_t NextChunk(std::int32_t packedSize, std::int32_t bytesRead) {
  return static_cast<std::uint16_t>(std::min<std::int32_t>(ChunkSize, packedSize - bytesRead));
}

// Adds a chunk to a running count; false when the count would leave the signed 32-bit range.
bool AddProduced(std::int32_t& total, std::uint16_t count) {
  if (total > std::numeric_limits<std::int32_t>::max() - count) return false;
  total += count;
  return true;
}

// Runs the decoder over one chunk of r packed bytes, reporting and writing each output buffer.
// False when the callback refused, a write fell short or the count overflowed.
bool DecodeChunk(std::uint8_t* packed, std::uint16_t r, std::uint8_t* decoded, support::FileHandle output,
                 PumpCallback callback, void* userData, bool& unfinished, std::int32_t& result) {
  std::uint16_t inputPosition = 0;
  unfinished = true;
  while (inputPosition < r && unfinished) {
    std::uint16_t outputPosition = 0;
    unfinished = DecodeStep(packed, decoded, inputPosition, outputPosition, r, ChunkSize);
    if (callback != nullptr && !callback(PumpDataWritten, decoded, outputPosition, userData)) return false;
    if (output != NoOutput && support::FileWrite(output, decoded, outputPosition) != outputPosition) return false;
    if (!AddProduced(result, outputPosition)) return false;
  }
  return true;
}

}  // namespace

std::int32_t PumpCompressed(support::FileHandle& input, support::FileHandle output, std::int32_t packedSize,
                            PumpCallback callback, void* userData) {
  if (packedSize < 0) return -1;
  const Buffer packed = ObtainBuffer();
  const Buffer decoded = ObtainBuffer();
  if (!packed || !decoded) return -1;
  std::int32_t bytesRead = 0;
  std::int32_t result = 0;
  bool unfinished = true;
  for (;;) {
    const std::int32_t r = support::FileRead(input, packed.get(), NextChunk(packedSize, bytesRead));
    if (r < 0) return -1;
    bytesRead += r;
    const auto chunk = static_cast<std::uint16_t>(r);
    if (callback != nullptr && !callback(PumpDataRead, packed.get(), chunk, userData)) return -1;
    if (!DecodeChunk(packed.get(), chunk, decoded.get(), output, callback, userData, unfinished, result)) return -1;
    if (r == 0 || bytesRead >= packedSize || !unfinished) break;
  }
  // Short of the block's packed size: the file ended early, or the stream ended inside the block.
  if (bytesRead < packedSize) return -1;
  return result;
}

std::int32_t PumpStored(support::FileHandle input, support::FileHandle output, std::int32_t packedSize,
                        PumpCallback callback, void* userData) {
  if (packedSize < 0) return -1;
  const Buffer buffer = ObtainBuffer();
  if (!buffer) return -1;
  std::int32_t bytesRead = 0;
  std::int32_t result = 0;
  for (;;) {
    const std::int32_t r = support::FileRead(input, buffer.get(), NextChunk(packedSize, bytesRead));
    if (r < 0) return -1;
    bytesRead += r;
    const auto chunk = static_cast<std::uint16_t>(r);
    if (callback != nullptr && (!callback(PumpDataRead, buffer.get(), chunk, userData) ||
                                !callback(PumpDataWritten, buffer.get(), chunk, userData))) {
      return -1;
    }
    if (r > 0 && output != NoOutput && !WriteWithRetry(output, buffer.get(), chunk, callback, userData)) return -1;
    result += r;  // never above packedSize
    if (r == 0 || bytesRead >= packedSize) break;
  }
  return result;
}

bool WriteWithRetry(support::FileHandle& output, const void* buffer, std::uint16_t count, PumpCallback callback,
                    void* userData) {
  const support::FileHandle first = output;
  std::int32_t written = support::FileWrite(output, buffer, count);
  if (written != -1 && written != count && callback != nullptr && callback(PumpNextVolume, &output, 0, userData)) {
    // Retried on the same file, the chunk must overwrite its own partial bytes, not follow them.
    if (output == first && written > 0 && support::FileSeek(output, -written, 1) < 0) return false;
    written = support::FileWrite(output, buffer, count);
  }
  return written == count;
}

}  // namespace decompress
