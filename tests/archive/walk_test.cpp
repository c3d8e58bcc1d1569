// tests/archive/walk_test.cpp: opening archives and walking their blocks: offsets, concatenated archives, the ends
// of a volume, damaged headers, volume changes, and walks that must end.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive/handle.h"
#include "pack/archive_writer.h"
#include "platform/dos.h"
#include "platform/posix/host.h"
#include "support/file.h"
#include "support/paths.h"
#include "tests/archive/archive_test_support.h"
#include "tests/common/pe_program.h"

namespace {

using archive::BlockHeader;
using archive::ProgressEvent;
using archive_test::Bytes;
using archive_test::Recorder;

// Requires exactly one volume, so it does not suit options that split an archive. The checks are
// EXPECTs because ASSERT cannot be used in a function that returns a value.
Bytes SingleVolume(const std::vector<pack::Member>& members, const pack::ArchiveOptions& options = {}) {
  pack::WrittenArchive written = pack::WriteArchive(members, options);
  EXPECT_TRUE(written.error.empty()) << written.error;
  EXPECT_EQ(written.volumes.size(), 1u);
  return written.volumes.empty() ? Bytes{} : written.volumes[0];
}

// The prefix tells two archives in one file apart. The members differ on purpose: text with the
// default storage, a stored one, and an empty one, whose block has no data to step over.
std::vector<pack::Member> ThreeMembers(const std::string& prefix) {
  return {pack::MakeMember(prefix + "1.txt", archive_test::TextBytes(300, 1)),
          pack::MakeMember(prefix + "2.txt", archive_test::TextBytes(10, 2), pack::Storage::Stored),
          pack::MakeMember(prefix + "3.txt", {})};
}

class Walk : public archive_test::HostTest {
 public:
  // Writes bytes to C:\ARC.ARV and walks the archive at offset: the names of the blocks, then the
  // status that ended the walk.
  std::vector<std::string> WalkNames(const Bytes& bytes, std::uint32_t offset, archive::Status& end) {
    EXPECT_TRUE(archive_test::WriteDosFile("C:\\ARC.ARV", bytes));
    std::vector<std::string> names;
    // Stays null when the open fails, so the early return below has nothing to close.
    archive::ArchiveHandle* handle = nullptr;
    end = archive::OpenArchive("C:\\ARC.ARV", handle, true, offset);
    if (end != 0) return names;
    BlockHeader record;
    end = archive::FirstBlock(*handle, record);
    // A walk does not finish with 0: its regular end is the status ErrEndOfArchive. The loop thus
    // stops on the regular end and on errors alike, and end keeps which of them it was.
    while (end == 0) {
      names.emplace_back(record.name.data());
      end = archive::NextBlock(*handle, record, Recorder::Callback, &recorder);
    }
    archive::CloseArchive(handle);
    return names;
  }

