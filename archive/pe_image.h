// archive/pe_image: the few facts of a 32- or 64-bit Windows program's headers (PE) that the
// archive reader and the package tools need: where its headers, data directories and resources
// lie, and the certificate table that a signature appends behind everything else. A signed setup
// package carries that table behind its archives, so the archive of such a file ends where the
// table begins. Bytes come through the caller's ByteReader; nothing here opens a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/package_format.h"

namespace archive {

// File offsets of a PE program's header fields.
struct PeLayout {
  std::uint32_t headerAt = 0;  // the "PE\0\0" signature (the DOS header's field at 3Ch)
  std::uint16_t machine = 0;   // 0x014C i386, 0x8664 x86-64, ...
  std::uint16_t sectionCount = 0;
  std::uint32_t timeStampAt = 0;     // the file header's TimeDateStamp
  std::uint32_t checkSumAt = 0;      // the optional header's CheckSum
  std::uint32_t directoriesAt = 0;   // the first data directory (8 bytes each: address, size)
  std::uint32_t directoryCount = 0;  // NumberOfRvaAndSizes, at most 16 taken
  std::uint32_t sectionTableAt = 0;  // the first section header (40 bytes each)
};

inline constexpr std::uint32_t PeResourceDirectory = 2;
inline constexpr std::uint32_t PeSecurityDirectory = 4;  // its address is a file offset, not an RVA
inline constexpr std::uint32_t PeSectionHeaderSize = 40;
// A signing tool pads the file with up to 7 zero bytes so that the table starts at a multiple of 8.
inline constexpr std::uint32_t CertificateAlignment = 8;

// The layout of the program's headers; false when the file is no PE program (no "MZ", no
// "PE\0\0" where the DOS header points, an optional header of an unknown kind or cut short).
[[nodiscard]] bool ReadPeLayout(const ByteReader& read, PeLayout& layout);

// A data directory's address and size; false when the program has fewer directories.
[[nodiscard]] bool ReadPeDirectory(const ByteReader& read, const PeLayout& layout, std::uint32_t index,
                                   std::uint32_t& address, std::uint32_t& size);

// Where the data of resource type/id (of any language, the first) lie in the file: offset and
// size. False when the program has no such resource or its resource directory is malformed.
[[nodiscard]] bool FindPeResource(const ByteReader& read, std::uint16_t type, std::uint16_t id, std::uint32_t& offset,
                                  std::uint32_t& size);

// The certificate table of a signed program: where it starts in the file and its size.
struct CertificateTable {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// The certificate table that the program's security directory names; false when the file is no
// PE program or is not signed. A directory that names no table inside the file (past its end,
// inside the headers, of size 0) counts as none, so such a file is read as an unsigned one.
[[nodiscard]] bool FindCertificateTable(const ByteReader& read, std::uint64_t fileSize, CertificateTable& table);

}  // namespace archive
