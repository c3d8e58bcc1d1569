// tests/archive/pattern_test.cpp: extracting the members that match a pattern: which members, where they go, how the
// walk ends, hostile stored names, and a large archive over three volumes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/matching.h"
#include "pack/archive_writer.h"
#include "support/paths.h"
#include "tests/archive/archive_test_support.h"

namespace {

using archive::ProgressEvent;
using archive_test::Bytes;
using archive_test::Recorder;

// DriveTree lists this file as "arc.arv", so the expected trees below start with that entry even
// when nothing was extracted.
constexpr const char* ArchivePath = "C:\\ARC.ARV";

// Builds an archive and hands back its first volume. A writer error is recorded as a test failure
// without stopping, and the empty result for a writer that gave no volume keeps the index 0 from
// being read out of range.
Bytes SingleVolume(const std::vector<pack::Member>& members, const pack::ArchiveOptions& options = {}) {
  pack::WrittenArchive written = pack::WriteArchive(members, options);
  EXPECT_TRUE(written.error.empty()) << written.error;
  return written.volumes.empty() ? Bytes{} : written.volumes[0];
}

// Gives each test the empty directory C:\DEST and one recorder. A test writes its archive to
// ArchivePath, calls Extract, then compares the drive's whole tree with the one it expects, so a
// stray file or directory fails it as well as a missing one.
class PatternExtraction : public archive_test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_EQ(support::MakeDirectoryChain("C:\\DEST"), 0);
  }
  // The defaults fit an archive at the start of the file, with directory parts dropped. The
  // fixture's own recorder is the callback's context, so a test that wants to answer volume
  // requests must fill recorder.volumes before the call.
  archive::Status Extract(const char* pattern, bool keepPaths = false, const char* destination = "C:\\DEST",
                          std::uint32_t offset = 0) {
    return archive::ExtractMatching(ArchivePath, offset, pattern, destination, keepPaths, Recorder::Callback,
                                    &recorder);
  }
  // Lives for the whole test and is handed to successive calls, so loops that look at it case by
  // case assign a fresh one first.
  Recorder recorder;
};

// Matching ignores case, and a pattern that matches nothing is still a success with status 0.
// SETUP*.* also takes the member "setup", which has no extension at all, as DOS wildcards do.
TEST_F(PatternExtraction, ExtractsTheMembersThatMatch) {
  const std::vector<pack::Member> members = {
      pack::MakeMember("ctl3dv2.dll", archive_test::NoiseBytes(3000, 1)),
      pack::MakeMember("setup.exe", archive_test::TextBytes(5000, 2)),
      pack::MakeMember("setup.inf", archive_test::TextBytes(700, 3)),
      pack::MakeMember("setupmn.ex_", archive_test::TextBytes(9000, 4)),
      pack::MakeMember("setup", archive_test::TextBytes(10, 5)),
  };
  ASSERT_TRUE(archive_test::WriteDosFile(ArchivePath, SingleVolume(members)));
  struct Case {
    const char* pattern;
    // Listed in the order DriveTree returns, because the vectors are compared element by element:
    // "dest/setup" comes before "dest/setup.exe".
    std::vector<std::string> tree;
  };
  const std::vector<Case> cases = {
      {"BBRD*.BMP", {}},
      {"CTL3DV2.DLL", {"dest/ctl3dv2.dll"}},
      {"SETUP*.*", {"dest/setup", "dest/setup.exe", "dest/setup.inf", "dest/setupmn.ex_"}},
  };
  for (const Case& c : cases) {
    recorder = Recorder{};
    EXPECT_EQ(Extract(c.pattern), 0) << c.pattern;
    std::vector<std::string> expected = {"arc.arv", "dest/"};
    expected.insert(expected.end(), c.tree.begin(), c.tree.end());
    EXPECT_EQ(DriveTree(), expected) << c.pattern;
    // Goes through every member, not just the expected ones. The tree check above has settled
    // which files exist; this one settles their bytes and removes them, so that the next pattern
    // starts from an empty C:\DEST. Deleting a file that was not extracted fails, and that result
    // is dropped.
    for (const pack::Member& member : members) {
      const std::string path = "C:\\DEST\\" + member.name;
      bool found = false;
      const Bytes contents = archive_test::ReadDosFile(path.c_str(), &found);
      if (found) {
        EXPECT_EQ(contents, member.data) << member.name;
      }
      (void)support::FileDelete(path.c_str());
    }
  }
}