  Recorder recorder;
};

// With no block behind the header, FirstBlock itself reports the end. It is not an error of its
// own kind, and no volume is requested.
TEST_F(Walk, EmptyArchiveEndsAtOnce) {
  archive::Status end = 0;
  EXPECT_TRUE(WalkNames(pack::EncodeArchiveHeader({}), 0, end).empty());
  EXPECT_EQ(end, archive::ErrEndOfArchive);
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(Walk, VisitsEveryBlockAndEndsWithoutAskingForAVolume) {
  archive::Status end = 0;
  EXPECT_EQ(WalkNames(SingleVolume(ThreeMembers("a")), 0, end),
            (std::vector<std::string>{"a1.txt", "a2.txt", "a3.txt"}));
  EXPECT_EQ(end, archive::ErrEndOfArchive);
  EXPECT_TRUE(recorder.events.empty());
}

// A header size of 20 instead of the usual 14 moves the first block to byte 20. The walk has to
// take the distance from the header and not from a fixed size.
TEST_F(Walk, FirstBlockFollowsTheHeaderSize) {
  pack::ArchiveOptions options;
  options.headerSize = 20;
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\ARC.ARV", SingleVolume(ThreeMembers("a"), options)));
  archive::ArchiveHandle* handle = nullptr;
  ASSERT_EQ(archive::OpenArchive("C:\\ARC.ARV", handle, true, 0), 0);
  BlockHeader record;
  EXPECT_EQ(archive::FirstBlock(*handle, record), 0);
  EXPECT_EQ(handle->currentBlock, 20u);
  EXPECT_STREQ(record.name.data(), "a1.txt");
  archive::CloseArchive(handle);
}

// Another archive's header right behind the last block is a regular end, where other unknown bytes
// would give ErrBlockHeader. So an archive can be read from the middle of a file by its offset
// alone, and it never runs on into the one behind it.
TEST_F(Walk, ConcatenatedArchivesAndArchivesInsideAHostFile) {
  const Bytes first = SingleVolume(ThreeMembers("a"));
  const Bytes second = SingleVolume(ThreeMembers("b"));
  const Bytes host = archive_test::NoiseBytes(1000, 9);
  struct Case {
    const char* what;
    Bytes file;
    std::uint32_t offset;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"the first stops at the second's ARCV", archive_test::Join({first, second}), 0, {"a1.txt", "a2.txt", "a3.txt"}},
      {"the second read at its own offset",
       archive_test::Join({first, second}),
       static_cast<std::uint32_t>(first.size()),
       {"b1.txt", "b2.txt", "b3.txt"}},
      {"behind a host image", archive_test::Join({host, second}), 1000, {"b1.txt", "b2.txt", "b3.txt"}},
      {"behind a host image, another one behind it",
       archive_test::Join({host, first, second}),
       1000,
       {"a1.txt", "a2.txt", "a3.txt"}},
  };
  for (const Case& c : cases) {
    archive::Status end = 0;
    EXPECT_EQ(WalkNames(c.file, c.offset, end), c.names) << c.what;
    EXPECT_EQ(end, archive::ErrEndOfArchive) << c.what;
  }
}

// Positions in the handle count from the start of the file, not of the archive: 1000 + 14 for the
// archive header = 1014. They are set by the open alone, and ReadBlockAt works here without a
// FirstBlock before it.
TEST_F(Walk, BlocksAreReadAtAbsolutePositionsOfTheHostFile) {
  const Bytes host = archive_test::NoiseBytes(1000, 9);
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\ARC.ARV", archive_test::Join({host, SingleVolume(ThreeMembers("a"))})));
  archive::ArchiveHandle* handle = nullptr;
  ASSERT_EQ(archive::OpenArchive("C:\\ARC.ARV", handle, true, 1000), 0);
  EXPECT_EQ(handle->startOffset, 1000u);
  EXPECT_EQ(handle->currentBlock, 1014u);
  BlockHeader record;
  ASSERT_EQ(archive::ReadBlockAt(*handle, 1014, record), 0);
  EXPECT_STREQ(record.name.data(), "a1.txt");
  archive::CloseArchive(handle);
}

// A one-member archive whose block is edited by the hook; the walk's first status.
archive::Status FirstStatusWith(Walk& test, const std::function<void(pack::BlockImage&)>& edit, Bytes tail = {}) {
  pack::ArchiveOptions options;
  // The hook runs for each block written, and this archive has just one.
  options.editBlock = [&](pack::BlockImage& block, const pack::BlockPlace&) { edit(block); };
  // The archive header takes 14 bytes, the block header 45 + 1 for the name and the data 40, so
  // the block starts at 14 and an unedited file ends at 100. The sums in the cases below start
  // from these numbers.
  const Bytes bytes =
      archive_test::Join({SingleVolume({pack::MakeMember("m", Bytes(40, 'm'), pack::Storage::Stored)}, options), tail});
  archive::Status end = 0;
  (void)test.WalkNames(bytes, 0, end);
  // A damaged block is refused by FirstBlock, and one that only leads to a bad place by the
  // NextBlock after it. Both arrive here as the same single status.
  return end;
}

TEST_F(Walk, DamagedOrImpossibleBlocksStopTheWalk) {
  struct Case {
    const char* what;
    std::function<void(pack::BlockImage&)> edit;
    archive::Status expected;
  };
  // The first two cases mark the limit: a block may end exactly at byte 100, the file's size, but
  // packed size 41 would take it to 101. The remaining ones separate three kinds of refusal: a
  // wrong version, a missing magic, and sizes or flags that cannot be right.
  const std::vector<Case> cases = {
      {"ends exactly at the end of the file", [](pack::BlockImage&) {}, archive::ErrEndOfArchive},
      {"ends one byte past the end", [](pack::BlockImage& b) { b.packedSize = 41; }, archive::ErrCorrupted},
      {"flags all set", [](pack::BlockImage& b) { b.flags = 0xFFFFFFFF; }, archive::ErrCorrupted},
      {"block version 0x0201", [](pack::BlockImage& b) { b.version = 0x0201; }, archive::ErrArchiveVersion},
      {"no block magic",
       [](pack::BlockImage& b) {
         b.magic = {'B', 'L', 'C', 'X'};
       },
       archive::ErrBlockHeader},
      {"header and packed size 0: the walk would stand still",
       [](pack::BlockImage& b) {
         // The next position would be 14 + 0 + 0 = 14, the same block again, and the walk would
         // repeat it without end.
         b.headerSize = 0;
         b.packedSize = 0;
       },
       archive::ErrCorrupted},
      {"packed size of 2^31", [](pack::BlockImage& b) { b.packedSize = 0x80000000u; }, archive::ErrCorrupted},
      {"next position wraps to the block itself",
       [](pack::BlockImage& b) {
         b.headerSize = 0;
         b.packedSize = 0xFFFFFFF2u;
       },
       archive::ErrCorrupted},
      {"end at 2^31",
       [](pack::BlockImage& b) {
         // The sum 14 + 50 + 0x7FFFFFF0 is 0x80000030. It fits 32 unsigned bits without wrapping,
         // so a check for wrapping alone would not stop it; positions from 2^31 on are refused as
         // well.
         b.headerSize = 50;
         b.packedSize = 0x7FFFFFF0u;
       },
       archive::ErrCorrupted},
      {"next position wraps before the block",
       [](pack::BlockImage& b) {
         // In 32 bits 14 + 46 + 0xFFFFFFF0 comes to 44, which is still greater than the block's
         // start at 14. Comparing only the wrapped sum with the start would let it through.
         b.headerSize = 46;
         b.packedSize = 0xFFFFFFF0u;
       },
       archive::ErrCorrupted},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstStatusWith(*this, c.edit), c.expected) << c.what;
}

// A header size too small to be true is not refused for itself. The step from 14 to 15 is forward,
// so it is taken, and the walk ends because no block starts at 15. Every step moves at least one
// byte on, which is what bounds the walk.
TEST_F(Walk, AShortHeaderSizeStillMovesForward) {
  // Header size 1: the next block is looked for one byte further on, inside this block's name.
  EXPECT_EQ(FirstStatusWith(*this,
                            [](pack::BlockImage& b) {
                              b.headerSize = 1;
                              b.packedSize = 0;
                            }),
            archive::ErrBlockHeader);
}

TEST_F(Walk, DamagedArchiveHeaders) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t offset;
    archive::Status expected;
  };
  pack::VolumeHeaderImage allFlags;
  allFlags.flags = 0xFFFFFFFF;
  pack::VolumeHeaderImage version;
  version.version = 0x0201;
  // An offset of 5000 is merely past the end, so no magic is found there and the file counts as no
  // archive. An offset from 2^31 on is refused as corrupted instead. The five-byte file has its
  // magic, so it gets as far as the version, which then reads as 0.
  const std::vector<Case> cases = {
      {"not an archive", archive_test::TextBytes(100, 3), 0, archive::ErrNotAnArchive},
      {"flags all set", pack::EncodeArchiveHeader(allFlags), 0, archive::ErrCorrupted},
      {"version 0x0201", pack::EncodeArchiveHeader(version), 0, archive::ErrArchiveVersion},
      {"cut short: the missing bytes read as zeros", Bytes{'A', 'R', 'C', 'V', 0x00}, 0, archive::ErrArchiveVersion},
      {"empty file", Bytes{}, 0, archive::ErrNotAnArchive},
      {"offset beyond the file", pack::EncodeArchiveHeader({}), 5000, archive::ErrNotAnArchive},
      {"offset of 2^31 and more", pack::EncodeArchiveHeader({}), 0x80000000u, archive::ErrCorrupted},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(archive_test::WriteDosFile("C:\\ARC.ARV", c.bytes));
    // The handle starts out pointing at a real object, so the null check below proves that a
    // failed open clears it and did not just leave it alone.
    archive::ArchiveHandle sentinel;
    archive::ArchiveHandle* handle = &sentinel;
    EXPECT_EQ(archive::OpenArchive("C:\\ARC.ARV", handle, true, c.offset), c.expected) << c.what;
    EXPECT_EQ(handle, nullptr) << c.what;
    // The archive file was closed again: an exclusive open succeeds.
    const support::FileHandle exclusive = support::FileOpen("C:\\ARC.ARV", 0x12);
    // Fails if OpenArchive left its own file handle open on the error path.
    EXPECT_NE(exclusive, support::NoFile) << c.what;
    (void)support::FileClose(exclusive);
  }
}

