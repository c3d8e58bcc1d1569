// tests/pack/archive_writer_test.cpp: the in-memory archive writer: the byte layout, cutting members
// into blocks, dealing blocks out over volumes, and the choice of storage.
#include <gtest/gtest.h>

#include <map>

#include "archive/format.h"
#include "pack/archive_writer.h"
#include "tests/archive/archive_test_support.h"

namespace {

using archive_test::Bytes;

// One block as it lies in a volume: its decoded header and a copy of its packed bytes, which stay
// compressed if the member was.
struct ParsedBlock {
  archive::BlockHeader header;
  Bytes data;
};

// Walks one volume's bytes with the record decoders.
std::vector<ParsedBlock> ParseVolume(const Bytes& volume, archive::ArchiveHeader& header) {
  header = archive::DecodeArchiveHeader(std::span<const std::uint8_t, 14>(volume.data(), 14));
  std::vector<ParsedBlock> blocks;
  // The walk starts at the header size the volume states, not at 14, so padding after the archive
  // header is skipped.
  std::size_t at = header.headerSize;
  while (at < volume.size()) {
    ParsedBlock block;
    // A block header is 16 fixed bytes, a length byte, n name bytes and a 28-byte tail, 45 + n in
    // all; the name "a.b" gives 48. The length has to be read first, since it decides where the
    // tail begins.
    archive::DecodeBlockFixed(std::span<const std::uint8_t, 16>(volume.data() + at, 16), block.header);
    const std::size_t n = volume[at + 16];
    archive::DecodeBlockName(std::span<const std::uint8_t>(volume.data() + at + 17, n), block.header);
    archive::DecodeBlockTail(std::span<const std::uint8_t, 28>(volume.data() + at + 17 + n, 28), block.header);
    // The data is located from the name length, while the step to the next block uses the header
    // size the block states. The two agree only when that size is 45 + n.
    const std::size_t dataAt = at + 45 + n;
    block.data.assign(volume.begin() + static_cast<std::ptrdiff_t>(dataAt),
                      volume.begin() + static_cast<std::ptrdiff_t>(dataAt + block.header.packedSize));
    at += block.header.headerSize + block.header.packedSize;
    blocks.push_back(block);
  }
  // The loop also ends when a block's sizes carry the position past the end, so equality is what
  // shows that the records fill the volume exactly.
  EXPECT_EQ(at, volume.size());
  return blocks;
}

TEST(ArchiveWriter, LaysOutHeaderAndStoredBlockByteForByte) {
  pack::Member member = pack::MakeMember("a.b", {'x', 'y'}, pack::Storage::Stored);
  member.timeStamp = 0x1F2E3D4C;
  member.fileVersionHigh = 0x0002001D;
  const pack::WrittenArchive written = pack::WriteArchive({member});
  ASSERT_TRUE(written.error.empty()) << written.error;
  ASSERT_EQ(written.volumes.size(), 1u);
  // The checksum is taken over the packed bytes, which for a stored member are simply its data.
  const std::uint32_t crc = pack::ArchiveChecksum(member.data);
  // Byte 0 is the lowest, matching the little-endian fields: a crc of 0x11223344 would give 0x44
  // first.
  const auto crcByte = [crc](int i) { return static_cast<std::uint8_t>(crc >> (8 * i)); };
  // clang-format off
  const Bytes expected = {
      'A', 'R', 'C', 'V',                                  // archive header: magic
      0x00, 0x02,                                          //   version
      0x0E, 0x00,                                          //   header size, 14
      0x01, 0x00, 0x00, 0x00,                              //   flags: PartWhole
      0x01, 0x00,                                          //   volume number
      'B', 'L', 'C', 'K',                                  // block header: magic
      0x00, 0x02,                                          //   version
      0x30, 0x00,                                          //   header size, 45 + 3
      0x11, 0x00, 0x00, 0x00,                              //   flags: PartWhole, stored
      0x02, 0x00, 0x00, 0x00,                              //   packed size
      0x03,                                                //   name length
      'a', '.', 'b',                                       //   name
      0x02, 0x00, 0x00, 0x00,                              //   unpacked size
      0x02, 0x00, 0x00, 0x00,                              //   second size
      0x20, 0x00, 0x00, 0x00,                              //   attributes: archive
      0x4C, 0x3D, 0x2E, 0x1F,                              //   time stamp
      0x1D, 0x00, 0x02, 0x00,                              //   file version, high half first
      0x00, 0x00, 0x00, 0x00,                              //   file version, low half
      crcByte(0), crcByte(1), crcByte(2), crcByte(3),      //   crc
      'x', 'y',                                            // the data
  };
  // clang-format on
  EXPECT_EQ(written.volumes[0], expected);
  EXPECT_EQ(written.blocks[0].offset, 14u);
}

TEST(ArchiveWriter, HeaderSizePadsTheArchiveHeader) {
  pack::ArchiveOptions options;
  // Six more than the 14 bytes of fields, so offsets 14 to 19 are padding and the first block's
  // magic begins at 20.
  options.headerSize = 20;
  const pack::WrittenArchive written = pack::WriteArchive({pack::MakeMember("x", {1})}, options);
  ASSERT_TRUE(written.error.empty());
  EXPECT_EQ(written.blocks[0].offset, 20u);
  EXPECT_EQ(written.volumes[0][14], 0);
  EXPECT_EQ(written.volumes[0][20], 'B');
}

TEST(ArchiveWriter, ChoosesStorage) {
  // The same noise is packed twice, once left to the writer and once with MakeMember's default
  // storage, so the two results differ by the storage asked for and not by the data.
  const Bytes noise = archive_test::NoiseBytes(4000, 1);
  const Bytes text = archive_test::TextBytes(4000, 1);
  const pack::WrittenArchive written =
      pack::WriteArchive({pack::MakeMember("n", noise, pack::Storage::Auto),
                          pack::MakeMember("t", text, pack::Storage::Auto), pack::MakeMember("c", noise)});
  ASSERT_TRUE(written.error.empty());
  archive::ArchiveHeader header;
  const auto blocks = ParseVolume(written.volumes[0], header);
  ASSERT_EQ(blocks.size(), 3u);
  // The low four bits tell which part of the member the block is, 1 being the whole; 0x10 marks
  // stored data and 0x20 compressed.
  EXPECT_EQ(blocks[0].header.flags, 0x11u);
  EXPECT_EQ(blocks[0].data, noise);
  EXPECT_EQ(blocks[1].header.flags, 0x21u);
  EXPECT_LT(blocks[1].data.size(), text.size());
  EXPECT_EQ(blocks[2].header.flags, 0x21u);  // compressed because told, although it grows
  EXPECT_EQ(written.methods,
            (std::vector<pack::Storage>{pack::Storage::Stored, pack::Storage::Compressed, pack::Storage::Compressed}));
}

// Left to the writer, a member that shrinks by less than a 64th is stored (its stream would
// decode far slower than its bytes copy); one that shrinks by more is compressed.
TEST(ArchiveWriter, StoresWhatShrinksTooLittle) {
  // The noise hardly compresses, so the length of the text after it sets how much the whole can
  // shrink.
  auto noiseThenText = [](std::size_t text) {
    Bytes bytes = archive_test::NoiseBytes(100000, 3);
    const Bytes words = archive_test::TextBytes(text, 3);
    bytes.insert(bytes.end(), words.begin(), words.end());
    return bytes;
  };
  // A 64th of these 101000 bytes is about 1578, more than the 1000 bytes of text could save; for
  // the 108000 bytes below it is about 1687, which 8000 bytes of text can exceed.
  const Bytes slight = noiseThenText(1000);
  const Bytes enough = noiseThenText(8000);
  const std::size_t slightPacked = pack::EncodeStream(slight).size();
  // These asserts check the inputs, not the writer: the first must shrink yet not get below
  // StoredFrom, the second must get below it. If the encoder's output sizes change, the text
  // lengths may need adjusting.
  ASSERT_LT(slightPacked, slight.size());
  ASSERT_GE(slightPacked, pack::StoredFrom(slight.size()));
  ASSERT_LT(pack::EncodeStream(enough).size(), pack::StoredFrom(enough.size()));
  const pack::WrittenArchive written = pack::WriteArchive(
      {pack::MakeMember("s", slight, pack::Storage::Auto), pack::MakeMember("e", enough, pack::Storage::Auto)});
  ASSERT_TRUE(written.error.empty());
  archive::ArchiveHeader header;
  const auto blocks = ParseVolume(written.volumes[0], header);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].header.flags, 0x11u);
  EXPECT_EQ(blocks[0].data, slight);
  EXPECT_EQ(blocks[1].header.flags, 0x21u);
}

