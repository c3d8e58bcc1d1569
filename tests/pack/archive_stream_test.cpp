// tests/pack/archive_stream_test.cpp: the archive written in pieces is byte for byte the one
// WriteArchive writes for the same members, over one volume and many, with stored, compressed,
// empty and restarted members; a too small volume size and a failing volume file end it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_stream.h"
#include "pack/archive_writer.h"
#include "pack/encoder.h"
#include "tests/pack/sample_data.h"

namespace {

using pack_test::Bytes;

// Volume files in memory.
struct Files {
  std::vector<Bytes> volumes;
  std::size_t failWrite = SIZE_MAX;  // the write (counted from 0) that fails
  // Counts across all volumes and includes the write that fails.
  std::size_t writes = 0;
};

// The three callbacks hold a reference to files, which must outlive the returned object.
pack::VolumeOutput OutputInto(Files& files) {
  pack::VolumeOutput output;
  output.open = [&files](std::size_t volume) {
    // Sizing to volume + 1 makes this volume the last one and drops any behind it.
    files.volumes.resize(volume + 1);
    return true;
  };
  output.write = [&files](std::size_t volume, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // The count before the increment is compared, so failWrite 0 fails the very first write. A
    // failed write leaves the bytes untouched.
    if (files.writes++ == files.failWrite) return false;
    Bytes& file = files.volumes.at(volume);
    // A write may go back into bytes already there, such as a header filled in later; taking the
    // larger size keeps the file from shrinking then.
    file.resize(std::max<std::size_t>(file.size(), offset + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  };
  // Undoes output: volumes after this one vanish and this one is cut to size. Rewinding to index 1
  // of four volumes leaves two.
  output.rewind = [&files](std::size_t volume, std::uint64_t size) {
    files.volumes.resize(volume + 1);
    files.volumes[volume].resize(size);
    return true;
  };
  return output;
}

// Writes the members in pieces of `piece` bytes, as create does: an Auto member is compressed
// first and begun again as stored when that is no smaller.
bool WriteInPieces(const std::vector<pack::Member>& members, const pack::ArchiveOptions& options, Files& files,
                   std::string& error, std::size_t piece = 1000) {
  pack::ArchiveStream stream;
  const auto add = [&](const Bytes& bytes) {
    // With pieces of 1000, 2500 bytes go in as 1000, 1000 and 500. Empty data makes no call and
    // counts as success.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t take = std::min(piece, bytes.size() - at);
      if (!pack::AddPacked(stream, std::span(bytes).subspan(at, take))) return false;
    }
    return true;
  };
  bool ok = pack::StartArchiveStream(stream, options, OutputInto(files));
  for (const pack::Member& member : members) {
    if (!ok) break;
    pack::MemberHeader header;
    header.name = member.name;
    // The unpacked size, which is known at the start; the packed size only emerges as the pieces
    // are added.
    header.size = static_cast<std::uint32_t>(member.data.size());
    // Auto starts out as Compressed and may be restarted below.
    header.method = member.storage == pack::Storage::Stored ? pack::Storage::Stored : pack::Storage::Compressed;
    header.attributes = member.attributes;
    header.timeStamp = member.timeStamp;
    header.fileVersionHigh = member.fileVersionHigh;
    const Bytes packed = member.data.empty() || header.method == pack::Storage::Stored
                             ? member.data
                             : pack::EncodeStream(member.data, options.parse);
    ok = pack::BeginMember(stream, header) && add(packed);
    // Equal sizes go to stored as well. Empty members are left out, as 0 >= 0 would restart them
    // for nothing.
    if (ok && member.storage == pack::Storage::Auto && !member.data.empty() && packed.size() >= member.data.size()) {
      ok = pack::RestartMember(stream, pack::Storage::Stored) && add(member.data);
    }
    ok = ok && pack::EndMember(stream);
  }
  ok = ok && pack::FinishArchiveStream(stream);
  // Copied on success and failure alike, since the stream goes away on return.
  error = stream.error;
  return ok;
}

pack::Member Member(std::string name, Bytes data, pack::Storage storage) {
  pack::Member member = pack::MakeMember(std::move(name), std::move(data), storage);
  // A fixed, nonzero time makes this field count in the byte comparison.
  member.timeStamp = 0x3A214C21;
  return member;
}

TEST(ArchiveStream, WritesWhatWriteArchiveWrites) {
  using pack::Storage;
  // The noise does not shrink, so it takes the restart path, with volumes already partly written
  // in the small-volume cases.
  const std::vector<pack::Member> mixed = {
      Member("readme.txt", pack_test::SampleText(9000), Storage::Auto),
      Member("empty", {}, Storage::Auto),
      Member("noise.bin", pack_test::SampleRandom(7000), Storage::Auto),  // stored after all
      Member("setup.exe", pack_test::SampleBinary(12000), Storage::Compressed),
      Member("empty.sto", {}, Storage::Stored),
      Member("sub\\raw.dat", pack_test::SampleText(3000, 9), Storage::Stored),
  };
  struct Case {
    const char* what;
    std::uint32_t volumeSize;
    std::uint16_t headerSize;
  };
  // A volume size of 0 means no limit. At 80 bytes members are cut into many small blocks, so a
  // restart may have to go back over several volumes.
  const Case cases[] = {
      {"one volume", 0, 14},
      {"a padded archive header", 0, 20},
      {"volumes of 2000 bytes", 2000, 14},
      {"volumes just above a header and a block", 80, 14},
      {"volumes of 4100 bytes, padded headers", 4100, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pack::ArchiveOptions options;
    options.maxVolumeSize = c.volumeSize;
    options.headerSize = c.headerSize;
    const pack::WrittenArchive whole = pack::WriteArchive(mixed, options);
    ASSERT_TRUE(whole.error.empty()) << whole.error;
    Files files;
    std::string error;
    ASSERT_TRUE(WriteInPieces(mixed, options, files, error)) << error;
    // Fatal, because the loop below indexes both lists by the same number.
    ASSERT_EQ(files.volumes.size(), whole.volumes.size());
    for (std::size_t v = 0; v < whole.volumes.size(); ++v) {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole volumes.
      EXPECT_TRUE(files.volumes[v] == whole.volumes[v]) << "volume " << v + 1 << " differs";
    }
  }
}

TEST(ArchiveStream, EndsOnATooSmallVolumeOrAFailedWrite) {
  const std::vector<pack::Member> members = {Member("a.txt", pack_test::SampleText(500), pack::Storage::Auto)};
  pack::ArchiveOptions tiny;
  tiny.maxVolumeSize = 40;  // below a block header
  Files files;
  std::string error;
  EXPECT_FALSE(WriteInPieces(members, tiny, files, error));
  // Both writers must refuse with the same message.
  EXPECT_EQ(error, pack::WriteArchive(members, tiny).error);

  // Even one small member takes at least four writes, so each of these failures is reached. A new
  // Files per round starts the count at 0 again.
  for (const std::size_t failing : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "write " << failing << " fails");
    Files failed;
    failed.failWrite = failing;
    EXPECT_FALSE(WriteInPieces(members, {}, failed, error));
  }
}

}  // namespace