// Makes one host call fail at a time and checks which status comes out: a failed seek gives
// ErrCorrupted, a failed read keeps the DOS read fault.
TEST_F(Walk, HostFaultsWhileOpeningAndReadingTheFirstBlock) {
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\ARC.ARV", SingleVolume(ThreeMembers("a"))));
  struct Case {
    const char* what;
    platform::HostCall call;
    // Which call of that kind fails, counted from the injection on and across both steps. The open
    // uses the first seek and the first read, so seek 2 and read 2 already belong to FirstBlock.
    unsigned countdown;
    archive::Status open;
    archive::Status first;  // when the open succeeded
  };
  const Case cases[] = {
      {"seek to the start offset", platform::HostCall::Seek, 1, archive::ErrCorrupted, 0},
      {"read of the archive header", platform::HostCall::Read, 1, platform::DosReadFault, 0},
      {"seek to the end for the size", platform::HostCall::Seek, 2, 0, archive::ErrCorrupted},
      {"seek to the block", platform::HostCall::Seek, 3, 0, archive::ErrCorrupted},
      {"read of the block's tail", platform::HostCall::Read, 5, 0, platform::DosReadFault},
      // The later reads succeed; the first failure's code is kept rather than judging zeros.
      {"read of the block's fixed part", platform::HostCall::Read, 2, 0, platform::DosReadFault},
  };
  for (const Case& c : cases) {
    // Must be set before the open, because the countdowns include its calls.
    platform::HostInjectFault(c.call, c.countdown, EIO);
    archive::ArchiveHandle* handle = nullptr;
    EXPECT_EQ(archive::OpenArchive("C:\\ARC.ARV", handle, true, 0), c.open) << c.what;
    // Null means the open was the step that failed, and its status has been checked already.
    if (handle != nullptr) {
      BlockHeader record;
      EXPECT_EQ(archive::FirstBlock(*handle, record), c.first) << c.what;
      archive::CloseArchive(handle);
    }
    // Faults are cleared before the file is opened again, so that a countdown still running cannot
    // hit this check or the next case.
    platform::HostClearFaults();
    // Whatever failed, the archive file is closed again: an exclusive open succeeds.
    const support::FileHandle exclusive = support::FileOpen("C:\\ARC.ARV", 0x12);
    EXPECT_NE(exclusive, support::NoFile) << c.what;
    (void)support::FileClose(exclusive);
  }
}

