// tests/archive/extract_test.cpp: extracting one member: events, the status decision and its order, what is left on
// disk, members over several blocks and volumes, and stored names that must not lead anywhere.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "pack/archive_writer.h"
#include "platform/dos.h"
#include "platform/posix/host.h"
#include "support/file.h"
#include "support/paths.h"
#include "tests/archive/archive_test_support.h"

namespace {

using archive::BlockHeader;
using archive::ProgressEvent;
using archive_test::Bytes;
using archive_test::Recorder;

// Builds archives in memory with the pack writer, puts them on the test drive C, extracts members
// and compares the status, the recorded progress events and the files left behind. Most tests go
// through ExtractFirst, which writes the volumes, opens the archive, reads the first block,
// extracts and closes. Faults are planted in two ways: an editBlock hook changes block fields
// while the archive is written, and beforeExtract arms host faults just before the extraction. The
// fixture's recorder collects events across calls, so loops that compare events replace it before
// each case.
constexpr const char* ArchivePath = "C:\\ARC.ARV";
constexpr const char* OutputPath = "C:\\OUT.BIN";

// A writer error is only recorded as a test failure and the archive is still returned, so the test
// goes on with whatever was written.
pack::WrittenArchive Write(const std::vector<pack::Member>& members, const pack::ArchiveOptions& options = {}) {
  pack::WrittenArchive written = pack::WriteArchive(members, options);
  EXPECT_TRUE(written.error.empty()) << written.error;
  return written;
}

// Fixture for one extraction at a time. ExtractFirst copies the handle fields that tests look at
// into currentBlockAfter and fileAfter, because the handle is already closed when it returns.
class Extraction : public archive_test::HostTest {
 protected:
  // Writes the archive's first volume to ArchivePath (the others to C:\DISK2.ARV, ...), opens it
  // and extracts its first member to output.
  archive::Status ExtractFirst(const pack::WrittenArchive& written, const char* output, bool skipChecksum = false) {
    EXPECT_TRUE(archive_test::WriteDosFile(ArchivePath, written.volumes.at(0)));
    for (std::size_t v = 1; v < written.volumes.size(); ++v) {
      // Volume numbers count from 1, so index 1 becomes DISK2.ARV. The files merely lie ready:
      // extraction reaches them only if the recorder's volumes list names them.
      const std::string path = "C:\\DISK" + std::to_string(v + 1) + ".ARV";
      EXPECT_TRUE(archive_test::WriteDosFile(path.c_str(), written.volumes[v]));
    }
    archive::ArchiveHandle* handle = nullptr;
    EXPECT_EQ(archive::OpenArchive(ArchivePath, handle, true, 0), 0);
    // EXPECT does not stop the function, so a missing handle has to end it here. No test expects
    // 0xFFFF, so the caller's own comparison fails as well.
    if (handle == nullptr) return 0xFFFF;
    BlockHeader record;
    EXPECT_EQ(archive::FirstBlock(*handle, record), 0);
    // Runs after the archive has been written, opened and its first block read, so a fault armed
    // here counts only the host calls from ExtractMember onwards.
    if (beforeExtract) beforeExtract();
    const archive::Status status = archive::ExtractMember(*handle, output, skipChecksum, Recorder::Callback, &recorder);
    currentBlockAfter = handle->currentBlock;
    fileAfter = handle->file;
    archive::CloseArchive(handle);
    return status;
  }