TEST(ArchiveWriter, SplitsOverVolumesWithinTheLimit) {
  std::vector<pack::Member> members;
  // Sizes run from 150 to 557 bytes, with even members stored and odd ones compressed. Stored m10,
  // at 520 bytes, cannot fit a 400-byte volume and has to be split.
  for (std::uint32_t i = 0; i < 12; ++i) {
    std::string name = "m";
    name += std::to_string(i);
    members.push_back(pack::MakeMember(name, archive_test::TextBytes(150 + 37 * i, i),
                                       i % 2 == 0 ? pack::Storage::Stored : pack::Storage::Compressed));
    if (i == 3) members.back().cuts = {5};
  }
  pack::ArchiveOptions options;
  options.maxVolumeSize = 400;
  const pack::WrittenArchive written = pack::WriteArchive(members, options);
  ASSERT_TRUE(written.error.empty()) << written.error;
  // With at least three volumes, there is a first, a middle and a last one to check.
  ASSERT_GE(written.volumes.size(), 3u);
  // Both maps are keyed by member name and filled in volume order, so the names must be unique for
  // the pieces to join up correctly.
  std::map<std::string, Bytes> streams;
  std::map<std::string, std::vector<std::uint32_t>> codes;
  for (std::size_t v = 0; v < written.volumes.size(); ++v) {
    EXPECT_LE(written.volumes[v].size(), 400u);
    archive::ArchiveHeader header;
    const auto blocks = ParseVolume(written.volumes[v], header);
    EXPECT_EQ(header.volumeNumber, v + 1);
    // The first volume carries 2, the last 8 and those between 4; five volumes would give 2, 4, 4,
    // 4, 8. The code for a lone volume, 1, cannot occur here.
    const std::uint32_t code = v == 0 ? 2 : (v + 1 == written.volumes.size() ? 8 : 4);
    EXPECT_EQ(header.flags, code);
    for (const ParsedBlock& block : blocks) {
      const std::string name = block.header.name.data();
      streams[name].insert(streams[name].end(), block.data.begin(), block.data.end());
      // The mask drops the storage bits, so 0x12 and 0x22 both count as a first part, 2.
      codes[name].push_back(block.header.flags & 0x0F);
      EXPECT_EQ(block.header.secondSize, block.header.packedSize);
    }
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string name = members[i].name;
    // A compressed member is encoded once as a whole and its stream then cut, so the joined pieces
    // must equal a single EncodeStream. Encoding each block by itself would fail here.
    const Bytes expected = i % 2 == 0 ? members[i].data : pack::EncodeStream(members[i].data);
    EXPECT_EQ(streams[name], expected) << name;
    const auto& c = codes[name];
    // A member in one block is marked whole; otherwise its blocks follow the same 2, 4, 8 pattern
    // as the volumes.
    if (c.size() == 1) {
      EXPECT_EQ(c[0], 1u) << name;
    } else {
      EXPECT_EQ(c.front(), 2u) << name;
      EXPECT_EQ(c.back(), 8u) << name;
      // The bound leaves out both ends, so a member in two blocks has no middle to check.
      for (std::size_t k = 1; k + 1 < c.size(); ++k) EXPECT_EQ(c[k], 4u) << name;
    }
  }
  EXPECT_GE(codes["m3"].size(), 2u);  // the explicit cut
}

