// archive/file_pumps.cpp: the file layer's byte source and sinks, and the pumps over them.
#include "archive/file_pumps.h"

namespace archive {

namespace {

// The context points at the caller's handle variable, which must therefore outlive the source.
std::int32_t ReadFile(void* context, std::uint8_t* buffer, std::uint16_t count) {
  return support::FileRead(*static_cast<support::FileHandle*>(context), buffer, count);
}

std::int32_t WriteFile(void* context, const std::uint8_t* buffer, std::uint16_t count) {
  auto& sink = *static_cast<FileSink*>(context);
  // Reporting the full count makes a discarded chunk look like a complete write.
  if (sink.handle == NoOutput) return count;
  if (sink.callback == nullptr) return support::FileWrite(sink.handle, buffer, count);
  // The sink's own handle goes in by reference, so a replacement stored by the callback also
  // serves the sink's later chunks.
  return WriteWithRetry(sink.handle, buffer, count, sink.callback, sink.userData) ? count : -1;
}

}  // namespace

decompress::ByteSource FileSource(support::FileHandle& file) { return decompress::ByteSource{ReadFile, &file}; }

decompress::ByteSink SinkOf(FileSink& sink) { return decompress::ByteSink{WriteFile, &sink}; }

std::int32_t PumpCompressed(support::FileHandle& input, support::FileHandle output, std::int32_t packedSize,
                            decompress::PumpCallback callback, void* userData) {
  FileSink sink{output, nullptr, nullptr};
  return decompress::PumpCompressed(decompress::ProcessDecoder(), FileSource(input), SinkOf(sink), packedSize, callback,
                                    userData);
}

// The input handle is a copy here, so storing another handle in the caller's variable does not
// redirect the reads, unlike in PumpCompressed.
std::int32_t PumpStored(support::FileHandle input, support::FileHandle output, std::int32_t packedSize,
                        decompress::PumpCallback callback, void* userData) {
  FileSink sink{output, callback, userData};
  return decompress::PumpStored(FileSource(input), SinkOf(sink), packedSize, callback, userData);
}

bool WriteWithRetry(support::FileHandle& output, const void* buffer, std::uint16_t count,
                    decompress::PumpCallback callback, void* userData) {
  // Kept because the callback may overwrite output, and only an unchanged handle needs its
  // position moved back.
  const support::FileHandle first = output;
  std::int32_t written = support::FileWrite(output, buffer, count);
  // With count 1000 and 300 bytes written, the same file is moved back 300 from its current
  // position and takes all 1000 again. A new handle takes them from wherever it stands.
  if (written != -1 && written != count && callback != nullptr &&
      callback(decompress::PumpNextVolume, &output, 0, userData)) {
    // Retried on the same file, the chunk must overwrite its own partial bytes, not follow them.
    if (output == first && written > 0 && support::FileSeek(output, -written, 1) < 0) return false;
    // There is one retry only: a second short write makes the result false.
    written = support::FileWrite(output, buffer, count);
  }
  return written == count;
}

}  // namespace archive
