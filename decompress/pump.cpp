// decompress/pump.cpp: the compressed and stored block pumps over a byte source and sink.
#include "decompress/pump.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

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

bool Write(ByteSink output, const std::uint8_t* bytes, std::uint16_t count) {
  return output.write == nullptr || output.write(output.context, bytes, count) == count;
}

// Runs the decoder over one chunk of r packed bytes, reporting and writing each output buffer.
// False when the callback refused, a write fell short or the count overflowed.
bool DecodeChunk(HuffmanLzDecoder& decoder, std::uint8_t* packed, std::uint16_t r, std::uint8_t* decoded,
                 ByteSink output, PumpCallback callback, void* userData, bool& unfinished, std::int32_t& result) {
  std::uint16_t inputPosition = 0;
  unfinished = true;
  while (inputPosition < r && unfinished) {
    std::uint16_t outputPosition = 0;
    unfinished = DecodeStep(decoder, packed, decoded, inputPosition, outputPosition, r, ChunkSize);
    if (callback != nullptr && !callback(PumpDataWritten, decoded, outputPosition, userData)) return false;
    if (!Write(output, decoded, outputPosition)) return false;
    if (!AddProduced(result, outputPosition)) return false;
  }
  return true;
}

std::int32_t ReadMemory(void* context, std::uint8_t* buffer, std::uint16_t count) {
  auto& memory = *static_cast<MemorySource*>(context);
  const std::size_t take = std::min<std::size_t>(count, memory.size - memory.position);
  if (take > 0) std::memcpy(buffer, memory.bytes + memory.position, take);
  memory.position += take;
  return static_cast<std::int32_t>(take);
}

}  // namespace

std::int32_t PumpCompressed(HuffmanLzDecoder& decoder, ByteSource input, ByteSink output, std::int32_t packedSize,
                            PumpCallback callback, void* userData) {
  if (packedSize < 0) return -1;
  const Buffer packed = ObtainBuffer();
  const Buffer decoded = ObtainBuffer();
  if (!packed || !decoded) return -1;
  std::int32_t bytesRead = 0;
  std::int32_t result = 0;
  bool unfinished = true;
  for (;;) {
    const std::int32_t r = input.read(input.context, packed.get(), NextChunk(packedSize, bytesRead));
    if (r < 0) return -1;
    bytesRead += r;
    const auto chunk = static_cast<std::uint16_t>(r);
    if (callback != nullptr && !callback(PumpDataRead, packed.get(), chunk, userData)) return -1;
    if (!DecodeChunk(decoder, packed.get(), chunk, decoded.get(), output, callback, userData, unfinished, result)) {
      return -1;
    }
    if (r == 0 || bytesRead >= packedSize || !unfinished) break;
  }
  // Short of the block's packed size: the source ended early, or the stream ended inside the block.
  if (bytesRead < packedSize) return -1;
  return result;
}

std::int32_t PumpStored(ByteSource input, ByteSink output, std::int32_t packedSize, PumpCallback callback,
                        void* userData) {
  if (packedSize < 0) return -1;
  const Buffer buffer = ObtainBuffer();
  if (!buffer) return -1;
  std::int32_t bytesRead = 0;
  std::int32_t result = 0;
  for (;;) {
    const std::int32_t r = input.read(input.context, buffer.get(), NextChunk(packedSize, bytesRead));
    if (r < 0) return -1;
    bytesRead += r;
    const auto chunk = static_cast<std::uint16_t>(r);
    if (callback != nullptr && (!callback(PumpDataRead, buffer.get(), chunk, userData) ||
                                !callback(PumpDataWritten, buffer.get(), chunk, userData))) {
      return -1;
    }
    if (r > 0 && !Write(output, buffer.get(), chunk)) return -1;
    result += r;  // never above packedSize
    if (r == 0 || bytesRead >= packedSize) break;
  }
  return result;
}

ByteSource SourceOf(MemorySource& memory) { return ByteSource{ReadMemory, &memory}; }

}  // namespace decompress
