// tests/archive/format_test.cpp: the archive records: decoding from bytes, the checks in their order, position codes,
// storage methods and the checksum rule.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/format.h"

namespace {

using archive::ArchiveHeader;
using archive::BlockHeader;

// Checks the byte-level rules of the archive records on data held in memory. The checksum tests
// start from a running value, feed buffers through UpdateCrc32 and compare the result with known
// answers or with a plain loop of one table step per byte. The header tests decode fixed byte
// arrays or fill in a record by hand, then ask the check function for a status, where 0 means
// sound. The last test passes bare flag words to EndsHere and MethodOf. Each test builds its own
// data, so their order does not matter.
std::uint32_t ChecksumOf(const std::string& text) {
  std::uint32_t crc = archive::CrcStart;
  archive::UpdateCrc32(crc, text.data(), static_cast<std::uint16_t>(text.size()));
  return crc;
}

TEST(Checksum, KnownAnswers) {
  // The table is the standard one: the usual CRC-32 (with its final inversion) of "123456789".
  EXPECT_EQ(~ChecksumOf("123456789"), 0xCBF43926u);
  // Without the final inversion.
  EXPECT_EQ(ChecksumOf("abc"), 0xCADBBE3Du);
  // A text of length 0 must leave the running value alone, so this line also fixes CrcStart at
  // 0xFFFFFFFF.
  EXPECT_EQ(ChecksumOf(""), 0xFFFFFFFFu);
  EXPECT_EQ(archive::CrcTable[1], 0x77073096u);
  EXPECT_EQ(archive::CrcTable[255], 0x2D02EF8Du);
}

// UpdateCrc32 changes the running value in place, so a text fed in pieces must end at the same
// value as in one call. The inversion is applied once, after the last piece; inverting between
// pieces would spoil the result.
TEST(Checksum, RunsAcrossChunks) {
  std::uint32_t crc = archive::CrcStart;
  archive::UpdateCrc32(crc, "12345", 5);
  archive::UpdateCrc32(crc, "", 0);
  archive::UpdateCrc32(crc, "6789", 4);
  EXPECT_EQ(~crc, 0xCBF43926u);
}

// The reference: one table step per byte.
std::uint32_t BytewiseChecksum(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  // The low byte of the running value, mixed with the input byte, picks the table row, and the
  // upper three bytes move down by eight bits. The mask keeps the index within 0 to 255.
  for (std::size_t i = 0; i < count; ++i) crc = (crc >> 8) ^ archive::CrcTable[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

TEST(Checksum, SlicedEqualsBytewise) {
  // Lengths around the 16-byte rounds, at every start alignment, from several running values.
  std::vector<std::uint8_t> bytes(4096 + 64);
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    // The top byte is taken because the low bits of this kind of generator repeat after a short
    // cycle.
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  for (const std::uint32_t start : {archive::CrcStart, 0u, 0x12345678u}) {
    // The furthest read is offset 7 plus length 4096, which is 4103 bytes and stays inside the
    // 4160 allocated.
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 255u, 4096u}) {
        std::uint32_t crc = start;
        archive::UpdateCrc32(crc, bytes.data() + offset, static_cast<std::uint16_t>(length));
        EXPECT_EQ(crc, BytewiseChecksum(start, bytes.data() + offset, length))
            << "length " << length << " offset " << offset << " start " << start;
      }
    }
  }
  // The longest buffer a call takes, and a run of zeros and of 0xFF (which meet every table row
  // at its ends).
  std::vector<std::uint8_t> longest(0xFFFF, 0xA5);
  std::uint32_t crc = archive::CrcStart;
  archive::UpdateCrc32(crc, longest.data(), 0xFFFF);
  // 65535 bytes are 4095 rounds of 16 and a tail of 15, so the longest call also ends in the
  // largest possible remainder.
  EXPECT_EQ(crc, BytewiseChecksum(archive::CrcStart, longest.data(), longest.size()));
  for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
    const std::vector<std::uint8_t> same(100, fill);
    crc = archive::CrcStart;
    archive::UpdateCrc32(crc, same.data(), 100);
    EXPECT_EQ(crc, BytewiseChecksum(archive::CrcStart, same.data(), same.size())) << int{fill};
  }
}