  Recorder recorder;
  // Optional hook; an empty function is skipped. It stays set for later ExtractFirst calls of the
  // same test, so a loop assigns it anew for each case.
  std::function<void()> beforeExtract;
  std::uint32_t currentBlockAfter = 0;
  support::FileHandle fileAfter = support::NoFile;
};

// Extracts the same data whole and cut into blocks, compressed and stored. A second member,
// "after", follows each time, so the extraction must stop at the right block and not merely at the
// end of the archive.
TEST_F(Extraction, CompressedAndStoredMembersComeOutByteExact) {
  const Bytes text = archive_test::TextBytes(30000, 4);
  const Bytes noise = archive_test::NoiseBytes(20000, 4);
  struct Case {
    const char* what;
    pack::Member member;
  };
  std::vector<Case> cases = {
      {"compressed", pack::MakeMember("m", text)},
      {"stored", pack::MakeMember("m", noise, pack::Storage::Stored)},
      {"compressed in blocks cut anywhere", pack::MakeMember("m", text)},
      {"stored in blocks", pack::MakeMember("m", noise, pack::Storage::Stored)},
  };
  // The cuts are ascending positions in the packed stream: 1 and 2 make two one-byte blocks, and
  // 777 and 778 enclose another. Unpacking must carry its state across block ends at places that
  // mean nothing to the compressed data.
  cases[2].member.cuts = {1, 2, 777, 778, 5000};
  // 8192 is also the chunk size in which stored data are reported, so the first block fills
  // exactly one chunk. The next block holds a single byte, followed by 7807 and 4000 bytes.
  cases[3].member.cuts = {8192, 8193, 16000};
  for (const Case& c : cases) {
    recorder = Recorder{};
    const pack::WrittenArchive written = Write({c.member, pack::MakeMember("after", {1, 2, 3})});
    EXPECT_EQ(ExtractFirst(written, OutputPath), 0) << c.what;
    EXPECT_EQ(archive_test::ReadDosFile(OutputPath), c.member.data) << c.what;
    // The current block is the member's last block, so NextBlock goes on behind the member.
    const std::size_t parts = written.blocks[0].partCount;
    // The first member's blocks lead the list, so index partCount - 1 is its last one; an uncut
    // member has one part and gives blocks[0].
    EXPECT_EQ(currentBlockAfter, written.blocks[parts - 1].offset) << c.what;
    const auto kinds = recorder.Kinds();
    EXPECT_EQ(kinds.front(), ProgressEvent::BeginMember) << c.what;
    EXPECT_EQ(kinds.back(), ProgressEvent::EndMember) << c.what;
  }
}

TEST_F(Extraction, ReportsEachChunkReadAndWritten) {
  const Bytes noise = archive_test::NoiseBytes(20000, 5);
  (void)ExtractFirst(Write({pack::MakeMember("s", noise, pack::Storage::Stored)}), OutputPath);
  std::vector<std::pair<ProgressEvent, std::uint16_t>> seen;
  for (const auto& e : recorder.events) {
    seen.emplace_back(e.event, e.count);
    EXPECT_TRUE(e.hasBlock);
    EXPECT_EQ(e.blockName, "s");
  }
  // 20000 bytes make two chunks of 8192 and a rest of 20000 - 16384 = 3616. Stored data are not
  // transformed, so each read is followed by a write of the same count; the begin and end events
  // carry 0.
  const std::vector<std::pair<ProgressEvent, std::uint16_t>> expected = {
      {ProgressEvent::BeginMember, 0},    {ProgressEvent::DataRead, 8192},    {ProgressEvent::DataWritten, 8192},
      {ProgressEvent::DataRead, 8192},    {ProgressEvent::DataWritten, 8192}, {ProgressEvent::DataRead, 3616},
      {ProgressEvent::DataWritten, 3616}, {ProgressEvent::EndMember, 0}};
  EXPECT_EQ(seen, expected);
}

// With no data the running checksum never leaves its start value, 0xFFFFFFFF, and that is what the
// block must hold. Changing it by 1 gives 0xFFFFFFFE, which fails unless the checksum is skipped.
TEST_F(Extraction, EmptyMember) {
  struct Case {
    const char* what;
    std::uint32_t crcChange;
    bool skipChecksum;
    archive::Status expected;
  };
  const Case cases[] = {
      {"crc 0xFFFFFFFF", 0, false, 0},
      {"another crc", 1, false, archive::ErrChecksum},
      {"another crc, checksum skipped", 1, true, 0},
  };
  for (const Case& c : cases) {
    recorder = Recorder{};
    pack::ArchiveOptions options;
    options.editBlock = [&](pack::BlockImage& block, const pack::BlockPlace&) { block.crc ^= c.crcChange; };
    const pack::WrittenArchive written = Write({pack::MakeMember("e", {})}, options);
    // The first block starts at byte 14, behind the archive header, so byte 22 is byte 8 of the
    // block header, which holds the flags. The empty member is thus marked compressed, and the
    // extraction must still cope without any data.
    EXPECT_EQ(archive::MethodOf(written.volumes[0][22]), archive::StorageMethod::Compressed);
    EXPECT_EQ(ExtractFirst(written, OutputPath, c.skipChecksum), c.expected) << c.what;
    bool found = false;
    const Bytes contents = archive_test::ReadDosFile(OutputPath, &found);
    // The file exists only after success. Contents are empty either way, so found is what tells an
    // empty output from a deleted one.
    EXPECT_EQ(found, c.expected == 0) << c.what;
    EXPECT_TRUE(contents.empty()) << c.what;
    EXPECT_EQ(recorder.Kinds(), (std::vector<ProgressEvent>{ProgressEvent::BeginMember, ProgressEvent::EndMember}))
        << c.what;
  }
}

// Each row damages block fields or makes the callback refuse an event, and then checks that no
// output remains. Rows with two faults at once fix the order of judgement: storage method, then
// size, then checksum.
TEST_F(Extraction, FailuresDeleteTheOutput) {
  const Bytes data = archive_test::TextBytes(20000, 6);
  struct Case {
    const char* what;
    pack::Storage storage;
    std::function<void(pack::BlockImage&)> edit;
    std::function<bool(const archive_test::Event&)> answer;
    bool skipChecksum;
    archive::Status expected;
    std::vector<ProgressEvent> kinds;  // empty: not compared
  };
  const std::vector<Case> cases = {
      {"checksum differs",
       pack::Storage::Compressed,
       [](pack::BlockImage& b) { b.crc ^= 0x100; },
       nullptr,
       false,
       archive::ErrChecksum,
       {}},
      {"checksum differs, skipped",
       pack::Storage::Compressed,
       [](pack::BlockImage& b) { b.crc ^= 0x100; },
       nullptr,
       true,
       0,
       {}},
      {"stored, checksum differs",
       pack::Storage::Stored,
       [](pack::BlockImage& b) { b.crc = 0; },
       nullptr,
       false,
       archive::ErrChecksum,
       {}},
      {"no storage method",
       pack::Storage::Stored,
       [](pack::BlockImage& b) { b.flags = 0x01; },
       nullptr,
       false,
       archive::ErrStorageMethod,
       {ProgressEvent::BeginMember, ProgressEvent::EndMember}},
      {"no storage method beats a wrong size",
       pack::Storage::Stored,
       [](pack::BlockImage& b) {
         // Flags without a storage method and a false size would each fail alone, with different
         // statuses. ErrStorageMethod as the result shows that the method is judged first.
         b.flags = 0x01;
         b.unpackedSize = 5;
       },
       nullptr,
       false,
       archive::ErrStorageMethod,
       {}},
      {"size differs",
       pack::Storage::Compressed,
       [](pack::BlockImage& b) { b.unpackedSize += 1; },
       nullptr,
       false,
       archive::ErrCorrupted,
       {}},
      {"size differs beats a wrong checksum",
       pack::Storage::Compressed,
       [](pack::BlockImage& b) {
         // The declared size is one too small and the checksum is wrong as well; ErrCorrupted
         // rather than ErrChecksum shows that the size takes precedence.
         b.unpackedSize -= 1;
         b.crc ^= 1;
       },
       nullptr,
       false,
       archive::ErrCorrupted,
       {}},
      {"unpacked size negative as a signed value: no data are read",
       pack::Storage::Stored,
       [](pack::BlockImage& b) { b.unpackedSize = 0x80000000u; },
       nullptr,
       false,
       archive::ErrCorrupted,
       {ProgressEvent::BeginMember, ProgressEvent::EndMember}},
      {"first DataRead refused",
       pack::Storage::Compressed,
       [](pack::BlockImage&) {},
       [](const archive_test::Event& e) { return e.event != ProgressEvent::DataRead; },
       false,
       archive::ErrCorrupted,
       {ProgressEvent::BeginMember, ProgressEvent::DataRead, ProgressEvent::EndMember}},
      {"first DataWritten refused",
       pack::Storage::Stored,
       [](pack::BlockImage&) {},
       [](const archive_test::Event& e) { return e.event != ProgressEvent::DataWritten; },
       false,
       archive::ErrCorrupted,
       {ProgressEvent::BeginMember, ProgressEvent::DataRead, ProgressEvent::DataWritten, ProgressEvent::EndMember}},
  };
  for (const Case& c : cases) {
    recorder = Recorder{};
    // A null answer leaves the function empty, and the recorder then accepts each data event, so
    // only the rows with their own answer interrupt the extraction.
    recorder.answer = c.answer;
    pack::ArchiveOptions options;
    options.editBlock = [&](pack::BlockImage& block, const pack::BlockPlace&) { c.edit(block); };
    EXPECT_EQ(ExtractFirst(Write({pack::MakeMember("m", data, c.storage)}, options), OutputPath, c.skipChecksum),
              c.expected)
        << c.what;
    bool found = false;
    const Bytes contents = archive_test::ReadDosFile(OutputPath, &found);
    EXPECT_EQ(found, c.expected == 0) << c.what;
    // Only the row that skips the checksum expects success. Its data must come out unchanged,
    // since nothing but the declared checksum was altered.
    if (c.expected == 0) {
      EXPECT_EQ(contents, data) << c.what;
    }
    if (!c.kinds.empty()) {
      EXPECT_EQ(recorder.Kinds(), c.kinds) << c.what;
    }
  }
}

TEST_F(Extraction, ArchiveEndingInsideTheData) {
  // ExtractMember reads the header itself, without the walk's end-of-file test.
  for (const pack::Storage storage : {pack::Storage::Stored, pack::Storage::Compressed}) {
    pack::WrittenArchive written = Write({pack::MakeMember("m", archive_test::TextBytes(20000, 7), storage)});
    // The block header still promises the full data, but the last ten bytes are gone, so the
    // shortage shows only when the data are read.
    written.volumes[0].resize(written.volumes[0].size() - 10);
    ASSERT_TRUE(archive_test::WriteDosFile(ArchivePath, written.volumes[0]));
    archive::ArchiveHandle* handle = nullptr;
    ASSERT_EQ(archive::OpenArchive(ArchivePath, handle, true, 0), 0);
    EXPECT_EQ(archive::ExtractMember(*handle, OutputPath, false, Recorder::Callback, &recorder), archive::ErrCorrupted);
    EXPECT_FALSE(archive_test::DosFileExists(OutputPath));
    archive::CloseArchive(handle);
  }
}

// Makes one host call fail at a chosen step of the extraction. Failures of the seek, a data read
// or a write end as ErrCorrupted, whereas a failed header read or output close passes its DOS code
// on.
TEST_F(Extraction, HostFaultsFailTheMember) {
  struct Case {
    const char* what;
    platform::HostCall call;
    unsigned countdown;  // counted from just before ExtractMember
    bool dosCode;        // the status is the DOS code of the failure, else ErrCorrupted
  };
  const Case cases[] = {
      {"the seek to the block fails", platform::HostCall::Seek, 1, false},
      {"the block header's read fails", platform::HostCall::Read, 1, true},
      {"the output's close fails", platform::HostCall::Close, 1, true},
      {"a read of the data fails", platform::HostCall::Read, 5, false},  // after the header's four reads
      {"a write fails", platform::HostCall::Write, 1, false},
  };
  for (const Case& c : cases) {
    // A countdown of 1 hits the first call of that kind. Arming it through the hook keeps the
    // calls that write and open the archive from using the countdown up.
    beforeExtract = [&] { platform::HostInjectFault(c.call, c.countdown, EIO); };
    const archive::Status status = ExtractFirst(
        Write({pack::MakeMember("m", archive_test::TextBytes(3000, 2), pack::Storage::Stored)}), OutputPath);
    if (c.dosCode) {
      // The exact code depends on how the host error is translated, so only the range of DOS
      // codes, 1 to 255, is checked.
      EXPECT_GT(status, 0) << c.what;
      EXPECT_LT(status, 256) << c.what;
    } else {
      EXPECT_EQ(status, archive::ErrCorrupted) << c.what;
    }
    EXPECT_FALSE(archive_test::DosFileExists(OutputPath)) << c.what;
    // An armed fault must not outlive its case, or it could strike while the next case writes its
    // archive file.
    platform::HostClearFaults();
  }
}

// Every row makes the close of the output fail and the last three add a second fault, so the
// status tells which is judged first: the storage method precedes the close, and the close
// precedes size and checksum.
TEST_F(Extraction, AFailedCloseIsJudgedAfterTheMethodAndBeforeSizeAndChecksum) {
  const Bytes data = archive_test::TextBytes(3000, 3);
  struct Case {
    const char* what;
    std::function<void(pack::BlockImage&)> edit;
    archive::Status expected;
  };
  const std::vector<Case> cases = {
      {"sound member", [](pack::BlockImage&) {}, platform::DosWriteFault},
      {"size differs too", [](pack::BlockImage& b) { b.unpackedSize += 1; }, platform::DosWriteFault},
      {"checksum differs too", [](pack::BlockImage& b) { b.crc ^= 1; }, platform::DosWriteFault},
      {"no storage method", [](pack::BlockImage& b) { b.flags = 0x01; }, archive::ErrStorageMethod},
  };
  for (const Case& c : cases) {
    pack::ArchiveOptions options;
    options.editBlock = [&](pack::BlockImage& block, const pack::BlockPlace&) { c.edit(block); };
    // The first close after arming is the output's, because ExtractFirst closes the archive only
    // once ExtractMember has returned.
    beforeExtract = [] { platform::HostInjectFault(platform::HostCall::Close, 1, EIO); };
    EXPECT_EQ(ExtractFirst(Write({pack::MakeMember("m", data, pack::Storage::Stored)}, options), OutputPath),
              c.expected)
        << c.what;
    platform::HostClearFaults();
    EXPECT_FALSE(archive_test::DosFileExists(OutputPath)) << c.what;
  }
}

// Status 5 is the DOS code for access denied. The create is refused before BeginMember is
// reported, so there are no events, and the existing file must be neither truncated nor deleted by
// the failure handling.
TEST_F(Extraction, ReadOnlyFileInTheWayStaysUntouched) {
  const Bytes old = {'o', 'l', 'd'};
  ASSERT_TRUE(archive_test::WriteDosFile(OutputPath, old));
  support::FileSetAttributes(OutputPath, support::AttributeReadOnly);
  EXPECT_EQ(ExtractFirst(Write({pack::MakeMember("m", {1, 2, 3})}), OutputPath), 5);
  EXPECT_EQ(archive_test::ReadDosFile(OutputPath), old);
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(Extraction, MakesMissingDirectoriesAndSetsTimeStampThenAttributes) {
  pack::Member member = pack::MakeMember("m", archive_test::TextBytes(500, 8));
  // 0x21 is read-only (0x01) plus archive (0x20). The read-only bit makes the order matter:
  // support::FileSetTimeStamp opens the file for reading and writing, so the stamp has to be set
  // while the file is still writable.
  member.attributes = 0x21;
  // DOS keeps seconds in steps of two, so the even 46 survives as 23. The date packs to 0x1F0F and
  // the time to 0x73D7, which the search record below returns as the high and low halves.
  member.timeStamp = pack::PackDosDateTime(1995, 8, 15, 14, 30, 46);
  EXPECT_EQ(ExtractFirst(Write({member}), "C:\\A\\B\\C\\FILE.TXT"), 0);
  EXPECT_EQ(archive_test::ReadDosFile("C:\\A\\B\\C\\FILE.TXT"), member.data);
  std::uint8_t attributes = 0;
  ASSERT_EQ(platform::DosGetAttributes("C:\\A\\B\\C\\FILE.TXT", attributes), 0);
  EXPECT_EQ(attributes & 0x21, 0x21);
  support::FindRecord found{};
  // The mask 0x37 admits read-only, hidden, system, directory and archive entries, so the file's
  // attributes cannot hide it from the search.
  ASSERT_EQ(support::SearchFirst("C:\\A\\B\\C\\FILE.TXT", 0x37, found), 0);
  EXPECT_EQ(platform::FindRecordDate(found), member.timeStamp >> 16);
  EXPECT_EQ(platform::FindRecordTime(found), member.timeStamp & 0xFFFF);
  // Read-only now: a second extraction over it cannot create it.
  EXPECT_EQ(ExtractFirst(Write({member}), "C:\\A\\B\\C\\FILE.TXT"), 5);
}

TEST_F(Extraction, DirectoryPartAtTheLengthThatIsKept) {
  // 67 characters before the last backslash: the directory part keeps all but that backslash.
  const std::string directory = "C:\\DIRECTO1\\DIRECTO2\\DIRECTO3\\DIRECTO4\\DIRECTO5\\DIRECTO6\\DIRECTO7\\X";
  // "C:\" has 3 characters, seven components with their backslashes add 7 * 9 = 63, and "X" makes
  // 67, the value of DirectoryPartLimit. The check guards the literal, because one character more
  // or less would test something else.
  ASSERT_EQ(directory.size(), 67u);
  const pack::WrittenArchive written = Write({pack::MakeMember("m", {1, 2, 3})});
  struct Case {
    const char* what;
    std::string directory;
    archive::Status expected;
  };
  // The longer directory comes first because its check expects nothing but the archive on the
  // drive, and the successful case leaves directories behind.
  const std::vector<Case> cases = {
      // One character more would be cut into another directory: nothing is made, the create fails.
      {"68 characters", directory + "Y", 5},
      {"67 characters", directory, 0},
  };
  for (const Case& c : cases) {
    const std::string output = c.directory + "\\FILE";
    EXPECT_EQ(ExtractFirst(written, output.c_str()), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(archive_test::ReadDosFile(output.c_str()), (Bytes{1, 2, 3})) << c.what;
    } else {
      EXPECT_EQ(DriveTree(), std::vector<std::string>{"arc.arv"}) << c.what;
    }
  }
}

// Volume label (0x08) and directory (0x10) describe entries that are not plain files. They must be
// dropped from the stored attributes without failing the member; what becomes of the other bits is
// not checked here.
TEST_F(Extraction, AttributeBitsAFileCannotHaveAreNotSet) {
  pack::Member member = pack::MakeMember("m", {1});
  member.attributes = 0x3A;  // hidden, volume label, directory, archive
  EXPECT_EQ(ExtractFirst(Write({member}), OutputPath), 0);
  std::uint8_t attributes = 0;
  ASSERT_EQ(platform::DosGetAttributes(OutputPath, attributes), 0);
  EXPECT_EQ(attributes & 0x18, 0);
}

// Adds an archive whose only member needs the second volume. The tests differ in how the recorder
// answers the request for it: not at all, with the right file, or with a file of another number.
class SpanningMember : public Extraction {
 protected:
  // One compressed member cut into two blocks over two volumes (PartFirst, then PartLast).
  pack::WrittenArchive TwoVolumes() {
    pack::Member member = pack::MakeMember("span.bin", archive_test::TextBytes(4000, 9));
    // Rounding up makes the first part the larger one when the stream length is odd: 1001 bytes
    // give 501 and 500. The second block therefore needs no more room than the first.
    const auto half = static_cast<std::uint32_t>((pack::EncodeStream(member.data).size() + 1) / 2);
    member.cuts = {half};
    pack::ArchiveOptions options;
    // 14 bytes of archive header, 45 + 8 of block header with the eight-character name, and the
    // first half of the stream fill the first volume exactly, so the second block has to open a
    // new one.
    options.maxVolumeSize = 14 + 45 + 8 + half;
    data = member.data;
    pack::WrittenArchive written = Write({member}, options);
    EXPECT_EQ(written.volumes.size(), 2u);
    return written;
  }
  Bytes data;
};

// The recorder's volumes list is empty, so it answers the request with false. The member then
// fails like a damaged one, and its partial output is deleted.
TEST_F(SpanningMember, DeclinedVolumeIsACorruptedMember) {
  EXPECT_EQ(ExtractFirst(TwoVolumes(), OutputPath), archive::ErrCorrupted);
  EXPECT_FALSE(archive_test::DosFileExists(OutputPath));
  ASSERT_EQ(recorder.Count(ProgressEvent::NextVolume), 1u);
  const auto request = std::find_if(recorder.events.begin(), recorder.events.end(),
                                    [](const archive_test::Event& e) { return e.event == ProgressEvent::NextVolume; });
  // For a volume request the count carries the number of the volume wanted, here the second, and
  // no block record comes with it.
  EXPECT_EQ(request->count, 2);
  EXPECT_FALSE(request->hasBlock);
  // EndMember still comes, with the last block that was read.
  EXPECT_EQ(recorder.events.back().event, ProgressEvent::EndMember);
  EXPECT_EQ(recorder.events.back().blockName, "span.bin");
  // The first volume's file was given up before the request, so after a refusal the handle has no
  // file; ExtractFirst still closes it in that state.
  EXPECT_EQ(fileAfter, support::NoFile);
}

TEST_F(SpanningMember, SuppliedVolumeCompletesTheMember) {
  // This is the name under which ExtractFirst stores the second volume; the recorder writes it
  // into the callback's buffer when volume 2 is requested.
  recorder.volumes = {"C:\\DISK2.ARV"};
  EXPECT_EQ(ExtractFirst(TwoVolumes(), OutputPath), 0);
  EXPECT_EQ(archive_test::ReadDosFile(OutputPath), data);
  EXPECT_EQ(currentBlockAfter, 14u);  // the last block, first in the second volume
}

TEST_F(SpanningMember, WrongVolumeIsACorruptedMember) {
  pack::WrittenArchive written = TwoVolumes();
  // Byte 12 lies in the 14-byte archive header. With 3 there, the file offered no longer matches
  // the volume 2 that was asked for, although its blocks are intact.
  written.volumes[1][12] = 3;
  recorder.volumes = {"C:\\DISK2.ARV"};
  EXPECT_EQ(ExtractFirst(written, OutputPath), archive::ErrCorrupted);
  EXPECT_FALSE(archive_test::DosFileExists(OutputPath));
}

// A null output path makes the stored name the path. Names with a parent step, a root, a drive,
// only dots or no file part are refused with 5 before any event, even where the steps come after a
// valid directory or use forward slashes.
TEST_F(Extraction, StoredNamesUsedAsPathsStayInsideTheCurrentDirectory) {
  ASSERT_EQ(support::MakeDirectoryChain("C:\\WORK\\IN"), 0);
  ASSERT_EQ(support::ChangeDriveAndDirectory("C:\\WORK\\IN"), 0);
  struct Case {
    std::string name;
    archive::Status expected;
  };
  const std::vector<Case> cases = {
      {"plain.txt", 0},  {"sub\\deep.txt", 0},
      {"..\\up.txt", 5}, {"sub\\..\\..\\up2.txt", 5},
      {"\\root.txt", 5}, {"c:\\drive.txt", 5},
      {"c:rel.txt", 5},  {"a/../../slash.txt", 5},
      {"dir\\", 5},      {"..", 5},
      {"...", 5},        {"", 5},
  };
  for (const Case& c : cases) {
    recorder = Recorder{};
    EXPECT_EQ(ExtractFirst(Write({pack::MakeMember(c.name, {1, 2})}), nullptr), c.expected) << c.name;
    if (c.expected != 0) {
      EXPECT_TRUE(recorder.events.empty()) << c.name;
    }
  }
  EXPECT_TRUE(archive_test::DosFileExists("C:\\WORK\\IN\\PLAIN.TXT"));
  EXPECT_TRUE(archive_test::DosFileExists("C:\\WORK\\IN\\SUB\\DEEP.TXT"));
  // Comparing the whole tree also catches directories made on behalf of a refused name, such as
  // "sub\.." or "dir", which checks of single files would miss.
  EXPECT_EQ(DriveTree(), (std::vector<std::string>{"arc.arv", "work/", "work/in/", "work/in/plain.txt", "work/in/sub/",
                                                   "work/in/sub/deep.txt"}));
}

TEST_F(Extraction, LaterBlocksOfTheMemberDoNotRenameTheOutput) {
  ASSERT_EQ(support::MakeDirectoryChain("C:\\WORK"), 0);
  ASSERT_EQ(support::ChangeDriveAndDirectory("C:\\WORK"), 0);
  pack::Member member = pack::MakeMember("first.txt", archive_test::TextBytes(3000, 1), pack::Storage::Stored);
  member.cuts = {1000};
  pack::ArchiveOptions options;
  options.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    // Parts count from 0, so 1 is the second and last block of the member; the first block keeps
    // the name the output was created under.
    if (place.part == 1) {
      block.name = "second.txt";
      block.crc = 0;  // the member fails: its output, first.txt, is the one deleted
    }
  };
  // This file bears the name found in the later block. If the extraction took its output name from
  // there, the deletion after the failed checksum would remove it.
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\WORK\\SECOND.TXT", {'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ExtractFirst(Write({member}, options), nullptr), archive::ErrChecksum);
  EXPECT_FALSE(archive_test::DosFileExists("C:\\WORK\\FIRST.TXT"));
  EXPECT_EQ(archive_test::ReadDosFile("C:\\WORK\\SECOND.TXT"), (Bytes{'k', 'e', 'e', 'p'}));
}

// A member whose blocks declare far less than their data unpacks to stops as soon as the output
// passes the declared size: nothing beyond it reaches the caller or the file.
TEST_F(Extraction, OutputStopsOnceItPassesTheDeclaredSize) {
  const Bytes text = archive_test::TextBytes(400000, 7);
  struct Case {
    const char* what;
    pack::Member member;
    std::uint32_t declared;
  };
  std::vector<Case> cases = {
      {"compressed", pack::MakeMember("m", text), 10},
      {"stored", pack::MakeMember("m", text, pack::Storage::Stored), 10},
      {"compressed in blocks", pack::MakeMember("m", text), 20000},
  };
  cases[2].member.cuts = {30000, 200000};
  for (Case& c : cases) {
    recorder = Recorder{};
    pack::ArchiveOptions options;
    // Every block of the member gets the same small declared size, so no later block can raise the
    // limit again.
    options.editBlock = [&c](pack::BlockImage& block, const pack::BlockPlace&) { block.unpackedSize = c.declared; };
    const archive::Status status = ExtractFirst(Write({c.member}, options), OutputPath);
    EXPECT_EQ(status, archive::ErrCorrupted) << c.what;
    std::uint64_t passedOn = 0;
    for (const archive_test::Event& event : recorder.events) {
      if (event.event == ProgressEvent::DataWritten) passedOn += event.count;
    }
    // For the stored case with 10 bytes declared, the first chunk of 8192 already passes the
    // limit, so the sum stays 0. The bound is "at most" because a chunk that would pass the size
    // is withheld as a whole, not cut.
    EXPECT_LE(passedOn, c.declared) << c.what;
    EXPECT_FALSE(archive_test::DosFileExists(OutputPath)) << c.what;
  }
}

// The path has 3 + 300 = 303 characters and a PathBuffer holds 255. It must be refused with 5
// before any event, not cut to a shorter name.
TEST_F(Extraction, OutputPathLongerThanAPathBuffer) {
  const std::string longPath = "C:\\" + std::string(300, 'x');
  EXPECT_EQ(ExtractFirst(Write({pack::MakeMember("m", {1})}), longPath.c_str()), 5);
  EXPECT_TRUE(recorder.events.empty());
}

}  // namespace

