// tests/arcv/pack_test.cpp: arcv pack builds a setup package from the bootstrap program and an archive, fills in its
// configuration block, refuses stubs it cannot fill in, and reads the result back.
#include <gtest/gtest.h>

#include <filesystem>

#include "pack/package.h"
#include "tests/arcv/arcv_test_support.h"
#include "tests/common/pe_program.h"

namespace arcvtest {
namespace {

// FindConfigBlock is given bytes here, while ReadText answers a string, so the file's text is
// copied over unchanged.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class ArcvPack : public ArcvTest {
 protected:
  // Pack refuses a set of files without setupmn.exe, so the fixture provides one for the tests
  // below. Its 40,009 bytes begin with neither MZ, an ELF mark nor #!, so a test that cares about
  // the installer's kind has to write its own over it.
  void SetUp() override {
    ArcvTest::SetUp();
    WriteText(Work("in/setup.inf"), "[setup]\r\ntitle=demo\r\n");
    WriteText(Work("in/setupmn.exe"), std::string(40000, 'M') + "installer");
  }
};

// The fields read from the package's own block are held against the real files: the archive must
// start right where the stub's bytes end, and the recorded size must be that of the whole package.
TEST_F(ArcvPack, PackageHoldsTheArchiveAndDescribesItself) {
  ArcvRun pack =
      RunArcv(Work(), {"pack", "-o", "dist/SETUP.EXE", "--stub", ARCV_STUB, "-C", "in", "setup.inf", "setupmn.exe"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_NE(pack.out.find("packed dist/SETUP.EXE: 2 members"), std::string::npos) << pack.out;

  std::string file = ReadText(Work("dist/SETUP.EXE"));
  std::string stub = ReadText(ARCV_STUB);
  pack::ConfigFields fields{};
  // An assertion, as the positions in fields are used as offsets into the file below and mean
  // nothing if no block was found.
  ASSERT_EQ(archive::FindConfigBlock(Bytes(file), fields), pack::PackageStatus::Ok);
  EXPECT_EQ(file.compare(fields.blockPosition, 4, "S~S~"), 0);
  EXPECT_EQ(fields.archiveOffset, stub.size());
  EXPECT_EQ(fields.fileSize, file.size());
  EXPECT_EQ(file.compare(fields.archiveOffset, 4, "ARCV"), 0);
  // The package takes over the stub's file mode, so an executable stub gives an executable
  // package.
  EXPECT_EQ(std::filesystem::status(Work("dist/SETUP.EXE")).permissions(),
            std::filesystem::status(ARCV_STUB).permissions());

  // The package itself is the archive argument: extract has to find the archive behind the stub,
  // and the tree must equal the input folder.
  ArcvRun extract = RunArcv(Work(), {"x", "dist/SETUP.EXE", "-d", "out"});
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(TreeOf(Work("out")), TreeOf(Work("in")));
}

// A Windows program's first bytes ("MZ", the PE header at 40h for an i386), then a ConfigBlock.
std::vector<std::uint8_t> WindowsStub() {
  std::vector<std::uint8_t> stub(0x200, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  // The PE header's offset is a little-endian 32-bit field at 3Ch. 40h fits its low byte, and the
  // zero fill supplies the other three.
  stub[0x3C] = 0x40;
  const std::uint8_t pe[] = {'P', 'E', 0, 0, 0x4C, 0x01};
  std::copy(std::begin(pe), std::end(pe), stub.begin() + 0x40);
  // The delivered block: marker, 0x4910, 0x5900, 0x16CF2, 0x76922, 128 x 0xAA.
  for (int byte : {0x53, 0x7E, 0x53, 0x7E, 0x10, 0x49, 0, 0, 0, 0x59, 0, 0, 0xF2, 0x6C, 1, 0, 0x22, 0x69, 7, 0}) {
    // After the four marker bytes, every four bytes form one little-endian value: F2 6C 01 00
    // reads as 0x16CF2.
    stub.push_back(static_cast<std::uint8_t>(byte));
  }
  // The block is 20 + 128 = 148 bytes and starts at 0x200, for 660 in all. Other tests cut at
  // 0x200 to separate program and block, so the two sizes must change together.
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
    // Both cases write the same dist/SETUP.EXE, so the second also packs over an existing package.
    ArcvRun pack =
        RunArcv(Work(), {"pack", "-o", "dist/SETUP.EXE", "--stub", c.stub, "-C", "in", "setup.inf", "setupmn.exe"});
    ASSERT_EQ(pack.exitCode, 0) << c.stub << ": " << pack.err;
    ArcvRun info = RunArcv(Work(), {"info", "dist/SETUP.EXE"});
    EXPECT_NE(info.out.find(c.kind), std::string::npos) << info.out;
    ArcvRun json = RunArcv(Work(), {"info", "--json", "dist/SETUP.EXE"});
    // Skips the six characters of "Stub: ", so one table entry serves both forms: JSON carries
    // just "32-bit Windows program".
    EXPECT_NE(json.out.find(std::string("\"stub\":\"") + (c.kind + 6) + "\""), std::string::npos) << json.out;
  }
}

// With --external the archive is copied byte for byte to SETUPMN.ARV in the package's folder. The
// recorded offset is 0, and info on the package must still find and describe that second file.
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
  // Losing the last two bytes leaves the archive's beginning intact, so the damage shows only when
  // it is read through.
  cut.resize(cut.size() - 2);
  WriteBytes(Work("cut.arv"), cut);
  ArcvRun pack = RunArcv(Work(), {"pack", "--stub", ARCV_STUB, "-o", "out.exe", "cut.arv"});
  EXPECT_EQ(pack.exitCode, 2) << pack.err;
  // Standard output must stay empty, so that a caller reading it never sees a "packed" line for a
  // failed run.
  EXPECT_EQ(pack.out, "");
  EXPECT_NE(pack.err.find("Corrupted archive file (903)\n"), std::string::npos) << pack.err;
}

TEST_F(ArcvPack, RefusesStubsItCannotFillIn) {
  WriteText(Work("nomarker.exe"), std::string(500, 'x'));
  // Each marker has 200 bytes after it, more than the 144 that follow it in WindowsStub's block,
  // so the repetition is the reason for refusal, not a lack of room.
  WriteText(Work("twice.exe"), "S~S~" + std::string(200, '\xAA') + "S~S~" + std::string(200, '\xAA'));
  struct Case {
    const char* stub;
    const char* says;
  };
  // The number in parentheses is not the exit status: missing.exe ends in (2), yet all three cases
  // exit with 3.
  const Case cases[] = {
      {"nomarker.exe", "arcv: nomarker.exe: not a usable stub: no configuration block (marker S~S~ not found) (3)\n"},
      {"twice.exe", "arcv: twice.exe: not a usable stub: the marker S~S~ stands more than once (3)\n"},
      {"missing.exe", "arcv: missing.exe: the bootstrap program is missing (give it with --stub STUB) (2)\n"},
  };
  for (const Case& c : cases) {
    ArcvRun pack = RunArcv(Work(), {"pack", "--stub", c.stub, "-o", "out.exe", "in/setup.inf"});
    EXPECT_EQ(pack.exitCode, 3) << c.stub;
    // The whole of stderr is compared, so an extra line fails the test as well.
    EXPECT_EQ(pack.err, c.says);
    EXPECT_FALSE(Exists(Work("out.exe")));
  }
}

TEST_F(ArcvPack, RefusesAPackageWithoutItsInstaller) {
  // setupmn.txt has the right base name but the wrong extension, and must not count as the
  // installer.
  WriteBytes(Work("plain.arv"), ArchiveOf({MakeMember("setup.inf", "[setup]"), MakeMember("setupmn.txt", "x")}));
  struct Case {
    std::vector<std::string> files;
    const char* says;
  };
  // One case for each way of giving the contents: loose files, where the message names the
  // command, and a finished archive, where it names that archive.
  const Case cases[] = {
      {{"in/setup.inf"}, "arcv: pack: no SETUPMN.EXE among the FILEs: SETUP extracts"},
      {{"plain.arv"}, "arcv: plain.arv: no SETUPMN.EXE in the archive: SETUP extracts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files[0]);
    std::vector<std::string> args = {"pack", "--stub", ARCV_STUB, "-o", "out.exe"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const ArcvRun pack = RunArcv(Work(), args);
    EXPECT_EQ(pack.exitCode, 7);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(pack.err.rfind(c.says, 0), 0u) << pack.err;
    EXPECT_FALSE(Exists(Work("out.exe")));
  }
  // The bootstrap takes the installer by its file name alone, whatever folder it is stored in.
  WriteText(Work("in/bin/SetupMn.Exe"), "#!/bin/sh\n");
  // The stored name is in mixed case and below bin, which --paths keeps, so the installer is
  // recognised whatever its case.
  const ArcvRun nested = RunArcv(
      Work(), {"pack", "--stub", ARCV_STUB, "-o", "out.exe", "--paths", "-C", "in", "setup.inf", "bin/SetupMn.Exe"});
  EXPECT_EQ(nested.exitCode, 0) << nested.err;
}

// A mismatch between stub and installer is only a warning: the exit status stays 0 in each case,
// and the text on stderr tells them apart.
TEST_F(ArcvPack, WarnsWhenTheStubCannotStartTheInstaller) {
  WriteBytes(Work("WSETUP.EXE"), WindowsStub());
  std::vector<std::uint8_t> windowsProgram = WindowsStub();
  windowsProgram.resize(0x200);  // no block of its own: only a program
  struct Case {
    const char* what;
    std::string stub;
    std::string installer;  // the installer's bytes
    const char* warning;    // "" for none
  };
  const Case cases[] = {
      {"Windows stub, script", Work("WSETUP.EXE"), "#!/bin/sh\n", "the installer is a script (#!), which the stub"},
      {"Windows stub, ELF program", Work("WSETUP.EXE"), ReadText(ARCV_STUB).substr(0, 4096),
       "the installer is an ELF program, which the stub (a 32-bit Windows program) cannot start on Windows"},
      {"Windows stub, Windows program", Work("WSETUP.EXE"), std::string(windowsProgram.begin(), windowsProgram.end()),
       ""},
      {"host stub, Windows program", ARCV_STUB, std::string(windowsProgram.begin(), windowsProgram.end()),
       "the installer is a 32-bit Windows program: the host stub starts it only through a runner"},
      {"host stub, script", ARCV_STUB, "#!/bin/sh\n", ""},
      {"host stub, no program", ARCV_STUB, "text", "the installer is neither an ELF program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(Work("in/setupmn.exe"), c.installer);
    const ArcvRun pack =
        RunArcv(Work(), {"pack", "--stub", c.stub, "-o", "out.exe", "-C", "in", "setup.inf", "setupmn.exe"});
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    // A fitting pair must leave stderr completely empty, which also catches a warning with some
    // other wording.
    if (*c.warning == '\0') EXPECT_EQ(pack.err, "");
    else EXPECT_NE(pack.err.find(c.warning), std::string::npos) << pack.err;
  }
  // An archive packed as it is: its installer is unpacked far enough to tell its kind, stored or
  // compressed.
  WriteText(Work("in/setupmn.exe"), "#!/bin/sh\n" + std::string(20000, '#'));
  for (const char* storage : {"--store", "--fast"}) {
    SCOPED_TRACE(storage);
    ASSERT_EQ(RunArcv(Work(), {"create", "given.arv", storage, "-C", "in", "setup.inf", "setupmn.exe"}).exitCode, 0);
    const ArcvRun pack = RunArcv(Work(), {"pack", "--stub", Work("WSETUP.EXE"), "-o", "out.exe", "given.arv"});
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_NE(pack.err.find("arcv: given.arv: the installer is a script (#!), which the stub"), std::string::npos)
        << pack.err;
  }
}

// The kind appears in three places, each checked by its own run: the plain summary line, the stub
// line that -v adds, and the JSON fields, where the stub's path follows as stubFile.
TEST_F(ArcvPack, NamesTheStubsKindInItsOutput) {
  WriteBytes(Work("WSETUP.EXE"), WindowsStub());
  const ArcvRun plain =
      RunArcv(Work(), {"pack", "--stub", "WSETUP.EXE", "-o", "out.exe", "-C", "in", "setup.inf", "setupmn.exe"});
  EXPECT_NE(plain.out.find(" bytes, a 32-bit Windows program\n"), std::string::npos) << plain.out;
  const ArcvRun verbose =
      RunArcv(Work(), {"pack", "-v", "--stub", ARCV_STUB, "-o", "out.exe", "-C", "in", "setup.inf", "setupmn.exe"});
  EXPECT_NE(verbose.out.find(std::string("stub   ") + ARCV_STUB + ": an ELF program, "), std::string::npos)
      << verbose.out;
  const ArcvRun json =
      RunArcv(Work(), {"pack", "--json", "--stub", ARCV_STUB, "-o", "out.exe", "-C", "in", "setup.inf", "setupmn.exe"});
  EXPECT_NE(json.out.find(std::string("\"stub\":\"ELF program\",\"stubFile\":\"") + ARCV_STUB + "\""),
            std::string::npos)
      << json.out;
}

TEST_F(ArcvPack, RefusesASignedStubAndVersionTextsForTheHostStub) {
  // A signed Windows program that holds a configuration block.
  std::vector<std::uint8_t> block = WindowsStub();
  // Drops the 0x200 bytes of program and keeps the 148-byte block, which SignedPeProgram then
  // places in a signed program of its own.
  block.erase(block.begin(), block.begin() + 0x200);
  WriteBytes(Work("SIGNED.EXE"), test_common::SignedPeProgram(block, 0x200, 0));
  const ArcvRun signedStub =
      RunArcv(Work(), {"pack", "--stub", "SIGNED.EXE", "-o", "out.exe", "-C", "in", "setup.inf", "setupmn.exe"});
  EXPECT_EQ(signedStub.exitCode, 3);
  EXPECT_NE(signedStub.err.find("the stub is signed"), std::string::npos) << signedStub.err;
  // The stub itself is usable here and the option does not suit it, so the exit status is 7 rather
  // than the 3 of a refused stub.
  const ArcvRun texts = RunArcv(Work(), {"pack", "--stub", ARCV_STUB, "--company", "ACME", "-o", "out.exe", "-C", "in",
                                         "setup.inf", "setupmn.exe"});
  EXPECT_EQ(texts.exitCode, 7);
  EXPECT_NE(texts.err.find("are for a Windows stub; this one is an ELF program"), std::string::npos) << texts.err;
  // Both runs name out.exe, so one look at the end covers the two of them.
  EXPECT_FALSE(Exists(Work("out.exe")));
}

}  // namespace
}  // namespace arcvtest