TEST_F(Walk, MissingArchiveFile) {
  archive::ArchiveHandle* handle = nullptr;
  EXPECT_EQ(archive::OpenArchive("C:\\NOSUCH.ARV", handle, true, 0), 5);
  // The open reports 5 for a missing file, while the DOS error 2, file not found, stays readable
  // here for a caller that needs the actual cause.
  EXPECT_EQ(support::LastDosError, 2);
  EXPECT_EQ(handle, nullptr);
  // Null is accepted, so a caller may close after a failed open without a check.
  archive::CloseArchive(nullptr);
}

// The record is output only: NextBlock takes the current position from the handle and overwrites
// whatever is passed in. A caller can use one record for the whole walk or several, but cannot
// move the walk by handing back an older one.
TEST_F(Walk, NextBlockAdvancesFromTheHandleNotFromTheRecord) {
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\ARC.ARV", SingleVolume(ThreeMembers("a"))));
  archive::ArchiveHandle* handle = nullptr;
  ASSERT_EQ(archive::OpenArchive("C:\\ARC.ARV", handle, true, 0), 0);
  BlockHeader first;
  BlockHeader other;
  ASSERT_EQ(archive::FirstBlock(*handle, first), 0);
  ASSERT_EQ(archive::NextBlock(*handle, other, Recorder::Callback, &recorder), 0);
  ASSERT_STREQ(other.name.data(), "a2.txt");
  // Hand in the first block's record: the walk still goes on from a2 to a3.
  ASSERT_EQ(archive::NextBlock(*handle, first, Recorder::Callback, &recorder), 0);
  EXPECT_STREQ(first.name.data(), "a3.txt");
  archive::CloseArchive(handle);
}