// "ARCV", version 0x0200, header size 20, flags 0x00000002, volume 3.
constexpr std::array<std::uint8_t, 14> ArchiveBytes{0x41, 0x52, 0x43, 0x56, 0x00, 0x02, 0x14,
                                                    0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00};

TEST(ArchiveHeaderRecord, DecodesLittleEndianFields) {
  const ArchiveHeader header = archive::DecodeArchiveHeader(ArchiveBytes);
  EXPECT_TRUE(archive::IsArchiveMagic(header.magic));
  EXPECT_EQ(header.version, 0x0200);
  EXPECT_EQ(header.headerSize, 20);
  EXPECT_EQ(header.flags, 2u);
  EXPECT_EQ(header.volumeNumber, 3);
  // The header size of 20 is more than the 14 bytes decoded, and the check accepts it: the size
  // field is carried along, not compared with the record's length.
  EXPECT_EQ(archive::CheckArchiveHeader(header), 0);
}

// A row with several faults must report the one checked first. With version 0x0201 and all flags
// set the answer is ErrArchiveVersion, not ErrCorrupted. Flags count as damage only when all 32
// bits are set: 0xFFFFFFFE, with just bit 0 clear, passes.
TEST(ArchiveHeaderRecord, ChecksInOrder) {
  struct Case {
    const char* what;
    std::array<char, 4> magic;
    std::uint16_t version;
    std::uint32_t flags;
    archive::Status expected;
  };
  const Case cases[] = {
      {"sound", {'A', 'R', 'C', 'V'}, 0x0200, 1, 0},
      {"flags 0 are sound", {'A', 'R', 'C', 'V'}, 0x0200, 0, 0},
      {"wrong magic before all else", {'B', 'L', 'C', 'K'}, 0x0201, 0xFFFFFFFF, archive::ErrNotAnArchive},
      {"version before flags", {'A', 'R', 'C', 'V'}, 0x0201, 0xFFFFFFFF, archive::ErrArchiveVersion},
      {"all flags set", {'A', 'R', 'C', 'V'}, 0x0200, 0xFFFFFFFF, archive::ErrCorrupted},
      {"other flag bits are no damage", {'A', 'R', 'C', 'V'}, 0x0200, 0xFFFFFFFE, 0},
  };
  for (const Case& c : cases) {
    ArchiveHeader header;
    header.magic = c.magic;
    header.version = c.version;
    header.flags = c.flags;
    EXPECT_EQ(archive::CheckArchiveHeader(header), c.expected) << c.what;
  }
}