// The pattern FILE.TXT has to match the stored name sub\file.txt with and without keepPaths, so it
// is held against the file name part alone. A destination with a trailing backslash must lead to
// the same path as one without.
TEST_F(PatternExtraction, DirectoryPartsAndDestinationForms) {
  ASSERT_TRUE(archive_test::WriteDosFile(ArchivePath, SingleVolume({pack::MakeMember("sub\\file.txt", {7, 8, 9})})));
  struct Case {
    bool keepPaths;
    const char* destination;
    std::string created;
  };
  const Case cases[] = {
      {true, "C:\\DEST", "dest/sub/file.txt"},
      {true, "C:\\DEST\\", "dest/sub/file.txt"},
      {false, "C:\\DEST", "dest/file.txt"},
      {false, "C:\\DEST\\", "dest/file.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extract("FILE.TXT", c.keepPaths, c.destination), 0) << c.destination;
    const std::vector<std::string> tree = DriveTree();
    EXPECT_NE(std::find(tree.begin(), tree.end(), c.created), tree.end()) << c.created;
    // Entries that do not end in '/' are files: the archive and the one extracted member make 2,
    // so a second copy in the wrong place would be noticed. The whole tree is not compared,
    // because dest/sub/ stays behind from the first cases when only the files are deleted.
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(), [](const std::string& e) { return e.back() != '/'; }), 2)
        << c.created;
    (void)support::FileDelete("C:\\DEST\\FILE.TXT");
    (void)support::FileDelete("C:\\DEST\\SUB\\FILE.TXT");
  }
}

// The order of the steps matters: the first call runs before any archive file exists, and each
// later write replaces the file for the checks that follow it.
TEST_F(PatternExtraction, OpeningAndEmptyArchives) {
  EXPECT_EQ(Extract("*.*"), 5);
  ASSERT_TRUE(archive_test::WriteDosFile(ArchivePath, archive_test::TextBytes(50, 1)));
  EXPECT_EQ(Extract("*.*"), archive::ErrNotAnArchive);
  // False does not mean that there are members. A file that is no archive gives false here, and so
  // does a missing file at the end of this test.
  EXPECT_FALSE(archive::IsArchiveEmpty(ArchivePath, 0));
  // A header with no block behind it is a valid archive. Extracting from it succeeds without a
  // single callback, so not even a next volume is asked for.
  ASSERT_TRUE(archive_test::WriteDosFile(ArchivePath, pack::EncodeArchiveHeader({})));
  EXPECT_TRUE(archive::IsArchiveEmpty(ArchivePath, 0));
  EXPECT_EQ(Extract("*.*"), 0);
  EXPECT_TRUE(recorder.events.empty());
  ASSERT_TRUE(archive_test::WriteDosFile(ArchivePath, SingleVolume({pack::MakeMember("a", {1})})));
  EXPECT_FALSE(archive::IsArchiveEmpty(ArchivePath, 0));
  EXPECT_FALSE(archive::IsArchiveEmpty("C:\\NONE.ARV", 0));
}

// The archive starts at byte 4321 and another one follows directly. The walk must stop at the
// second archive's header with status 0, and next.txt must not appear although *.* would match it.
TEST_F(PatternExtraction, ArchiveInsideAHostFile) {
  const Bytes host = archive_test::NoiseBytes(4321, 3);
  ASSERT_TRUE(archive_test::WriteDosFile(ArchivePath,
                                         archive_test::Join({host, SingleVolume({pack::MakeMember("in.txt", {4, 5})}),
                                                             SingleVolume({pack::MakeMember("next.txt", {6})})})));
  EXPECT_EQ(Extract("*.*", false, "C:\\DEST", 4321), 0);
  EXPECT_EQ(DriveTree(), (std::vector<std::string>{"arc.arv", "dest/", "dest/in.txt"}));
}

// A member that fails its check leaves no file behind, and the final status is still 0. The status
// therefore does not tell a caller that a member was left out.
TEST_F(PatternExtraction, FailedMembersAreLeftOutAndTheWalkGoesOn) {
  pack::ArchiveOptions options;
  options.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    // Members count from 0, so this hits bad.txt. Flipping one bit changes the checksum whatever
    // its value was, which makes the mismatch certain.
    if (place.member == 0) block.crc ^= 1;
  };
  ASSERT_TRUE(archive_test::WriteDosFile(
      ArchivePath, SingleVolume({pack::MakeMember("bad.txt", {1}), pack::MakeMember("good.txt", {2})}, options)));
  EXPECT_EQ(Extract("*.TXT"), 0);
  EXPECT_EQ(DriveTree(), (std::vector<std::string>{"arc.arv", "dest/", "dest/good.txt"}));
}

