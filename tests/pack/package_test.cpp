// tests/pack/package_test.cpp: building setup packages from a stub and archives, finding the
// ConfigBlock of a finished file, and telling the kind of a stub program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pack/package.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Least significant byte first: 0x4910 goes out as 10 49 00 00.
void Put32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The delivered ConfigBlock: marker, 0x4910, 0x5900, 0x16CF2, 0x76922, 128 x 0xAA; or, with
// `position`, a filled-in block that names that offset as its own.
Bytes DeliveredBlock(std::uint32_t position = 0x4910) {
  Bytes block{0x53, 0x7E, 0x53, 0x7E};
  Put32(block, position);
  Put32(block, 0x5900);
  Put32(block, 0x16CF2);
  Put32(block, 0x76922);
  block.insert(block.end(), 128, 0xAA);
  return block;
}

// A stub of `before` bytes, the block, and `after` bytes.
Bytes Stub(std::size_t before, std::size_t after) {
  // Neither filler value occurs in the marker, so the stub holds exactly one marker and it stands
  // at offset `before`.
  Bytes stub(before, 0x11);
  const Bytes block = DeliveredBlock();
  stub.insert(stub.end(), block.begin(), block.end());
  stub.insert(stub.end(), after, 0x22);
  return stub;
}

// Counterpart of Put32. It checks no bounds, so `at + 3` must lie inside bytes. The top byte is
// shifted apart as unsigned, since a value of 0x80 or more shifted by 24 would not fit a signed
// int.
std::uint32_t Get32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The block starts at 100, so its fields stand at 104, 108, 112 and 116. The stub is 100 + 148 +
// 50 = 298 bytes, which puts the archives at 298 and 328 and the end at 335.
TEST(BuildPackage, FillsTheBlockAndAppendsTheArchivesInOrder) {
  const Bytes stub = Stub(100, 50);
  const std::vector<Bytes> archives{Bytes(30, 0xA1), Bytes(7, 0xB2)};
  Bytes package;
  pack::ConfigFields fields{};
  ASSERT_EQ(pack::BuildPackage(stub, archives, package, &fields), pack::PackageStatus::Ok);

  ASSERT_EQ(package.size(), stub.size() + 37);
  EXPECT_EQ(Get32(package, 104), 100u) << "blockPosition: the block's own offset";
  EXPECT_EQ(Get32(package, 108), stub.size()) << "archiveOffset: right behind the stub";
  EXPECT_EQ(Get32(package, 112), stub.size() + 30) << "secondArchiveOffset";
  EXPECT_EQ(Get32(package, 116), package.size()) << "fileSize";
  EXPECT_EQ(fields.blockPosition, 100u);
  EXPECT_EQ(fields.fileSize, package.size());
  // Marker, reserved bytes and the rest of the stub stay as they were.
  EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + 104, package.begin()));
  // Bytes 104 to 119 are the four fields and the only part of the stub that may change; comparison
  // resumes at 120, the first reserved byte.
  EXPECT_TRUE(std::equal(stub.begin() + 120, stub.end(), package.begin() + 120));
  EXPECT_EQ(package[stub.size()], 0xA1);
  EXPECT_EQ(package[stub.size() + 30], 0xB2);
}

// With the block at 8 the fields stand at 12, 16, 20 and 24. Both archive offsets must become 0,
// replacing the delivered 0x5900 and 0x16CF2, while the size is still filled in.
TEST(BuildPackage, WithoutArchivesPointsToTheExternalArchive) {
  const Bytes stub = Stub(8, 0);
  Bytes package;
  ASSERT_EQ(pack::BuildPackage(stub, {}, package), pack::PackageStatus::Ok);
  EXPECT_EQ(package.size(), stub.size());
  EXPECT_EQ(Get32(package, 12), 8u);
  EXPECT_EQ(Get32(package, 16), 0u) << "archiveOffset 0: SETUPMN.ARV beside the program";
  EXPECT_EQ(Get32(package, 20), 0u);
  EXPECT_EQ(Get32(package, 24), stub.size());
}

TEST(BuildPackage, RefusesAStubWithoutExactlyOneBlock) {
  const Bytes block = DeliveredBlock();
  Bytes twice = Stub(10, 10);
  twice.insert(twice.end(), block.begin(), block.end());
  Bytes cutShort = Stub(10, 0);
  // The marker at offset 10 stays whole and only the last reserved byte is gone; a marker without
  // its full 148 bytes behind it counts as missing.
  cutShort.resize(cutShort.size() - 1);
  const struct {
    const char* name;
    Bytes stub;
    pack::PackageStatus expected;
  } cases[] = {
      {"no marker", Bytes(300, 0x53), pack::PackageStatus::MarkerMissing},
      {"marker twice", twice, pack::PackageStatus::MarkerRepeated},
      {"block cut short by the end", cutShort, pack::PackageStatus::MarkerMissing},
      {"empty", Bytes{}, pack::PackageStatus::MarkerMissing},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that a refusal which clears or partly writes the output is noticed.
    Bytes package{1, 2, 3};
    EXPECT_EQ(pack::BuildPackage(c.stub, {}, package), c.expected) << c.name;
    EXPECT_EQ(package, (Bytes{1, 2, 3})) << c.name << ": output untouched";
  }
}