namespace {

TEST(RelayProgress, ChecksumsOnlyWhatWasReadAndPassesTheRecordOn) {
  archive::ArchiveHandle handle;
  BlockHeader record;
  std::strcpy(record.name.data(), "relay");
  record.unpackedSize = 3;
  Recorder recorder;
  // The checksum starts at CrcStart, and the record supplies both the name shown to the callback
  // and the declared size of 3. The default handle has no archive open, so the relay is tested
  // without any file.
  archive::ExtractContext context{handle, archive::CrcStart, record, Recorder::Callback, &recorder};
  char abc[] = "abc";
  EXPECT_TRUE(archive::RelayProgress(static_cast<std::uint16_t>(ProgressEvent::DataWritten), abc, 3, &context));
  // Written bytes leave the checksum alone, because it covers the data as read from the archive;
  // they count only towards the declared size.
  EXPECT_EQ(context.crc, archive::CrcStart);
  EXPECT_TRUE(archive::RelayProgress(static_cast<std::uint16_t>(ProgressEvent::DataRead), abc, 3, &context));
  // The CRC-32 of "abc" is 0x352441C2. The expected value is its complement, because the running
  // checksum is kept without the final inversion.
  EXPECT_EQ(context.crc, 0xCADBBE3Du);
  EXPECT_FALSE(archive::RelayProgress(5, abc, 3, &context));  // no such event
  // The unknown event 5 was answered with false without reaching the callback, so only the write
  // and the read were recorded.
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[1].event, ProgressEvent::DataRead);
  EXPECT_EQ(recorder.events[1].blockName, "relay");
  EXPECT_EQ(recorder.events[1].count, 3);
  // The three bytes written reach the declared size; one more passes it and is not passed on.
  EXPECT_FALSE(archive::RelayProgress(static_cast<std::uint16_t>(ProgressEvent::DataWritten), abc, 1, &context));
  // The total would be 3 + 1 = 4, above the declared 3, so the relay refuses the event itself and
  // the callback never sees it.
  EXPECT_EQ(recorder.events.size(), 2u);
  recorder.answer = [](const archive_test::Event&) { return false; };
  // A refusal by the callback must come back as the relay's own answer, since that is how the
  // callback stops the work.
  EXPECT_FALSE(archive::RelayProgress(static_cast<std::uint16_t>(ProgressEvent::DataRead), abc, 3, &context));
}

}  // namespace

