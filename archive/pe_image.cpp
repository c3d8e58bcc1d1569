// archive/pe_image: reading a PE program's header layout and its certificate table.
#include "archive/pe_image.h"

#include <algorithm>
#include <array>

#include "support/little_endian.h"

namespace archive {
namespace {

constexpr std::uint32_t DosHeaderSize = 0x40;
constexpr std::uint32_t NewHeaderField = 0x3C;
constexpr std::uint32_t FileHeaderSize = 20;  // behind the four signature bytes
constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
constexpr std::uint32_t MaxDirectories = 16;

}  // namespace

bool ReadPeLayout(const ByteReader& read, PeLayout& layout) {
  layout = PeLayout{};
  std::array<std::uint8_t, DosHeaderSize> dos{};
  if (!read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const std::uint32_t headerAt = support::LoadLittle32(dos, NewHeaderField);
  if (headerAt < DosHeaderSize || headerAt > 0x10000000) return false;
  // Signature, file header, and the optional header's fixed part up to its directory count.
  std::array<std::uint8_t, 4 + FileHeaderSize + 112> header{};
  if (!read(headerAt, std::span(header).first(4 + FileHeaderSize + 2))) return false;
  if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return false;
  const std::uint32_t optionalAt = headerAt + 4 + FileHeaderSize;
  const std::uint16_t optionalSize = support::LoadLittle16(header, 4 + 16);
  const std::uint16_t magic = support::LoadLittle16(header, 4 + FileHeaderSize);
  // The directory count stands at 92 (PE32) or 108 (PE32+) of the optional header.
  const std::uint32_t countAt = magic == Pe32Magic ? 92 : magic == Pe32PlusMagic ? 108 : 0;
  if (countAt == 0 || optionalSize < countAt + 4) return false;
  if (!read(optionalAt, std::span(header).subspan(4 + FileHeaderSize, countAt + 4))) return false;
  layout.headerAt = headerAt;
  layout.machine = support::LoadLittle16(header, 4);
  layout.sectionCount = support::LoadLittle16(header, 4 + 2);
  layout.timeStampAt = headerAt + 4 + 4;
  layout.checkSumAt = optionalAt + 64;
  layout.directoriesAt = optionalAt + countAt + 4;
  const std::uint32_t fitting = (optionalSize - countAt - 4) / 8;
  layout.directoryCount =
      std::min({support::LoadLittle32(header, 4 + FileHeaderSize + countAt), MaxDirectories, fitting});
  layout.sectionTableAt = optionalAt + optionalSize;
  return true;
}

bool ReadPeDirectory(const ByteReader& read, const PeLayout& layout, std::uint32_t index, std::uint32_t& address,
                     std::uint32_t& size) {
  if (index >= layout.directoryCount) return false;
  std::array<std::uint8_t, 8> entry{};
  if (!read(layout.directoriesAt + index * 8, entry)) return false;
  address = support::LoadLittle32(entry, 0);
  size = support::LoadLittle32(entry, 4);
  return true;
}

bool FindCertificateTable(const ByteReader& read, std::uint64_t fileSize, CertificateTable& table) {
  table = CertificateTable{};
  PeLayout layout;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  if (!ReadPeLayout(read, layout) || !ReadPeDirectory(read, layout, PeSecurityDirectory, offset, size)) return false;
  const std::uint64_t headersEnd = std::uint64_t{layout.sectionTableAt} + layout.sectionCount * PeSectionHeaderSize;
  if (size == 0 || offset < headersEnd || std::uint64_t{offset} + size > fileSize) return false;
  table = CertificateTable{offset, size};
  return true;
}

}  // namespace archive