TEST(ArchiveWriter, HooksEditImagesBeforeEncoding) {
  pack::ArchiveOptions options;
  // Flipping a bit, rather than setting a fixed value, shows that the true checksum was already in
  // the image when the hook ran. Only the second member is touched, so the first serves as the
  // control.
  options.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    if (place.member == 1) block.crc ^= 1;
  };
  options.editVolume = [](pack::VolumeHeaderImage& header, std::size_t) { header.flags = 0xFFFFFFFF; };
  const pack::WrittenArchive written =
      pack::WriteArchive({pack::MakeMember("a", {1}), pack::MakeMember("b", {2})}, options);
  archive::ArchiveHeader header;
  const auto blocks = ParseVolume(written.volumes[0], header);
  EXPECT_EQ(header.flags, 0xFFFFFFFFu);
  // MakeMember compresses by default, so the checksum is compared with that of the encoded stream
  // and not of the single data byte.
  EXPECT_EQ(blocks[0].header.crc, pack::ArchiveChecksum(pack::EncodeStream(Bytes{1})));
  EXPECT_EQ(blocks[1].header.crc, pack::ArchiveChecksum(pack::EncodeStream(Bytes{2})) ^ 1);
}

TEST(ArchiveWriter, RefusesWhatCannotBeWritten) {
  // The name length is stored in one byte, so 255 is the longest that fits. The refusal comes back
  // as text in error.
  EXPECT_FALSE(pack::WriteArchive({pack::MakeMember(std::string(256, 'n'), {})}).error.empty());
  pack::ArchiveOptions tiny;
  // These 59 bytes hold the archive header and a block header without a name; the member "x" needs
  // at least 61.
  tiny.maxVolumeSize = 14 + 45;  // no room for the name and a data byte
  EXPECT_FALSE(pack::WriteArchive({pack::MakeMember("x", {1})}, tiny).error.empty());
}

// The date is the high half: 15 years after 1980, month 8 and day 15 give 15 * 512 + 8 * 32 + 15 =
// 0x1F0F. The time is the low half, with seconds in steps of two: 14 * 2048 + 30 * 32 + 23 =
// 0x73D7.
TEST(ArchiveWriter, PacksDosDateTime) {
  // 15 August 1995, 14:30:46.
  EXPECT_EQ(pack::PackDosDateTime(1995, 8, 15, 14, 30, 46), (0x1F0Fu << 16) | 0x73D7u);
}

}  // namespace
