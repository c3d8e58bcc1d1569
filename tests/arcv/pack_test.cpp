// tests/arcv/pack_test.cpp: arcv pack builds a setup package from the bootstrap program and an archive, fills in its
// configuration block, refuses stubs it cannot fill in, and reads the result back.
#include <gtest/gtest.h>

#include <filesystem>

#include "pack/package.h"
#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class ArcvPack : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    WriteText(Work("in/setup.inf"), "[setup]\r\ntitle=demo\r\n");
    WriteText(Work("in/setupmn.exe"), std::string(40000, 'M') + "installer");
  }
};

TEST_F(ArcvPack, PackageHoldsTheArchiveAndDescribesItself) {
  ArcvRun pack =
      RunArcv(Work(), {"pack", "-o", "dist/SETUP.EXE", "--stub", ARCV_STUB, "-C", "in", "setup.inf", "setupmn.exe"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_NE(pack.out.find("packed dist/SETUP.EXE: 2 members"), std::string::npos) << pack.out;

  std::string file = ReadText(Work("dist/SETUP.EXE"));
  std::string stub = ReadText(ARCV_STUB);
  pack::ConfigFields fields{};
  ASSERT_EQ(archive::FindConfigBlock(Bytes(file), fields), pack::PackageStatus::Ok);
  EXPECT_EQ(file.compare(fields.blockPosition, 4, "S~S~"), 0);
  EXPECT_EQ(fields.archiveOffset, stub.size());
  EXPECT_EQ(fields.fileSize, file.size());
  EXPECT_EQ(file.compare(fields.archiveOffset, 4, "ARCV"), 0);
  EXPECT_EQ(std::filesystem::status(Work("dist/SETUP.EXE")).permissions(),
            std::filesystem::status(ARCV_STUB).permissions());

  ArcvRun extract = RunArcv(Work(), {"x", "dist/SETUP.EXE", "-d", "out"});
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(TreeOf(Work("out")), TreeOf(Work("in")));
}

// A Windows program's first bytes ("MZ", the PE header at 40h for an i386), then a ConfigBlock.
std::vector<std::uint8_t> WindowsStub() {
  std::vector<std::uint8_t> stub(0x200, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[0x3C] = 0x40;
  const std::uint8_t pe[] = {'P', 'E', 0, 0, 0x4C, 0x01};
  std::copy(std::begin(pe), std::end(pe), stub.begin() + 0x40);
  // The delivered block: marker, 0x4910, 0x5900, 0x16CF2, 0x76922, 128 x 0xAA.
  for (int byte : {0x53, 0x7E, 0x53, 0x7E, 0x10, 0x49, 0, 0, 0, 0x59, 0, 0, 0xF2, 0x6C, 1, 0, 0x22, 0x69, 7, 0}) {
    stub.push_back(static_cast<std::uint8_t>(byte));
  }
  stub.resize(stub.size() + 128, 0xAA);
  return stub;
}

TEST_F(ArcvPack, InfoNamesTheKindOfStub) {
  WriteBytes(Work("WSETUP.EXE"), WindowsStub());
  struct StubCase {
    std::string stub;
    const char* kind;
  };
  const StubCase cases[] = {{Work("WSETUP.EXE"), "Stub: 32-bit Windows program"}, {ARCV_STUB, "Stub: ELF program"}};
  for (const StubCase& c : cases) {
    ArcvRun pack = RunArcv(Work(), {"pack", "-o", "dist/SETUP.EXE", "--stub", c.stub, "-C", "in", "setup.inf"});
    ASSERT_EQ(pack.exitCode, 0) << c.stub << ": " << pack.err;
    ArcvRun info = RunArcv(Work(), {"info", "dist/SETUP.EXE"});
    EXPECT_NE(info.out.find(c.kind), std::string::npos) << info.out;
    ArcvRun json = RunArcv(Work(), {"info", "--json", "dist/SETUP.EXE"});
    EXPECT_NE(json.out.find(std::string("\"stub\":\"") + (c.kind + 6) + "\""), std::string::npos) << json.out;
  }
}

TEST_F(ArcvPack, ExternalArchiveGoesBesideThePackage) {
  ASSERT_EQ(RunArcv(Work(), {"create", "disk.arv", "-C", "in", "."}).exitCode, 0);
  ArcvRun pack = RunArcv(Work(), {"pack", "--external", "-o", "dist/SETUP.EXE", "--stub", ARCV_STUB, "disk.arv"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_EQ(ReadText(Work("dist/SETUPMN.ARV")), ReadText(Work("disk.arv")));
  pack::ConfigFields fields{};
  ASSERT_EQ(archive::FindConfigBlock(Bytes(ReadText(Work("dist/SETUP.EXE"))), fields), pack::PackageStatus::Ok);
  EXPECT_EQ(fields.archiveOffset, 0u);
  ArcvRun info = RunArcv(Work(), {"info", "dist/SETUP.EXE"});
  EXPECT_NE(
      info.out.find("dist/SETUPMN.ARV at offset 0: volume 1, position code 1 (whole archive in one volume), 2 members"),
      std::string::npos)
      << info.out;
}

TEST_F(ArcvPack, APackageWhoseArchiveDoesNotReadBackIsNeverReportedPacked) {
  std::vector<std::uint8_t> cut = ArchiveOf({MakeMember("a.txt", "aaaa"), MakeMember("b.txt", "bbbb")});
  cut.resize(cut.size() - 2);
  WriteBytes(Work("cut.arv"), cut);
  ArcvRun pack = RunArcv(Work(), {"pack", "--stub", ARCV_STUB, "-o", "out.exe", "cut.arv"});
  EXPECT_EQ(pack.exitCode, 2) << pack.err;
  EXPECT_EQ(pack.out, "");
  EXPECT_NE(pack.err.find("Corrupted archive file (903)\n"), std::string::npos) << pack.err;
}

TEST_F(ArcvPack, RefusesStubsItCannotFillIn) {
  WriteText(Work("nomarker.exe"), std::string(500, 'x'));
  WriteText(Work("twice.exe"), "S~S~" + std::string(200, '\xAA') + "S~S~" + std::string(200, '\xAA'));
  struct Case {
    const char* stub;
    const char* says;
  };
  const Case cases[] = {
      {"nomarker.exe", "arcv: nomarker.exe: not a usable stub: no configuration block (marker S~S~ not found) (3)\n"},
      {"twice.exe", "arcv: twice.exe: not a usable stub: the marker S~S~ stands more than once (3)\n"},
      {"missing.exe", "arcv: missing.exe: the bootstrap program is missing (give it with --stub STUB) (2)\n"},
  };
  for (const Case& c : cases) {
    ArcvRun pack = RunArcv(Work(), {"pack", "--stub", c.stub, "-o", "out.exe", "in/setup.inf"});
    EXPECT_EQ(pack.exitCode, 3) << c.stub;
    EXPECT_EQ(pack.err, c.says);
    EXPECT_FALSE(Exists(Work("out.exe")));
  }
}

}  // namespace
}  // namespace arcvtest