// Unlike a wrong checksum, a broken block header ends the walk, since the place of the next block
// is worked out from the current one. So three.txt is never reached although its own block is
// intact, and one.txt, already written, is not taken back.
TEST_F(PatternExtraction, BadBlockLaterEndsTheWalkAndKeepsWhatCameBefore) {
  pack::ArchiveOptions options;
  options.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    if (place.member == 1) block.magic = {'J', 'U', 'N', 'K'};
  };
  ASSERT_TRUE(archive_test::WriteDosFile(
      ArchivePath, SingleVolume({pack::MakeMember("one.txt", {1}), pack::MakeMember("two.txt", {2}),
                                 pack::MakeMember("three.txt", {3})},
                                options)));
  EXPECT_EQ(Extract("*.*"), archive::ErrBlockHeader);
  EXPECT_EQ(DriveTree(), (std::vector<std::string>{"arc.arv", "dest/", "dest/one.txt"}));
}

TEST_F(PatternExtraction, WalksThatWouldNeverEndDoEnd) {
  // A block whose header size and packed size are 0 would be its own successor.
  const std::vector<std::uint8_t> bytes = {'A',  'R',  'C',  'V',  0x00, 0x02, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00,
                                           0x01, 0x00, 'B',  'L',  'C',  'K',  0x00, 0x02, 0x00, 0x00, 0x11, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 'x',  0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  // Written as raw bytes instead of through the archive writer, which the other tests use.
  ASSERT_TRUE(archive_test::WriteDosFile(ArchivePath, bytes));
  // Returning at all is half of the check. The next position has to lie beyond the current block,
  // and one that does not is reported as corruption.
  EXPECT_EQ(Extract("*.*"), archive::ErrCorrupted);
}

// Each name is stored next to the harmless setup.ok, which must come out every time: refusing a
// name may neither stop the walk nor change the status from 0.
TEST_F(PatternExtraction, HostileNamesNeverLeaveTheDestination) {
  // The destination lies two levels deep, so a name that climbs one or two levels ends up in dest/
  // or at the root, where DriveTree still shows it.
  ASSERT_EQ(support::MakeDirectoryChain("C:\\DEST\\INNER"), 0);
  const std::vector<std::string> hostile = {"..\\win.ini",
                                            "setup\\..\\..\\win.ini",
                                            "SETUP/../../WIN.INI",
                                            "setup/x.ini",
                                            "c:\\setup.ini",
                                            "\\\\setup.ini",
                                            "setup\\",
                                            "..",
                                            "setup\\...\\x.ini",
                                            "setup\\\\x.ini",
                                            "setup\\.\\x.ini"};
  for (const bool keepPaths : {false, true}) {
    for (const std::string& name : hostile) {
      ASSERT_TRUE(archive_test::WriteDosFile(
          ArchivePath, SingleVolume({pack::MakeMember(name, {0xEE}), pack::MakeMember("setup.ok", {0x0C})})));
      EXPECT_EQ(
          archive::ExtractMatching(ArchivePath, 0, "*.*", "C:\\DEST\\INNER", keepPaths, Recorder::Callback, &recorder),
          0)
          << name;
      // The second pattern covers names such as setup\..\..\win.ini, which begin like the pattern
      // as a whole although their last part does not. It also runs while setup.ok from the first
      // call is already there, and must still return 0.
      EXPECT_EQ(archive::ExtractMatching(ArchivePath, 0, "SETUP*.*", "C:\\DEST\\INNER", keepPaths, Recorder::Callback,
                                         &recorder),
                0)
          << name;
      const std::vector<std::string> tree = DriveTree();
      for (const std::string& entry : tree) {
        // True when the entry starts with the prefix: rfind with position 0 tries only the start
        // of the string. Without keepPaths a last part such as win.ini may lie here, so the check
        // asks where an entry is and not which one it is.
        const bool inside = entry.rfind("dest/inner/", 0) == 0;
        EXPECT_TRUE(inside || entry == "arc.arv" || entry == "dest/" || entry == "dest/inner/")
            << name << " keepPaths " << keepPaths << " made " << entry;
      }
      if (keepPaths) {
        // The whole name is refused: no file and no directory was made for it, not even inside.
        EXPECT_EQ(tree, (std::vector<std::string>{"arc.arv", "dest/", "dest/inner/", "dest/inner/setup.ok"})) << name;
      }
      EXPECT_TRUE(archive_test::DosFileExists("C:\\DEST\\INNER\\SETUP.OK")) << name;
      // Start the next name from an empty destination (name parts alone may land there).
      support::EmptyAndRemoveDirectory("C:\\DEST\\INNER");
      ASSERT_EQ(support::MakeDirectoryChain("C:\\DEST\\INNER"), 0);
    }
  }
}

// The same kinds of name are refused outright when keepPaths is set. The drive prefix counts as
// part of the directory even without a backslash, so c:drive.txt becomes drive.txt.
TEST_F(PatternExtraction, WithoutKeepPathsTheFileNamePartIsEnough) {
  // The directory part is dropped, so these land inside the destination.
  ASSERT_TRUE(archive_test::WriteDosFile(
      ArchivePath, SingleVolume({pack::MakeMember("..\\..\\up.txt", {1}), pack::MakeMember("c:drive.txt", {2})})));
  EXPECT_EQ(Extract("*.TXT", false), 0);
  EXPECT_EQ(DriveTree(), (std::vector<std::string>{"arc.arv", "dest/", "dest/drive.txt", "dest/up.txt"}));
}

// The joined path would need 267 characters. The member is skipped before BeginMember is reported,
// and the walk goes on to short.txt with status 0. The expected tree also shows that extraction
// creates the missing directory D1234567 itself.
TEST_F(PatternExtraction, JoinThatDoesNotFitFailsTheMember) {
  const std::string name(250, 'n');
  const std::string destination = "C:\\DEST\\D1234567";  // 16 + 1 + 250 characters do not fit
  ASSERT_TRUE(archive_test::WriteDosFile(
      ArchivePath, SingleVolume({pack::MakeMember(name, {1}), pack::MakeMember("short.txt", {2})})));
  EXPECT_EQ(Extract("*.*", false, destination.c_str()), 0);
  EXPECT_EQ(recorder.Count(ProgressEvent::BeginMember), 1u);  // only short.txt was tried
  EXPECT_EQ(DriveTree(), (std::vector<std::string>{"arc.arv", "dest/", "dest/d1234567/", "dest/d1234567/short.txt"}));
}

class VolumesWhileMatching : public PatternExtraction {
 protected:
  // Volume 1 ends inside member "b.txt" (or between members when splitInside is false).
  void WriteVolumes(bool splitInside) {
    // Stored members keep their packed size at exactly 100 bytes, which the size calculation below
    // depends on.
    std::vector<pack::Member> members = {pack::MakeMember("a.txt", Bytes(100, 'a'), pack::Storage::Stored),
                                         pack::MakeMember("b.txt", Bytes(100, 'b'), pack::Storage::Stored),
                                         pack::MakeMember("c.txt", Bytes(100, 'c'), pack::Storage::Stored)};
    pack::ArchiveOptions options;
    // The archive header takes 14 bytes and each block 45 + 5 for the name + 100 for the data =
    // 150. A limit of 314 fits a.txt and b.txt exactly, so the break falls between members. With
    // 264, b.txt's block has 100 bytes left, of which 50 are data, and its other 50 go to the
    // second volume.
    options.maxVolumeSize = 14 + 2 * (45 + 5 + 100) - (splitInside ? 50u : 0u);
    const pack::WrittenArchive written = pack::WriteArchive(members, options);
    // In a helper like this a failed ASSERT only returns to the caller, and the test body then
    // carries on.
    ASSERT_TRUE(written.error.empty());
    ASSERT_EQ(written.volumes.size(), 2u);
    ASSERT_TRUE(archive_test::WriteDosFile(ArchivePath, written.volumes[0]));
    ASSERT_TRUE(archive_test::WriteDosFile("C:\\DISK2.ARV", written.volumes[1]));
  }
};

// An empty volume list declines the request. Between members that refusal is itself the final
// status. Inside a member it costs that member, and the walk's next step then meets the handle
// that the refusal cleared, which gives ErrCorrupted.
TEST_F(VolumesWhileMatching, Outcomes) {
  struct Case {
    const char* what;
    bool splitInside;
    std::vector<std::string> volumes;
    archive::Status expected;
    std::vector<std::string> tree;
  };
  const std::vector<Case> cases = {
      {"declined between members", false, {}, archive::ErrDiskAccess, {"dest/a.txt", "dest/b.txt"}},
      {"declined inside a member: the member is left out", true, {}, archive::ErrCorrupted, {"dest/a.txt"}},
      {"supplied", true, {"C:\\DISK2.ARV"}, 0, {"dest/a.txt", "dest/b.txt", "dest/c.txt"}},
  };
  for (const Case& c : cases) {
    WriteVolumes(c.splitInside);
    recorder = Recorder{};
    // Must come after the recorder is replaced, which would wipe the list.
    recorder.volumes = c.volumes;
    EXPECT_EQ(Extract("*.TXT"), c.expected) << c.what;
    std::vector<std::string> expected = {"arc.arv", "dest/", "disk2.arv"};
    // The extracted files go between "dest/" and "disk2.arv" to keep the listing's order. The
    // second volume is on the drive even when it is declined.
    expected.insert(expected.begin() + 2, c.tree.begin(), c.tree.end());
    EXPECT_EQ(DriveTree(), expected) << c.what;
    for (const char* name : {"C:\\DEST\\A.TXT", "C:\\DEST\\B.TXT", "C:\\DEST\\C.TXT"}) (void)support::FileDelete(name);
  }
}

TEST_F(PatternExtraction, HundredsOfMembersOverThreeVolumes) {
  std::vector<pack::Member> members;
  for (std::uint32_t i = 0; i < 300; ++i) {
    // Sizes vary from member to member: 1 gives 7919 % 3000 = 1919 bytes. Members 0, 50, 100 and
    // so on get 20000 bytes more.
    const std::size_t size = (i * 7919u) % 3000 + (i % 50 == 0 ? 20000 : 0);
    Bytes data = i % 3 == 0 ? archive_test::NoiseBytes(size, i) : archive_test::TextBytes(size, i);
    const pack::Storage storage =
        i % 3 == 0 ? pack::Storage::Stored : (i % 3 == 1 ? pack::Storage::Compressed : pack::Storage::Auto);
    char name[16];
    // The longest result, such as "dir3\m299.txt", takes 12 characters and the terminator, so 16
    // bytes are enough.
    std::snprintf(name, sizeof name, "dir%u\\m%03u.%s", i % 4, i, i % 2 == 0 ? "bin" : "txt");
    pack::Member member = pack::MakeMember(name, std::move(data), storage);
    if (i % 10 == 5) member.cuts = {1, 100, 101, 999};
    members.push_back(std::move(member));
  }
  // A first run without a size limit, just to measure the archive. With no volume, at(0) throws
  // and the test fails there.
  const std::size_t whole = pack::WriteArchive(members).volumes.at(0).size();
  pack::ArchiveOptions options;
  // The spare 2000 bytes leave room for the added volume headers and for the block headers of
  // divided members. Two volumes hold two thirds of the archive and 4000 bytes, so a third one is
  // needed once the whole is larger than 12000 bytes.
  options.maxVolumeSize = static_cast<std::uint32_t>(whole / 3 + 2000);
  const pack::WrittenArchive written = pack::WriteArchive(members, options);
  ASSERT_TRUE(written.error.empty()) << written.error;
  ASSERT_EQ(written.volumes.size(), 3u);
  std::size_t spanning = 0;
  // Looking only at part 0 counts each divided member once, however many parts it has.
  for (const pack::BlockPlace& place : written.blocks) spanning += place.part == 0 && place.partCount > 1 ? 1 : 0;
  // Thirty members (5, 15, up to 295) have a list of cuts, so a count above 30 means that a member
  // without one was divided too.
  EXPECT_GT(spanning, 30u);
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\DISK1.ARV", written.volumes[0]));
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\DISK2.ARV", written.volumes[1]));
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\DISK3.ARV", written.volumes[2]));
  // The first volume is opened by its path, so only the other two are asked for, in this order.
  recorder.volumes = {"C:\\DISK2.ARV", "C:\\DISK3.ARV"};
  EXPECT_EQ(archive::ExtractMatching("C:\\DISK1.ARV", 0, "*.*", "C:\\DEST", true, Recorder::Callback, &recorder), 0);
  EXPECT_EQ(recorder.volumesGiven, 2u);
  // One BeginMember for each member, also for those whose data is spread over several blocks or
  // volumes.
  EXPECT_EQ(recorder.Count(ProgressEvent::BeginMember), members.size());
  for (const pack::Member& member : members) {
    const std::string path = "C:\\DEST\\" + member.name;
    bool found = false;
    EXPECT_EQ(archive_test::ReadDosFile(path.c_str(), &found), member.data) << member.name;
    EXPECT_TRUE(found) << member.name;
  }
}

}  // namespace
