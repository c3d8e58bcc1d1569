// tests/common/pe_program: the bytes of a small signed PE program.
#include "tests/common/pe_program.h"

namespace test_common {

std::vector<std::uint8_t> SignedPeProgram(const std::vector<std::uint8_t>& content, std::size_t contentAt,
                                          std::size_t padding, bool named) {
  constexpr std::size_t PeAt = 0x40;
  constexpr std::size_t OptionalAt = PeAt + 24;
  constexpr std::size_t OptionalSize = 96 + 16 * 8;
  constexpr std::size_t SecurityEntryAt = OptionalAt + 96 + 4 * 8;
  std::vector<std::uint8_t> file(contentAt, 0);
  const auto put32 = [&file](std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  file[0] = 'M';
  file[1] = 'Z';
  put32(0x3C, PeAt);
  file[PeAt] = 'P';
  file[PeAt + 1] = 'E';
  file[PeAt + 4] = 0x4C;  // i386
  file[PeAt + 5] = 0x01;
  file[PeAt + 6] = 1;  // one section
  file[PeAt + 20] = static_cast<std::uint8_t>(OptionalSize);
  file[OptionalAt] = 0x0B;  // PE32
  file[OptionalAt + 1] = 0x01;
  put32(OptionalAt + 92, 16);
  file.insert(file.end(), content.begin(), content.end());
  file.resize(file.size() + padding, 0);
  if (named) {
    put32(SecurityEntryAt, static_cast<std::uint32_t>(file.size()));
    put32(SecurityEntryAt + 4, 40);
  }
  file.resize(file.size() + 40, 0x30);
  return file;
}

}  // namespace test_common