// Prepares an archive in two volumes and a helper that walks up to the edge between them, so that
// each test deals only with the answer to the volume request.
class VolumeChange : public Walk {
 protected:
  // Two volumes (C:\VOLS\DISK1.ARV, C:\VOLS\DISK2.ARV), members split between them.
  void SetUp() override {
    Walk::SetUp();
    std::vector<pack::Member> members;
    for (std::uint32_t i = 0; i < 4; ++i) {
      std::string name = "v";
      name += std::to_string(i);
      members.push_back(pack::MakeMember(name, archive_test::NoiseBytes(150, i), pack::Storage::Stored));
    }
    pack::ArchiveOptions options;
    // Each block takes 45 + 2 for the name + 150 for the data = 197 bytes. Behind the 14-byte
    // header two blocks end at 408, and a third whole one would reach 605, so the limit forces a
    // second volume. All four need 802, which two volumes can hold.
    options.maxVolumeSize = 600;
    written = pack::WriteArchive(members, options);
    ASSERT_EQ(written.volumes.size(), 2u);
    ASSERT_EQ(support::MakeDirectoryChain("C:\\VOLS"), 0);
    ASSERT_TRUE(archive_test::WriteDosFile("C:\\VOLS\\DISK1.ARV", written.volumes[0]));
    ASSERT_TRUE(archive_test::WriteDosFile("C:\\VOLS\\DISK2.ARV", written.volumes[1]));
  }

  // Walks from the first volume to its end, then asks NextBlock once more: its status.
  archive::Status ChangeFromFirstVolume(archive::ArchiveHandle*& handle, BlockHeader& record) {
    // The handle is left open for the caller, who has to close it whatever status comes back.
    EXPECT_EQ(archive::OpenArchive("C:\\VOLS\\DISK1.ARV", handle, true, 0), 0);
    archive::Status status = archive::FirstBlock(*handle, record);
    std::uint32_t blocksInFirst = 0;
    // The number of blocks comes from the writer's own record of where it put them, so the helper
    // still stops at the right place when sizes or the limit change.
    for (const pack::BlockPlace& place : written.blocks) blocksInFirst += place.volume == 0 ? 1 : 0;
    // Starts at 1 because FirstBlock has already read one block: with three blocks in the volume,
    // NextBlock runs twice.
    for (std::uint32_t i = 1; i < blocksInFirst && status == 0; ++i) {
      status = archive::NextBlock(*handle, record, Recorder::Callback, &recorder);
    }
    EXPECT_EQ(status, 0);
    // No volume may be requested while the first one still has blocks.
    EXPECT_TRUE(recorder.events.empty());
    // This step leaves the volume and triggers the request.
    return archive::NextBlock(*handle, record, Recorder::Callback, &recorder);
  }

