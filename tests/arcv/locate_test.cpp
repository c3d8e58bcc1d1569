// tests/arcv/locate_test.cpp: arcv finds the archives of a file by itself: at 0, behind other bytes, back to back, in a
// setup package (and its SETUPMN.ARV), or exactly where --offset says.
#include <gtest/gtest.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

std::vector<std::uint8_t> Concat(std::vector<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A stand-in for the bootstrap program: some bytes with a configuration block at 64.
std::vector<std::uint8_t> StubWithBlock(std::uint32_t archiveOffset, std::uint32_t second, std::uint32_t size) {
  std::vector<std::uint8_t> stub(512, 0x90);
  std::vector<std::uint8_t> block = {'S', '~', 'S', '~'};
  block.resize(148, 0xAA);
  stub.insert(stub.begin() + 64, block.begin(), block.end());
  stub.resize(512);
  Put32(stub, 64 + 4, 64);
  Put32(stub, 64 + 8, archiveOffset);
  Put32(stub, 64 + 12, second);
  Put32(stub, 64 + 16, size);
  return stub;
}

class ArcvLocate : public ArcvTest {
 protected:
  std::vector<std::uint8_t> first = ArchiveOf({MakeMember("one.txt", "1"), MakeMember("two.txt", "22")});
  std::vector<std::uint8_t> second = ArchiveOf({MakeMember("three.txt", "333")});
};

TEST_F(ArcvLocate, ArchivesBehindOtherBytesAndBackToBackAreAllFound) {
  std::vector<std::uint8_t> junk(1000, 'j');
  junk[10] = 'A', junk[11] = 'R', junk[12] = 'C', junk[13] = 'V';  // a magic that is no header
  WriteBytes(Work("blob.bin"), Concat({junk, first, second}));
  ArcvRun test = RunArcv(Work(), {"test", "blob.bin"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_EQ(test.err, "arcv: blob.bin: archive found at offset 1000\n");
  EXPECT_EQ(test.out, "OK      one.txt\nOK      two.txt\nOK      three.txt\nAll 3 members OK\n");

  std::string secondAt = std::to_string(1000 + first.size());
  ArcvRun only = RunArcv(Work(), {"list", "blob.bin", "--offset", secondAt, "--json"});
  EXPECT_EQ(only.exitCode, 0) << only.err;
  EXPECT_NE(only.out.find("\"offset\":" + secondAt + ","), std::string::npos);
  EXPECT_EQ(only.out.find("one.txt"), std::string::npos);
  EXPECT_NE(only.out.find("three.txt"), std::string::npos);

  ArcvRun wrong = RunArcv(Work(), {"list", "blob.bin", "--offset", "5"});
  EXPECT_EQ(wrong.exitCode, 3);
  EXPECT_EQ(wrong.err, "arcv: blob.bin: archive at offset 5: Not an archive file (900)\n");
}

TEST_F(ArcvLocate, SetupPackageArchivesStartAtTheBlocksArchiveOffset) {
  std::vector<std::uint8_t> stub = StubWithBlock(512, static_cast<std::uint32_t>(512 + first.size()),
                                                 static_cast<std::uint32_t>(512 + first.size() + second.size()));
  WriteBytes(Work("SETUP.EXE"), Concat({stub, first, second}));
  ArcvRun list = RunArcv(Work(), {"list", "SETUP.EXE", "--json"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("\"offset\":512,"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("three.txt"), std::string::npos);

  ArcvRun info = RunArcv(Work(), {"info", "SETUP.EXE"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("SETUP.EXE: setup package\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("  block position         64\n  archive offset         512\n"), std::string::npos);
  EXPECT_NE(
      info.out.find("SETUP.EXE at offset 512: volume 1, position code 1 (whole archive in one volume), 2 members\n"),
      std::string::npos)
      << info.out;
  ArcvRun json = RunArcv(Work(), {"info", "--json", "SETUP.EXE"});
  EXPECT_NE(json.out.find("\"kind\":\"setup package\",\"configBlock\":{\"at\":64,\"marker\":\"S~S~\","
                          "\"blockPosition\":64,\"archiveOffset\":512,"),
            std::string::npos)
      << json.out;
  // The summary counts the members of both archives, as list's does.
  EXPECT_NE(json.out.find("\"summary\":{\"members\":3,"), std::string::npos) << json.out;
}

// The file is scanned in 64 KiB pieces: an archive or a configuration block whose marker
// starts in the last bytes of a piece, or right after it, is found all the same.
TEST_F(ArcvLocate, MarkersAcrossTheScansPiecesAreFound) {
  for (const std::uint32_t at : {65533u, 65534u, 65535u, 65536u, 65537u, 131069u}) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> junk(at, 'j');
    WriteBytes(Work("blob.bin"), Concat({junk, first}));
    ArcvRun test = RunArcv(Work(), {"test", "blob.bin"});
    EXPECT_EQ(test.exitCode, 0) << test.err;
    EXPECT_EQ(test.err, "arcv: blob.bin: archive found at offset " + std::to_string(at) + "\n");

    std::vector<std::uint8_t> stub(at + 148 + 16, 0x90);
    std::vector<std::uint8_t> block = {'S', '~', 'S', '~'};
    block.resize(148, 0xAA);
    std::copy(block.begin(), block.end(), stub.begin() + at);
    const auto archiveAt = static_cast<std::uint32_t>(stub.size());
    Put32(stub, at + 4, at);
    Put32(stub, at + 8, archiveAt);
    Put32(stub, at + 16, static_cast<std::uint32_t>(archiveAt + first.size()));
    WriteBytes(Work("SETUP.EXE"), Concat({stub, first}));
    ArcvRun info = RunArcv(Work(), {"info", "SETUP.EXE"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("  block position         " + std::to_string(at) + "\n"), std::string::npos) << info.out;
  }
}

// SETUP opens the block's archive offset and nothing else: when no sound archive stands there,
// the package cannot install, whatever the file holds elsewhere. arcv says so (exit 3) and
// info shows the archive that stands elsewhere as not what SETUP reads.
TEST_F(ArcvLocate, ABlockThatPointsAtNoArchiveIsABrokenPackage) {
  const auto size = static_cast<std::uint32_t>(512 + first.size());
  for (const std::uint32_t wrong : {size + 100, 64u, 10u, 513u}) {  // past the end, the block, the stub, off by one
    SCOPED_TRACE(wrong);
    WriteBytes(Work("SETUP.EXE"), Concat({StubWithBlock(wrong, 0, size), first}));
    ArcvRun test = RunArcv(Work(), {"test", "SETUP.EXE"});
    EXPECT_EQ(test.exitCode, 3) << test.err;
    EXPECT_NE(test.err.find("arcv: SETUP.EXE: archive at offset " + std::to_string(wrong) + ": "), std::string::npos)
        << test.err;
    EXPECT_NE(test.err.find("an archive stands at offset 512, which SETUP does not read"), std::string::npos)
        << test.err;
    EXPECT_EQ(test.out.find("OK"), std::string::npos) << test.out;

    ArcvRun info = RunArcv(Work(), {"info", "SETUP.EXE"});
    EXPECT_EQ(info.exitCode, 3) << info.err;
    EXPECT_NE(info.out.find("  archive offset         " + std::to_string(wrong) + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("SETUP.EXE at offset " + std::to_string(wrong) + ": no archive ("), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("SETUP.EXE at offset 512: volume 1, position code 1 (whole archive in one volume), 2 "
                            "members (not what SETUP reads: the configuration block points elsewhere)\n"),
              std::string::npos)
        << info.out;
    ArcvRun json = RunArcv(Work(), {"info", "--json", "SETUP.EXE"});
    EXPECT_NE(json.out.find("\"offset\":512,\"volume\":1,\"position\":1,\"status\":{\"code\":0,\"text\":\"OK\"},"
                            "\"readBySetup\":false,"),
              std::string::npos)
        << json.out;
  }
}

TEST_F(ArcvLocate, PackageWithoutItsOwnArchiveReadsSetupmnArvBesideIt) {
  WriteBytes(Work("pkg/SETUP.EXE"), StubWithBlock(0, 0, 512));
  ArcvRun missing = RunArcv(Work(), {"list", "pkg/SETUP.EXE"});
  EXPECT_EQ(missing.exitCode, 3);
  WriteBytes(Work("pkg/setupmn.arv"), first);
  ArcvRun list = RunArcv(Work(), {"test", "pkg/SETUP.EXE"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.err, "arcv: pkg/SETUP.EXE: setup package; its archive is pkg/setupmn.arv\n");
}

}  // namespace
}  // namespace arcvtest

namespace arcvtest {
namespace {

TEST_F(ArcvLocate, FilesWhoseNamesDosCannotHoldAreReadToo) {
  WriteBytes(Work("Disk One of Two (copy).arv"), first);
  ArcvRun test = RunArcv(Work(), {"test", "-q", "Disk One of Two (copy).arv"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_EQ(test.err, "");
}

// Such a file is reached under a name of its own once, not once per archive it holds: 10,001
// archives back to back are all read, and nothing is left in TMPDIR.
TEST_F(ArcvLocate, AFileDosCannotNameIsReachedOnceForAllItsArchives) {
  const std::vector<std::uint8_t> one = ArchiveOf({MakeMember("one.txt", "1")});
  std::vector<std::uint8_t> many;
  for (int i = 0; i < 10001; ++i) many.insert(many.end(), one.begin(), one.end());
  WriteBytes(Work("Many Archives.bin"), many);
  std::filesystem::create_directories(Work("tmp"));
  RunStart start;
  start.environment = {"TMPDIR=" + Work("tmp")};
  ArcvRun list = RunArcv(Work(), {"list", "--json", "Many Archives.bin"}, start);
  EXPECT_EQ(list.exitCode, 0) << list.err.substr(0, 400);
  EXPECT_EQ(list.err, "");
  EXPECT_NE(list.out.find("\"summary\":{\"members\":10001,"), std::string::npos)
      << list.out.substr(list.out.size() - 200);
  EXPECT_EQ(EntriesBelow(Work("tmp")), std::vector<std::string>{});
}

// A symbolic link the user gives, as ARCHIVE or as a volume, is read where it leads; the
// never-follow rule is for what arcv writes and for names inside archives.
TEST_F(ArcvLocate, AnArchiveOrVolumeNamedThroughASymbolicLinkIsRead) {
  std::vector<pack::Member> members = {MakeMember("one.txt", std::string(3000, 'x'), pack::Storage::Stored)};
  pack::ArchiveOptions split;
  split.maxVolumeSize = 1500;
  const pack::WrittenArchive written = pack::WriteArchive(members, split);
  ASSERT_GE(written.volumes.size(), 2u);
  std::filesystem::create_directories(Work("real"));
  WriteBytes(Work("real/disk.arv"), written.volumes[0]);
  WriteBytes(Work("real/second.bin"), written.volumes[1]);
  std::filesystem::create_symlink("real/disk.arv", Work("link.arv"));
  std::filesystem::create_symlink("real/second.bin", Work("VOL2"));
  std::vector<std::string> args = {"test", "-q", "link.arv"};
  for (std::size_t i = 1; i < written.volumes.size(); ++i) {
    if (i > 1) WriteBytes(Work("real/v" + std::to_string(i + 1)), written.volumes[i]);
    args.insert(args.end(), {"--volume", i == 1 ? "VOL2" : "real/v" + std::to_string(i + 1)});
  }
  ArcvRun test = RunArcv(Work(), args);
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_EQ(test.err, "");
}

}  // namespace
}  // namespace arcvtest