namespace {

// Every member of an archive behind a host image of `stubSize` bytes, its later volumes as
// C:\DISK2.ARV, ..., extracted one after the other to C:\OUT.BIN: the members whose bytes came
// out as written, in order ("!" for one that failed).
std::vector<std::string> ExtractAllBehind(const pack::WrittenArchive& written, std::size_t stubSize,
                                          const std::vector<pack::Member>& members) {
  std::vector<std::string> right;
  // Noise stands in front of the first volume only; its length is passed to OpenArchive below as
  // the position where the archive begins.
  EXPECT_TRUE(archive_test::WriteDosFile(
      ArchivePath, archive_test::Join({archive_test::NoiseBytes(stubSize, 5), written.volumes.at(0)})));
  Recorder recorder;
  for (std::size_t v = 1; v < written.volumes.size(); ++v) {
    const std::string path = "C:\\DISK" + std::to_string(v + 1) + ".ARV";
    EXPECT_TRUE(archive_test::WriteDosFile(path.c_str(), written.volumes[v]));
    recorder.volumes.push_back(path);
  }
  archive::ArchiveHandle* handle = nullptr;
  EXPECT_EQ(archive::OpenArchive(ArchivePath, handle, true, static_cast<std::uint32_t>(stubSize)), 0);
  if (handle == nullptr) return right;
  BlockHeader record;
  archive::Status status = archive::FirstBlock(*handle, record);
  // The size test keeps the index into members valid if the archive yields more blocks than
  // expected; in that case the status stays 0 and the check after the loop reports it.
  while (status == 0 && right.size() < members.size()) {
    const pack::Member& member = members[right.size()];
    const bool extracted = archive::ExtractMember(*handle, OutputPath, false, Recorder::Callback, &recorder) == 0;
    right.push_back(extracted && archive_test::ReadDosFile(OutputPath) == member.data ? member.name : "!");
    // ExtractMember leaves the current block at the member's last one, so this step reaches the
    // next member. It takes the callback too, because that member may begin in a volume not yet
    // open.
    status = archive::NextBlock(*handle, record, Recorder::Callback, &recorder);
  }
  // After the last member the walk must report the end of the archive. Any other status means that
  // it broke off early or found something more.
  EXPECT_EQ(status, archive::ErrEndOfArchive);
  archive::CloseArchive(handle);
  return right;
}

}  // namespace