  // Kept after the set-up because the tests look up in it which blocks went to which volume, and
  // make altered copies of the second one.
  pack::WrittenArchive written;
};

// The recorder has no volumes to give, so the request is declined. The request belongs to no
// block, carries the wanted number in count, and offers the current path in lower case although
// the archive was opened in capitals.
TEST_F(VolumeChange, AsksWithTheLowerCasedPathAndTheWantedNumber) {
  archive::ArchiveHandle* handle = nullptr;
  BlockHeader record;
  EXPECT_EQ(ChangeFromFirstVolume(handle, record), archive::ErrDiskAccess);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].event, ProgressEvent::NextVolume);
  EXPECT_FALSE(recorder.events[0].hasBlock);
  EXPECT_EQ(recorder.events[0].count, 2);
  EXPECT_EQ(recorder.events[0].pathBuffer, "c:\\vols\\disk1.arv");
  // Declined: the handle is cleared and every further block operation fails.
  EXPECT_EQ(handle->file, support::NoFile);
  EXPECT_EQ(handle->path[0], '\0');
  // The refusal itself gave ErrDiskAccess; every later step on the cleared handle gives
  // ErrCorrupted, so the two can be told apart.
  EXPECT_EQ(archive::NextBlock(*handle, record, Recorder::Callback, &recorder), archive::ErrCorrupted);
  // The file is gone from the handle, but the handle itself still has to be closed.
  archive::CloseArchive(handle);
}

// Tries the possible answers to a volume request, each with a new walk from the first volume.
TEST_F(VolumeChange, Answers) {
  Bytes third = written.volumes[1];
  third[12] = 3;  // volume number 3
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\VOLS\\DISK3.ARV", third));
  Bytes newer = written.volumes[1];
  // Changes the low byte of the version and leaves the number at byte 12 as it was, so the header
  // is wrong in one respect only.
  newer[4] = 0x01;  // version 0x0201, volume number 2
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\VOLS\\NEWER.ARV", newer));
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\VOLS\\TEXT.TXT", archive_test::TextBytes(100, 1)));
  struct Case {
    const char* what;
    std::vector<std::string> volumes;
    archive::Status expected;
  };
  // The volume number is what decides. A file that cannot be opened, is no archive or has another
  // number counts as a disk problem, ErrDiskAccess. Once the number is the wanted one, a fault in
  // the header is reported under its own status.
  const std::vector<Case> cases = {
      {"declined", {}, archive::ErrDiskAccess},
      {"the next volume", {"C:\\VOLS\\DISK2.ARV"}, 0},
      {"the same volume again", {"C:\\VOLS\\DISK1.ARV"}, archive::ErrDiskAccess},
      {"volume 3 when 2 is wanted", {"C:\\VOLS\\DISK3.ARV"}, archive::ErrDiskAccess},
      {"a missing file", {"C:\\VOLS\\NONE.ARV"}, archive::ErrDiskAccess},
      {"no archive", {"C:\\VOLS\\TEXT.TXT"}, archive::ErrDiskAccess},
      {"the wanted number in a bad header: the header's status", {"C:\\VOLS\\NEWER.ARV"}, archive::ErrArchiveVersion},
      {"a path filling the whole buffer", {std::string(255, 'x')}, archive::ErrDiskAccess},
  };
  for (const Case& c : cases) {
    recorder = Recorder{};
    recorder.volumes = c.volumes;
    archive::ArchiveHandle* handle = nullptr;
    BlockHeader record;
    EXPECT_EQ(ChangeFromFirstVolume(handle, record), c.expected) << c.what;
    if (c.expected == 0) {
      // Now on the second volume, at its first block.
      EXPECT_EQ(handle->startOffset, 0u);
      // The position starts again behind the new volume's 14-byte header and does not continue
      // from the first volume.
      EXPECT_EQ(handle->currentBlock, 14u);
      EXPECT_EQ(handle->header.volumeNumber, 2);
      // Lower case again, though the answer was given in capitals.
      EXPECT_STREQ(handle->path.data(), "c:\\vols\\disk2.arv");
      // The set-up has made sure of a second volume, so the search finds a block and the result
      // can be dereferenced.
      const pack::BlockPlace& firstOfSecond = *std::find_if(written.blocks.begin(), written.blocks.end(),
                                                            [](const pack::BlockPlace& p) { return p.volume == 1; });
      std::string expected = "v";
      // The names were built from the member index, so the block's member number gives the
      // expected name, also when that member began in the first volume.
      expected += std::to_string(firstOfSecond.member);
      EXPECT_EQ(std::string(record.name.data()), expected) << c.what;
    }
    archive::CloseArchive(handle);
  }
}