TEST(FindConfigBlock, TakesOnlyABlockThatNamesItsOwnOffset) {
  pack::ConfigFields fields{};
  // A stub's block is not filled in yet: it names 0x4910, not where it stands.
  EXPECT_EQ(archive::FindConfigBlock(Stub(5, 5), fields), pack::PackageStatus::MarkerMissing);
  std::size_t at = 0;
  ASSERT_EQ(archive::FindStubBlock(Stub(5, 5), at), pack::PackageStatus::Ok);
  EXPECT_EQ(at, 5u);

  Bytes filled(5, 0x11);
  const Bytes block = DeliveredBlock(5);
  filled.insert(filled.end(), block.begin(), block.end());
  ASSERT_EQ(archive::FindConfigBlock(filled, fields), pack::PackageStatus::Ok);
  EXPECT_EQ(fields.blockPosition, 5u);
  EXPECT_EQ(fields.archiveOffset, 0x5900u);
  EXPECT_EQ(fields.secondArchiveOffset, 0x16CF2u);
  EXPECT_EQ(fields.fileSize, 0x76922u);
  EXPECT_TRUE(fields.reservedIntact);
  filled.back() = 0;
  ASSERT_EQ(archive::FindConfigBlock(filled, fields), pack::PackageStatus::Ok);
  EXPECT_FALSE(fields.reservedIntact);

  // An archive that holds the marker's bytes by chance does not hide the filled-in block.
  Bytes archive(20, 0x00);
  const Bytes lookalike = DeliveredBlock();
  archive.insert(archive.end(), lookalike.begin(), lookalike.end());
  Bytes package;
  ASSERT_EQ(pack::BuildPackage(Stub(64, 16), std::vector<Bytes>{archive}, package), pack::PackageStatus::Ok);
  ASSERT_EQ(archive::FindConfigBlock(package, fields), pack::PackageStatus::Ok);
  EXPECT_EQ(fields.blockPosition, 64u);
  EXPECT_EQ(fields.archiveOffset, 64u + 148u + 16u);
  EXPECT_EQ(fields.fileSize, package.size());

  EXPECT_EQ(archive::FindConfigBlock(Bytes(40, 0), fields), pack::PackageStatus::MarkerMissing);
}

}  // namespace

namespace {

// A package larger than one piece of the reader: markers are found across the seams between
// pieces (1 MiB, the next one starting three bytes early), once each.
TEST(FindConfigBlock, FindsMarkersAcrossTheSeamsOfALargeFile) {
  constexpr std::size_t Seam = std::size_t{1} << 20;
  for (const std::size_t at : {Seam - 4, Seam - 3, Seam - 2, Seam - 1, Seam, 2 * Seam - 5}) {
    SCOPED_TRACE(testing::Message() << "block at " << at);
    Bytes file(3 * Seam + 200, 0x33);
    const Bytes block = DeliveredBlock(static_cast<std::uint32_t>(at));
    std::copy(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    pack::ConfigFields fields{};
    ASSERT_EQ(archive::FindConfigBlock(file, fields), pack::PackageStatus::Ok);
    EXPECT_EQ(fields.blockPosition, at);
    EXPECT_EQ(fields.archiveOffset, 0x5900u);

    // A second block across the last seam that names its own offset too makes two.
    const std::size_t second = 3 * Seam - 8;
    const Bytes other = DeliveredBlock(static_cast<std::uint32_t>(second));
    std::copy(other.begin(), other.end(), file.begin() + static_cast<std::ptrdiff_t>(second));
    EXPECT_EQ(archive::FindConfigBlock(file, fields), pack::PackageStatus::MarkerRepeated);
  }
}

// A program's first bytes: "MZ" with the new header's offset at 3Ch and that header's bytes.
Bytes ProgramHead(std::uint32_t newHeader, const Bytes& header) {
  // Long enough for the 64-byte DOS header, whose last four bytes, from 3Ch, hold the new header's
  // offset, plus 64 bytes for that header.
  Bytes bytes(0x80, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (int i = 0; i < 4; ++i)
    bytes[0x3C + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(newHeader >> (8 * i));
  // Header bytes past the end are dropped, which lets a case cut a signature short: at 0x7E only
  // two bytes fit.
  for (std::size_t i = 0; i < header.size() && newHeader + i < bytes.size(); ++i) bytes[newHeader + i] = header[i];
  return bytes;
}

TEST(StubKind, TheFirstBytesTellTheKindOfProgram) {
  struct KindCase {
    const char* name;
    Bytes bytes;
    archive::StubKind expected;
  };
  const KindCase cases[] = {
      {"a 32-bit Windows program", ProgramHead(0x40, {'P', 'E', 0, 0, 0x4C, 0x01}), archive::StubKind::Windows32},
      {"a 64-bit Windows program", ProgramHead(0x40, {'P', 'E', 0, 0, 0x64, 0x86}), archive::StubKind::Windows64},
      {"a 16-bit Windows program", ProgramHead(0x40, {'N', 'E'}), archive::StubKind::Windows16},
      {"a DOS program (no new header)", ProgramHead(0, {}), archive::StubKind::Dos},
      {"a DOS program whose header offset points past the file", ProgramHead(0x7FFFFFFF, {}), archive::StubKind::Dos},
      {"a PE signature cut by the end of the file", ProgramHead(0x7E, {'P', 'E'}), archive::StubKind::Dos},
      {"an ELF program", Bytes{0x7F, 'E', 'L', 'F', 1, 1}, archive::StubKind::Elf},
      {"too short for a DOS header", Bytes{'M', 'Z', 0}, archive::StubKind::Unknown},
      {"no program at all", Bytes(0x80, 0x11), archive::StubKind::Unknown},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(c.expected, archive::StubKindOf(c.bytes)) << c.name;
  }
  EXPECT_STREQ("32-bit Windows program", archive::StubKindText(archive::StubKind::Windows32));
}

}  // namespace