// The archive is read ahead in large pieces: wherever a piece ends (inside an archive header,
// any byte of a block header, or a member's data, in one volume or across volumes), every member
// still comes out whole.
TEST_F(Extraction, MembersComeOutWhereverTheReadAheadEnds) {
  std::vector<pack::Member> members;
  for (std::uint32_t i = 0; i < 12; ++i) {
    const auto storage = i % 3 == 0 ? pack::Storage::Stored : pack::Storage::Compressed;
    // The sizes run from 1 byte to 1 + 11 * 37 = 408, which packs many headers close together near
    // the start; every third member, beginning with the first, is stored.
    members.push_back(
        pack::MakeMember("m" + std::to_string(i) + ".txt", archive_test::TextBytes(1 + i * 37, i), storage));
  }
  // 70000 bytes exceed two pieces of 32768, so this member contains read-ahead ends wherever it
  // starts. With volumes of 30000 bytes it also has to span several of them.
  members.push_back(pack::MakeMember("big.bin", archive_test::NoiseBytes(70000, 3), pack::Storage::Stored));
  members.push_back(pack::MakeMember("last.txt", archive_test::TextBytes(90, 8)));
  std::vector<std::string> names;
  for (const pack::Member& member : members) names.push_back(member.name);
  pack::ArchiveOptions spanning;
  spanning.maxVolumeSize = 30000;
  const struct {
    const char* what;
    pack::WrittenArchive written;
  } archives[] = {{"one volume", Write(members)}, {"volumes of 30000 bytes", Write(members, spanning)}};
  for (const auto& archive : archives) {
    SCOPED_TRACE(archive.what);
    // The stubs move the archive's start across the 32 KB mark byte by byte, so that the mark
    // falls on every byte of its first headers; the members further on meet later marks.
    for (std::size_t stub = 32768 - 160; stub <= 32768; ++stub) {
      ASSERT_EQ(ExtractAllBehind(archive.written, stub, members), names) << "behind " << stub << " bytes";
    }
  }
}
