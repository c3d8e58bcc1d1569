// archive/pe_image: reading a PE program's header layout and its certificate table.
#include "archive/pe_image.h"

#include <algorithm>
#include <array>

#include "support/little_endian.h"

namespace archive {
namespace {

// Finds places in a PE program by reading small pieces of its headers through the caller's reader,
// and gives up with false at the first piece that cannot be read or does not fit. ReadPeLayout
// comes first: the PeLayout it fills tells ReadPeDirectory where the directories lie and
// FileOffsetOf where the section table lies. FindPeResource needs both, since resources are named
// by image addresses, while FindCertificateTable takes its directory's address as a file offset.
// No state is kept between calls.
constexpr std::uint32_t DosHeaderSize = 0x40;
constexpr std::uint32_t NewHeaderField = 0x3C;
constexpr std::uint32_t FileHeaderSize = 20;  // behind the four signature bytes
constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
// A larger stored count is cut to this.
constexpr std::uint32_t MaxDirectories = 16;

// The file offset of an address of the image, through the section that holds it.
bool FileOffsetOf(const ByteReader& read, const PeLayout& layout, std::uint32_t address, std::uint32_t& offset) {
  for (std::uint32_t i = 0; i < layout.sectionCount; ++i) {
    std::array<std::uint8_t, PeSectionHeaderSize> header{};
    if (!read(layout.sectionTableAt + i * PeSectionHeaderSize, header)) return false;
    const std::uint32_t start = support::LoadLittle32(header, 12);
    const std::uint32_t rawSize = support::LoadLittle32(header, 16);
    const std::uint32_t rawAt = support::LoadLittle32(header, 20);
    // The size compared is that of the bytes stored in the file, so an address in a section's
    // zero-filled tail has no offset. With start 0x3000 and rawAt 0x1800, address 0x3010 gives
    // 0x1810.
    if (address >= start && address - start < rawSize) {
      offset = rawAt + (address - start);
      return true;
    }
  }
  return false;
}

// The offset field of the entry `id` of the resource directory at `at` (relative to the
// resources' start `base`), or with `id` 0 of its first entry.
bool DirectoryEntry(const ByteReader& read, std::uint32_t base, std::uint32_t at, std::uint16_t id,
                    std::uint32_t& target) {
  // The directory's 16 bytes end with two counts. The entries of 8 bytes follow, those with names
  // first and those with numbers behind them.
  std::array<std::uint8_t, 16> directory{};
  if (!read(std::uint64_t{base} + at, directory)) return false;
  const std::uint32_t named = support::LoadLittle16(directory, 12);
  const std::uint32_t numbered = support::LoadLittle16(directory, 14);
  for (std::uint32_t i = 0; i < named + numbered; ++i) {
    std::array<std::uint8_t, 8> entry{};
    if (!read(std::uint64_t{base} + at + 16 + i * 8, entry)) return false;
    // With 2 named and 3 numbered entries, a search for an id compares from the third entry on,
    // because the first field of a named entry is no id.
    if (id != 0 && (i < named || support::LoadLittle32(entry, 0) != id)) continue;
    // The high bit is left in the target, so the caller can tell a directory below from data.
    target = support::LoadLittle32(entry, 4);
    return true;
  }
  return false;
}

}  // namespace

bool ReadPeLayout(const ByteReader& read, PeLayout& layout) {
  // The layout is cleared first and filled after the last check, so it holds zeros whenever the
  // answer is false.
  layout = PeLayout{};
  std::array<std::uint8_t, DosHeaderSize> dos{};
  if (!read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const std::uint32_t headerAt = support::LoadLittle32(dos, NewHeaderField);
  // The upper bound keeps the 32-bit sums made from headerAt far from wrapping.
  if (headerAt < DosHeaderSize || headerAt > 0x10000000) return false;
  // Signature, file header, and the optional header's fixed part up to its directory count.
  std::array<std::uint8_t, 4 + FileHeaderSize + 112> header{};
  // Just 26 bytes are read at first: the kind in the last two decides how much more of the
  // optional header is needed.
  if (!read(headerAt, std::span(header).first(4 + FileHeaderSize + 2))) return false;
  if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return false;
  const std::uint32_t optionalAt = headerAt + 4 + FileHeaderSize;
  const std::uint16_t optionalSize = support::LoadLittle16(header, 4 + 16);
  const std::uint16_t magic = support::LoadLittle16(header, 4 + FileHeaderSize);
  // The directory count stands at 92 (PE32) or 108 (PE32+) of the optional header.
  const std::uint32_t countAt = magic == Pe32Magic ? 92 : magic == Pe32PlusMagic ? 108 : 0;
  // This check also keeps the subtraction for `fitting` below from going under zero.
  if (countAt == 0 || optionalSize < countAt + 4) return false;
  if (!read(optionalAt, std::span(header).subspan(4 + FileHeaderSize, countAt + 4))) return false;
  layout.headerAt = headerAt;
  layout.machine = support::LoadLittle16(header, 4);
  layout.sectionCount = support::LoadLittle16(header, 4 + 2);
  layout.timeStampAt = headerAt + 4 + 4;
  // CheckSum stands at 64 in both kinds of optional header, unlike the directory count.
  layout.checkSumAt = optionalAt + 64;
  layout.directoriesAt = optionalAt + countAt + 4;
  // This is how many entries the optional header has room for: a PE32 header of 224 bytes gives
  // (224 - 96) / 8 = 16, one of 120 bytes gives 3.
  const std::uint32_t fitting = (optionalSize - countAt - 4) / 8;
  layout.directoryCount =
      std::min({support::LoadLittle32(header, 4 + FileHeaderSize + countAt), MaxDirectories, fitting});
  // The sections start where the stated size of the optional header ends, however many directories
  // it holds.
  layout.sectionTableAt = optionalAt + optionalSize;
  return true;
}

bool ReadPeDirectory(const ByteReader& read, const PeLayout& layout, std::uint32_t index, std::uint32_t& address,
                     std::uint32_t& size) {
  // On failure address and size keep the values the caller gave them.
  if (index >= layout.directoryCount) return false;
  std::array<std::uint8_t, 8> entry{};
  if (!read(layout.directoriesAt + index * 8, entry)) return false;
  address = support::LoadLittle32(entry, 0);
  size = support::LoadLittle32(entry, 4);
  return true;
}

// A type or id of 0 matches the first entry of its level, since DirectoryEntry reads 0 as "any".
bool FindPeResource(const ByteReader& read, std::uint16_t type, std::uint16_t id, std::uint32_t& offset,
                    std::uint32_t& size) {
  PeLayout layout;
  std::uint32_t directory = 0;
  std::uint32_t directorySize = 0;
  std::uint32_t base = 0;
  if (!ReadPeLayout(read, layout) || !ReadPeDirectory(read, layout, PeResourceDirectory, directory, directorySize) ||
      directorySize == 0 || !FileOffsetOf(read, layout, directory, base)) {
    return false;
  }
  // Three levels: type, name, language; the high bit of an entry marks a directory below.
  constexpr std::uint32_t Below = 0x80000000u;
  // Each target counts from `base`: 0x80000018 means a directory 0x18 bytes behind the resources'
  // start. Type and name must lead to a directory, and language must lead to a data entry.
  std::uint32_t byType = 0;
  std::uint32_t byName = 0;
  std::uint32_t byLanguage = 0;
  std::array<std::uint8_t, 8> data{};
  if (!DirectoryEntry(read, base, 0, type, byType) || (byType & Below) == 0 ||
      !DirectoryEntry(read, base, byType & ~Below, id, byName) || (byName & Below) == 0 ||
      !DirectoryEntry(read, base, byName & ~Below, 0, byLanguage) || (byLanguage & Below) != 0 ||
      !read(std::uint64_t{base} + byLanguage, data) ||
      !FileOffsetOf(read, layout, support::LoadLittle32(data, 0), offset)) {
    return false;
  }
  // The data entry holds an image address and then the size. The address went through the sections
  // above; the size is handed on as stored.
  size = support::LoadLittle32(data, 4);
  return true;
}

bool FindCertificateTable(const ByteReader& read, std::uint64_t fileSize, CertificateTable& table) {
  table = CertificateTable{};
  PeLayout layout;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  if (!ReadPeLayout(read, layout) || !ReadPeDirectory(read, layout, PeSecurityDirectory, offset, size)) return false;
  const std::uint64_t headersEnd = std::uint64_t{layout.sectionTableAt} + layout.sectionCount * PeSectionHeaderSize;
  // The sum is made in 64 bits, so a large offset plus size cannot wrap to a small value and pass.
  // A table that ends exactly at the file's end is accepted.
  if (size == 0 || offset < headersEnd || std::uint64_t{offset} + size > fileSize) return false;
  table = CertificateTable{offset, size};
  return true;
}

}  // namespace archive
