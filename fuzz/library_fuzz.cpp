// fuzz/library_fuzz.cpp: libsetup16's reader over arbitrary bytes in memory: the archive located,
// every member walked, read through a sink and tested, a further volume asked for answered with
// the same bytes. Nothing may crash, leak, read out of bounds or run without end.
#include <cstddef>
#include <cstdint>

#include "setup16/setup16.h"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

int SameBytes(void* opaque, unsigned, const char*, setup16_source* next) {
  const auto& input = *static_cast<const Input*>(opaque);
  next->kind = SETUP16_SOURCE_MEMORY;
  next->data = input.data;
  next->size = input.size;
  return 0;
}

int CountBytes(void* opaque, const void*, size_t count) {
  *static_cast<std::uint64_t*>(opaque) += count;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input{data, size};
  setup16_reader_options options;
  setup16_reader_options_init(&options);
  options.next_volume = SameBytes;
  options.next_volume_opaque = &input;
  setup16_reader* reader = nullptr;
  if (setup16_reader_open_memory(data, size, &options, &reader) != SETUP16_OK) return 0;
  setup16_package_info info{};
  info.struct_size = sizeof info;
  (void)setup16_reader_package(reader, &info);
  const setup16_entry* entry = nullptr;
  for (std::uint64_t index = 0; index < 64 && setup16_reader_next(reader, &entry) == SETUP16_OK; ++index) {
    std::uint64_t produced = 0;
    (void)setup16_reader_read_to(reader, index, CountBytes, &produced);
    (void)setup16_reader_test(reader, index);
  }
  setup16_reader_close(reader);
  return 0;
}