TEST_F(VolumeChange, LastVolumeEndsTheArchive) {
  recorder.volumes = {"C:\\VOLS\\DISK2.ARV"};
  archive::ArchiveHandle* handle = nullptr;
  BlockHeader record;
  // This call already uses the one volume the recorder has to give and leaves the walk at the
  // first block of the second volume.
  ASSERT_EQ(ChangeFromFirstVolume(handle, record), 0);
  archive::Status status = 0;
  while (status == 0) status = archive::NextBlock(*handle, record, Recorder::Callback, &recorder);
  EXPECT_EQ(status, archive::ErrEndOfArchive);
  EXPECT_EQ(recorder.Count(ProgressEvent::NextVolume), 1u);  // PartLast: no further request
  archive::CloseArchive(handle);
}

using test_common::SignedPeProgram;

TEST_F(Walk, ArchiveOfASignedProgramEndsWhereItsCertificateTableBegins) {
  // Its size decides where it has to start. If size % 8 is 6, the formula below adds 5 to 0x200,
  // and 5 + 6 = 11 ends the archive 3 bytes past a multiple of 8.
  const Bytes archive = SingleVolume(ThreeMembers("s"));
  // The archive ends 3 bytes past a multiple of 8, so 5 zero bytes align the table to 8, as a
  // signing tool leaves it.
  const std::size_t archiveAt = 0x200 + (8 + 3 - archive.size() % 8) % 8;
  struct Case {
    const char* what;
    std::size_t padding;
    // Whether the program's directory names the certificate table. Without that entry nothing
    // marks the end of the archive.
    bool named;
    archive::Status end;
  };
  // With 3 bytes over, 5 zeros reach the next multiple of 8. 13 zeros also end on one, but
  // alignment to 8 never needs more than 7, so they are not taken for padding. There, as with a
  // table that is not named, the walk looks for a block behind the archive and finds none.
  const Case cases[] = {
      {"the table right behind the archive", 0, true, archive::ErrEndOfArchive},
      {"zero bytes that align the table", 5, true, archive::ErrEndOfArchive},
      {"more zero bytes than alignment needs", 13, true, archive::ErrBlockHeader},
      {"a table that no directory names", 0, false, archive::ErrBlockHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    archive::Status end = 0;
    // All three members are found in every case; only the way the walk ends differs.
    EXPECT_EQ(
        WalkNames(SignedPeProgram(archive, archiveAt, c.padding, c.named), static_cast<std::uint32_t>(archiveAt), end),
        (std::vector<std::string>{"s1.txt", "s2.txt", "s3.txt"}));
    EXPECT_EQ(end, c.end);
  }
}

TEST_F(Walk, ABlockThatReachesIntoTheCertificateTableIsCorrupted) {
  Bytes archive = SingleVolume({pack::MakeMember("a.txt", archive_test::TextBytes(100, 1), pack::Storage::Stored)});
  // The file itself is long enough for the block, since the table follows at once. The block must
  // therefore be measured against the start of the table and not against the end of the file, and
  // it is refused before its name is reported.
  archive.resize(archive.size() - 10);  // the member's last 10 bytes would lie in the table
  archive::Status end = 0;
  EXPECT_TRUE(WalkNames(SignedPeProgram(archive, 0x200, 0), 0x200, end).empty());
  EXPECT_EQ(end, archive::ErrCorrupted);
}

}  // namespace