// "BLCK" 0x0200, header size 48, flags 0x21, packed 5, name "a.b", unpacked 7, second 5,
// attributes 0x20, time stamp 0x1F2E3D4C, file version 0x0002001D / 0, crc 0x89ABCDEF.
constexpr std::array<std::uint8_t, 16> BlockFixed{0x42, 0x4C, 0x43, 0x4B, 0x00, 0x02, 0x30, 0x00,
                                                  0x21, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
// Seven 32-bit fields of four bytes each, lowest byte first: 4C 3D 2E 1F is the time stamp
// 0x1F2E3D4C.
constexpr std::array<std::uint8_t, 28> BlockTail{0x07, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x20, 0x00,
                                                 0x00, 0x00, 0x4C, 0x3D, 0x2E, 0x1F, 0x1D, 0x00, 0x02, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0xEF, 0xCD, 0xAB, 0x89};

// A block header is decoded in three steps into the same record, because the name between the
// fixed part and the tail varies in length.
TEST(BlockHeaderRecord, DecodesEveryField) {
  BlockHeader record;
  archive::DecodeBlockFixed(BlockFixed, record);
  const std::array<std::uint8_t, 3> name{'a', '.', 'b'};
  archive::DecodeBlockName(name, record);
  archive::DecodeBlockTail(BlockTail, record);
  EXPECT_EQ(archive::CheckBlockHeader(record), 0);
  // 48 is 16 fixed bytes, one byte for the name's length, three for "a.b" and 28 for the tail.
  EXPECT_EQ(record.headerSize, 48);
  EXPECT_EQ(record.flags, 0x21u);
  EXPECT_EQ(record.packedSize, 5u);
  EXPECT_STREQ(record.name.data(), "a.b");
  EXPECT_EQ(record.unpackedSize, 7u);
  EXPECT_EQ(record.secondSize, 5u);
  EXPECT_EQ(record.attributes, 0x20u);
  EXPECT_EQ(record.timeStamp, 0x1F2E3D4Cu);
  EXPECT_EQ(record.fileVersionHigh, 0x0002001Du);
  EXPECT_EQ(record.fileVersionLow, 0u);
  EXPECT_EQ(record.crc, 0x89ABCDEFu);
}

TEST(BlockHeaderRecord, NameOfFullLengthIsTerminated) {
  BlockHeader record;
  // Filling the array first makes sure the terminator comes from DecodeBlockName and not from
  // zeros that were already there.
  record.name.fill('x');
  std::vector<std::uint8_t> name(255, 'n');
  archive::DecodeBlockName(name, record);
  EXPECT_EQ(std::strlen(record.name.data()), 255u);
}

// The magic is compared to its last letter: "BLCX" gives ErrBlockHeader even though its version
// and flags are wrong too.
TEST(BlockHeaderRecord, ChecksInOrder) {
  struct Case {
    const char* what;
    std::array<char, 4> magic;
    std::uint16_t version;
    std::uint32_t flags;
    archive::Status expected;
  };
  const Case cases[] = {
      {"sound", {'B', 'L', 'C', 'K'}, 0x0200, 0x21, 0},
      {"another archive's magic is still no block", {'A', 'R', 'C', 'V'}, 0x0200, 0x21, archive::ErrBlockHeader},
      {"magic first", {'B', 'L', 'C', 'X'}, 0x0201, 0xFFFFFFFF, archive::ErrBlockHeader},
      {"version 0x0201 is a version error", {'B', 'L', 'C', 'K'}, 0x0201, 0x21, archive::ErrArchiveVersion},
      {"flags all set", {'B', 'L', 'C', 'K'}, 0x0200, 0xFFFFFFFF, archive::ErrCorrupted},
  };
  for (const Case& c : cases) {
    BlockHeader record;
    record.magic = c.magic;
    record.version = c.version;
    record.flags = c.flags;
    EXPECT_EQ(archive::CheckBlockHeader(record), c.expected) << c.what;
  }
}

// The rows end here when bit 0 or bit 3 is set: 0x21 and 0x11 through bit 0, 0x08 through bit 3,
// while 0x02, 0x04 and 0x06 go on. Bit 5 means compressed and is looked at before bit 4, stored,
// so 0x30 is compressed; with neither bit there is no method.
TEST(PositionAndMethod, SingleBitsDecide) {
  struct Case {
    std::uint32_t flags;
    bool ends;
    archive::StorageMethod method;
  };
  const Case cases[] = {
      {0x21, true, archive::StorageMethod::Compressed},
      {0x11, true, archive::StorageMethod::Stored},
      {0x30, false, archive::StorageMethod::Compressed},  // both bits: compressed wins
      {0x02, false, archive::StorageMethod::None},
      {0x04, false, archive::StorageMethod::None},
      {0x08, true, archive::StorageMethod::None},
      {0x00, false, archive::StorageMethod::None},  // code 0: more follows
      {0x06, false, archive::StorageMethod::None},
      {0x0F, true, archive::StorageMethod::None},
      {0xC0, false, archive::StorageMethod::None},  // other bits carry nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::EndsHere(c.flags), c.ends) << std::hex << c.flags;
    EXPECT_EQ(archive::MethodOf(c.flags), c.method) << std::hex << c.flags;
  }
}

}  // namespace
