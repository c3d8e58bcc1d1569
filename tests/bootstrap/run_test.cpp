// tests/bootstrap/run_test.cpp: the whole run in-process (RunSequence) on a temporary machine with
// a pinned clock: the extracted set and the installer's exact command line, the library step,
// the failure table and its boxes, the temporary directory's fresh names, and the order of box,
// clean-up and disconnection.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bootstrap/sequence.h"
#include "pack/package.h"
#include "platform/posix/host.h"
#include "platform/programs.h"
#include "platform/windows.h"
#include "support/file.h"
#include "tests/bootstrap/bootstrap_fixture.h"

namespace {

using bootstraptest::BoxFor;
using bootstraptest::Bytes;
using bootstraptest::StandardMembers;

// A small stub: 18704 bytes and then the delivered ConfigBlock, as the program's file has it.
Bytes SmallStub() {
  const std::uint8_t fields[20] = {0x53, 0x7E, 0x53, 0x7E, 0x10, 0x49, 0,    0,    0x00, 0x59,
                                   0,    0,    0xF2, 0x6C, 0x01, 0,    0x22, 0x69, 0x07, 0};
  // The block takes 148 bytes, 20 of fields and 128 of filling, and 64 more bytes follow it. It
  // covers 18704 to 18851 in a stub of 18916 bytes, and its start is the number the tests expect
  // after /S:.
  Bytes stub(18704 + 148 + 64, 0x90);
  std::copy(fields, fields + 20, stub.begin() + 18704);
  std::fill_n(stub.begin() + 18704 + 20, 128, 0xAA);
  return stub;
}

// PutPackage writes the package, makes it the task's module file and leaves its settings in
// config_; Run hands those to RunSequence and keeps the stderr text in shown_. PutPackage
// therefore has to come before the first Run, and one package can serve several runs. Each Run
// replaces shown_, while the report file grows until a test removes it.
class RunTest : public bootstraptest::BootstrapTest {
 protected:
  // The package as C:\DISK\SETUP.EXE (with the archive appended, or, when `external`, with the
  // archive beside it as SETUPMN.ARV); the program's own file is that package.
  void PutPackage(const Bytes& archive, bool external = false, const std::string& folder = "c/DISK") {
    Bytes package;
    std::vector<Bytes> archives;
    if (!external) archives.push_back(archive);
    ASSERT_EQ(pack::BuildPackage(SmallStub(), archives, package), pack::PackageStatus::Ok);
    WriteBytes(Prefix(folder + "/SETUP.EXE"), package);
    // An empty archive with `external` set writes no SETUPMN.ARV, which is how the case of a
    // missing archive is made.
    if (external && !archive.empty()) WriteBytes(Prefix(folder + "/SETUPMN.ARV"), archive);
    // The settings are read back from the finished package, so RunSequence works with the values
    // the file on disk really holds.
    ASSERT_EQ(archive::FindConfigBlock(package, config_), archive::PackageStatus::Ok);
    ASSERT_TRUE(platform::SetTaskModuleFile(Prefix(folder + "/SETUP.EXE").c_str()));
  }
  // Runs the sequence; the stderr it wrote is kept in shown_.
  support::Status Run(const char* arguments = "") {
    // The window's line and the message boxes appear on stderr as text, so capturing it lets a
    // test compare everything shown in one string.
    testing::internal::CaptureStderr();
    const support::Status error = bootstrap::RunSequence(platform::TaskInstance, config_, arguments);
    shown_ = testing::internal::GetCapturedStderr();
    return error;
  }
  std::string ReportValue(const std::string& key) const {
    const std::string report = Report();
    const std::size_t start = report.find(key + "=");
    if (start == std::string::npos) return "(no report)";
    // The key and its "=" are skipped and the rest of the line is taken: for "cwd" the value
    // starts 4 characters on. The first match counts, so after several runs without removing the
    // report the oldest value is returned.
    return report.substr(start + key.size() + 1, report.find('\n', start) - start - key.size() - 1);
  }
  // What every run leaves: no window, no GDI object, no temporary directory of its own.
  void ExpectCleanEnd() const {
    EXPECT_EQ(platform::GdiObjectCount(), 0u);
    EXPECT_EQ(platform::GetCursor(), platform::IDC_WAIT) << "the wait cursor stays";
  }
  archive::ConfigFields config_{};
  std::string shown_;
};

// A run without a box shows exactly this line; a failed run shows it followed by the BoxFor text.
constexpr const char* WindowLine = "[Starting setup, please wait.]\n";

TEST_F(RunTest, ASuccessfulRunExtractsLaunchesAndCleansUp) {
  PutPackage(bootstraptest::Archive(StandardMembers()));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(config_.blockPosition, 18704u);
  EXPECT_EQ(ReportValue("cmdline"), "C:\\WINDOWS\\276607DD.TMP\\SETUPMN.EXE /F:SETUP.EXE /S:18704 ");
  // CTL3DV2.DLL is missing from this list because it goes to the system directory, and README.TXT
  // because it is not extracted at all.
  EXPECT_EQ(ReportValue("files"), "BBRD1.BMP BBRD2.BMP SETUP.INF SETUP.LST SETUPMN.EXE ");
  EXPECT_EQ(ReportValue("cwd"), "C:\\DISK");
  EXPECT_EQ(ReadHostFile(OnC("WINDOWS/SYSTEM/CTL3DV2.DLL")), "MZ new library");
  EXPECT_TRUE(TemporaryDirectories().empty());
  EXPECT_EQ(shown_, WindowLine) << "no box";
  ExpectCleanEnd();

  std::filesystem::remove(ReportPath());
  // The clock is pinned, so the second run gets the name 276607DD.TMP again. That works only
  // because the first run has removed its directory.
  EXPECT_EQ(Run("/T:C:\\ /X"), 0);
  EXPECT_EQ(ReportValue("cmdline"), "C:\\WINDOWS\\276607DD.TMP\\SETUPMN.EXE /F:SETUP.EXE /S:18704 /T:C:\\ /X");
}

TEST_F(RunTest, TheLibraryIsInstalledOnlyWhenMissing) {
  pack::ArchiveOptions damaged;
  damaged.editBlock = [](pack::BlockImage& block, const pack::BlockPlace&) {
    // One flipped bit is enough to make the stored checksum differ from the data's. The other
    // members stay sound, so a failure can come only from the library.
    if (block.name == "CTL3DV2.DLL") block.crc ^= 1;
  };
  const std::string library = OnC("WINDOWS/SYSTEM/CTL3DV2.DLL");
  const struct {
    const char* name;
    const char* present;  // nullptr: nothing; "/": a directory; else a file's content
    bool damagedMember;
    const char* expected;  // the file's content afterwards, "/" a directory, "" nothing
  } cases[] = {
      {"missing", nullptr, false, "MZ new library"},
      {"a file there", "old library", false, "old library"},
      {"a directory there", "/", false, "/"},
      {"its extraction fails", nullptr, true, ""},
  };
  for (const auto& c : cases) {
    // remove_all takes away a file or a directory alike, so what one case installed or placed here
    // cannot pass for the next one's result.
    std::filesystem::remove_all(library);
    std::filesystem::remove(ReportPath());
    if (c.present != nullptr && std::string(c.present) == "/") MakeHostFolder("c/WINDOWS/SYSTEM/CTL3DV2.DLL");
    if (c.present != nullptr && std::string(c.present) != "/") WriteHostFile(library, c.present);
    PutPackage(bootstraptest::Archive(StandardMembers(), c.damagedMember ? damaged : pack::ArchiveOptions{}));
    // A damaged library is a failed setup member like any other: its box, and no installer.
    EXPECT_EQ(Run(), c.damagedMember ? 906 : 0) << c.name;
    EXPECT_EQ(shown_, WindowLine + (c.damagedMember ? BoxFor("Incorrect file checksum") : "")) << c.name;
    // Both sides are truth values: the report must be missing exactly when the member is damaged.
    EXPECT_EQ(ReportValue("cmdline") == "(no report)", c.damagedMember) << c.name << ": whether the installer ran";
    if (std::string(c.expected) == "/") {
      EXPECT_TRUE(std::filesystem::is_directory(library)) << c.name;
      EXPECT_TRUE(Listing(library).empty()) << c.name;
    } else if (std::string(c.expected).empty()) {
      EXPECT_FALSE(HostExists(library)) << c.name;
    } else {
      EXPECT_EQ(ReadHostFile(library), c.expected) << c.name;
    }
  }
}

// The library could not be made at all (here the system directory's name is taken by a file):
// the library's pattern extraction tells nothing of it, and the installer starts all the same.
TEST_F(RunTest, ALibraryThatCouldNotBeCreatedStillStartsTheInstaller) {
  WriteHostFile(OnC("WINDOWS/SYSTEM"), "a file where the system directory should be");
  PutPackage(bootstraptest::Archive(StandardMembers()));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(shown_, WindowLine);
  EXPECT_NE(ReportValue("cmdline"), "(no report)");
  // The file in the directory's place must survive with its text: the library step may neither
  // replace it nor write into it.
  EXPECT_EQ(ReadHostFile(OnC("WINDOWS/SYSTEM")), "a file where the system directory should be");
}

// A setup member that fails shows its box (the status the library gave it) and starts nothing,
// whatever the walk did after it; the setup files already extracted go with their directory.
TEST_F(RunTest, ASetupMemberThatFailsShowsItsBoxAndStartsNothing) {
  const auto edited = [](const char* member, std::function<void(pack::BlockImage&)> edit) {
    pack::ArchiveOptions options;
    // The member name and the edit are captured by value because the writer calls this later,
    // after `edited` has returned and its parameters are gone.
    options.editBlock = [member, edit](pack::BlockImage& block, const pack::BlockPlace&) {
      if (block.name == member) edit(block);
    };
    return options;
  };
  std::vector<pack::Member> withData = StandardMembers();
  // Stored data of 16384 bytes, of which the case below declares 8192: the first half fits exactly
  // and the second half is the excess.
  withData.push_back(pack::MakeMember("SETUP.DAT", Bytes(2 * 8192, 0x5A), pack::Storage::Stored));
  std::vector<pack::Member> bigBillboard = StandardMembers();
  bigBillboard.push_back(pack::MakeMember("BBRD3.BMP", Bytes(256 * 1024, 0x42), pack::Storage::Stored));
  std::vector<pack::Member> twoLibraries = StandardMembers();
  twoLibraries.push_back(bootstraptest::TextMember("CTL3DV2.DLL", "MZ a second library"));
  pack::ArchiveOptions secondLibraryDamaged;
  secondLibraryDamaged.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    // StandardMembers fills the indexes 0 to 6, so the added library is member 7. The name alone
    // would also match the sound one at index 5.
    if (block.name == "CTL3DV2.DLL" && place.member == 7) block.crc ^= 1;
  };
  const struct {
    const char* name;
    Bytes archive;
    bool fullDisk;
    support::Status code;
    const char* text;
  } cases[] = {
      {"SETUP.INF with a wrong checksum",
       bootstraptest::Archive(StandardMembers(), edited("SETUP.INF", [](pack::BlockImage& b) { b.crc ^= 1; })), false,
       906, "Incorrect file checksum"},
      {"SETUP.INF in an unknown storage method",
       bootstraptest::Archive(StandardMembers(), edited("SETUP.INF", [](pack::BlockImage& b) { b.flags &= ~0x30u; })),
       false, 905, "Unknown storage method"},
      // Its first chunk fills the size it declares; the rest is refused, which no event shows.
      {"a member whose data pass the size it declares",
       bootstraptest::Archive(withData, edited("SETUP.DAT", [](pack::BlockImage& b) { b.unpackedSize = 8192; })), false,
       903, "Corrupted archive file"},
      {"a billboard larger than the disk has room for", bootstraptest::Archive(bigBillboard), true, 29, "Write error"},
      {"a damaged second library after a sound one", bootstraptest::Archive(twoLibraries, secondLibraryDamaged), false,
       906, "Incorrect file checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the whole directory takes an earlier library with it, so the check for "no library"
    // speaks of this run alone.
    std::filesystem::remove_all(OnC("WINDOWS"));
    std::filesystem::remove(ReportPath());
    PutPackage(c.archive);
    // A file-size limit is a full disk to the host: writes past it fall short.
    rlimit found{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &found), 0);
    // Only the soft limit is lowered. The hard limit stays as found, since an ordinary process
    // could not raise it again afterwards.
    const rlimit small{64 * 1024, found.rlim_max};
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignored, it
    // lets the write fail with an error that the code under test can report.
    const auto foundHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (c.fullDisk) {
      // The limit goes on after PutPackage, whose package holds a billboard of 256 KB and would
      // not fit under 64 KB itself.
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const support::Status code = Run();
    if (c.fullDisk) {
      // Lifted straight after the run, so that files written by the later checks and cases are not
      // cut short.
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &found), 0);
    }
    std::signal(SIGXFSZ, foundHandler);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(shown_, WindowLine + BoxFor(c.text));
    EXPECT_FALSE(HostExists(ReportPath())) << "the installer ran";
    EXPECT_TRUE(TemporaryDirectories().empty());
    EXPECT_FALSE(HostExists(OnC("WINDOWS/SYSTEM/CTL3DV2.DLL"))) << "no library";
    ExpectCleanEnd();
  }
}

// The answer "missing" leads to an installation over that path, so it is given for the codes 2 and
// 3, where nothing can be there. A directory of that name, an unknown drive and a read fault count
// as present, which leaves whatever may be there alone.
TEST_F(RunTest, TheLibraryStepLeavesAloneWhatItCouldNotSee) {
  MakeHostFolder("c/WINDOWS/SYSTEM");
  WriteHostFile(OnC("WINDOWS/SYSTEM/CTL3DV2.DLL"), "old");
  EXPECT_FALSE(bootstrap::LibraryIsMissing("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"));
  EXPECT_FALSE(bootstrap::LibraryIsMissing("C:\\WINDOWS\\SYSTEM"));
  EXPECT_TRUE(bootstrap::LibraryIsMissing("C:\\WINDOWS\\CTL3DV2.DLL")) << "2: not found";
  EXPECT_TRUE(bootstrap::LibraryIsMissing("C:\\NODIR\\CTL3DV2.DLL")) << "3: a directory on the way is missing";
  EXPECT_FALSE(bootstrap::LibraryIsMissing("Q:\\CTL3DV2.DLL")) << "15: no such drive";
  // A read fault while looking: the library may well be there.
  platform::HostInjectFault(platform::HostCall::ReadDir, 1, EIO);
  EXPECT_FALSE(bootstrap::LibraryIsMissing("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"));
  // The answer alone cannot tell a library that is there from a failed look; the code left here
  // shows that the fault was met.
  EXPECT_NE(support::LastDosError, 0);
  platform::HostClearFaults();
}

TEST_F(RunTest, FailuresShowOneBoxAndStillCleanUp) {
  pack::ArchiveOptions badSecondBlock;
  badSecondBlock.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    // Member 1 is SETUP.INF, so the walk has already passed the installer when it meets the bad
    // header.
    if (place.member == 1) block.magic = {'B', 'L', 'C', 'X'};
  };
  pack::ArchiveOptions volumes;
  // Small enough to split the standard set. The case below packs just the first volume, so the run
  // asks for a volume that is not there.
  volumes.maxVolumeSize = 300;
  const Bytes standard = bootstraptest::Archive(StandardMembers());
  std::vector<pack::Member> noInstaller = StandardMembers();
  noInstaller.erase(noInstaller.begin());
  // The installer is plain text without a "#!" line, so it is extracted like any other file and
  // refused when it is started.
  std::vector<pack::Member> notAProgram = StandardMembers("just text\n");
  const pack::WrittenArchive split = pack::WriteArchive(StandardMembers(), volumes);
  // The line begins with 58 characters, from C:\\WINDOWS\\276607DD.TMP\\SETUPMN.EXE to the space
  // after /S:18704, so 240 more make 298, well over 255.
  const std::string longArguments(240, 'x');
  ASSERT_GE(split.volumes.size(), 2u);

  const struct {
    const char* name;
    Bytes archive;
    bool external;
    const char* arguments;
    support::Status code;
    const char* text;
    bool installerRan;
  } cases[] = {
      {"no SETUPMN.ARV beside the program", {}, true, "", 5, "File or directory access denied", false},
      {"not an archive", Bytes(600, 0x42), false, "", 900, "Not an archive file", false},
      {"a bad block header", bootstraptest::Archive(StandardMembers(), badSecondBlock), false, "", 902,
       "Invalid block header", false},
      {"a further volume", split.volumes[0], false, "", 907, "Unable to access required disk", false},
      {"no SETUPMN.EXE", bootstraptest::Archive(noInstaller), false, "", 2, "File not found", false},
      {"SETUPMN.EXE is no program", bootstraptest::Archive(notAProgram), false, "", 11, "Invalid format", false},
      {"a command line over 255 characters", standard, false, longArguments.c_str(), 11, "Invalid format", false},
  };
  for (const auto& c : cases) {
    // With the directory gone, each case starts without a library or a temporary directory from
    // the one before.
    std::filesystem::remove_all(OnC("WINDOWS"));
    std::filesystem::remove(ReportPath());
    PutPackage(c.archive, c.external);
    EXPECT_EQ(Run(c.arguments), c.code) << c.name;
    EXPECT_EQ(shown_, WindowLine + BoxFor(c.text)) << c.name;
    EXPECT_EQ(HostExists(ReportPath()), c.installerRan) << c.name;
    EXPECT_TRUE(TemporaryDirectories().empty()) << c.name;
    ExpectCleanEnd();
  }
}

TEST_F(RunTest, AFailedFirstPassSkipsTheRest) {
  pack::ArchiveOptions badLast;
  badLast.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    // Member 6 is README.TXT, the last one. The setup files come before it and are already
    // extracted when the pass fails, so the checks show that they are removed again.
    if (place.member == 6) block.magic = {'X', 'X', 'X', 'X'};
  };
  PutPackage(bootstraptest::Archive(StandardMembers(), badLast));
  EXPECT_EQ(Run(), 902);
  EXPECT_FALSE(HostExists(OnC("WINDOWS/SYSTEM/CTL3DV2.DLL"))) << "no library step";
  EXPECT_FALSE(HostExists(ReportPath())) << "no launch";
  EXPECT_TRUE(TemporaryDirectories().empty()) << "the first pass's files went with their directory";
}

TEST_F(RunTest, ATemporaryNameInUseIsNeverEmptied) {
  WriteHostFile(OnC("WINDOWS/276607DD.TMP/KEEP.TXT"), "someone else's");
  PutPackage(bootstraptest::Archive(StandardMembers()));
  EXPECT_EQ(Run(), 0);
  // The name is the clock's number, counted up by one when it is taken: 276607DD gives 276607DE.
  EXPECT_EQ(ReportValue("cmdline"), "C:\\WINDOWS\\276607DE.TMP\\SETUPMN.EXE /F:SETUP.EXE /S:18704 ");
  // The run's own directory is gone and the other one remains, so the clean-up removes what the
  // run created and not whatever ends in .TMP.
  EXPECT_EQ(TemporaryDirectories(), (std::vector<std::string>{"276607DD.TMP"}));
  EXPECT_EQ(ReadHostFile(OnC("WINDOWS/276607DD.TMP/KEEP.TXT")), "someone else's");

  // Every name taken: no directory of its own, so nothing is extracted into another's, and the
  // clean-up leaves every one of them alone.
  std::vector<std::string> taken;
  // Takes every name the run may try, starting with the one the clock gives. The numbers rise and
  // are written in eight upper-case digits, so the list is already in the sorted order of
  // TemporaryDirectories.
  for (int i = 0; i < bootstrap::TemporaryNameTries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.TMP", 0x276607DDu + static_cast<unsigned>(i));
    taken.push_back(name);
    WriteHostFile(OnC("WINDOWS/" + taken.back() + "/KEEP.TXT"), "kept");
  }
  std::filesystem::remove(ReportPath());
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(shown_, WindowLine + BoxFor("Path not found"));
  EXPECT_FALSE(HostExists(ReportPath()));
  EXPECT_EQ(TemporaryDirectories(), taken);
  for (const std::string& name : taken)
    EXPECT_EQ(Listing(OnC("WINDOWS/" + name)), (std::vector<std::string>{"KEEP.TXT"}));
}

// A Windows directory that takes no new directory (a write-protected disk, a full one): the box
// says the path, and nothing is extracted or started.
TEST_F(RunTest, ATemporaryDirectoryThatCannotBeMadeIsPathNotFound) {
  PutPackage(bootstraptest::Archive(StandardMembers()));
  // Two different errors from making the directory must lead to the same code 3, and neither may
  // be taken for a name in use that calls for another try with success.
  for (const int error : {EROFS, ENOTDIR}) {
    SCOPED_TRACE(error);
    platform::HostInjectFault(platform::HostCall::MakeDir, 1, error);
    EXPECT_EQ(Run(), 3);
    // Cleared before the checks, so that no fault is left for later host calls or for the next
    // round.
    platform::HostClearFaults();
    EXPECT_EQ(shown_, WindowLine + BoxFor("Path not found"));
    EXPECT_FALSE(HostExists(ReportPath()));
    EXPECT_TRUE(TemporaryDirectories().empty());
    EXPECT_FALSE(HostExists(OnC("WINDOWS/SYSTEM/CTL3DV2.DLL")));
  }
}

TEST_F(RunTest, ASymbolicLinkOnATemporaryNameMakesItTaken) {
  const std::string outside = MakeHostFolder("outside");
  WriteHostFile(outside + "/KEEP.TXT", "kept");
  struct Case {
    const char* what;
    std::string target;
  };
  // The second link is the harder case: a test that follows links finds nothing behind it and
  // would call the name free.
  const Case cases[] = {
      {"a link to a folder elsewhere", outside},
      {"a link to nothing", Prefix("nowhere")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(OnC("WINDOWS"));
    std::filesystem::remove(ReportPath());
    // The directory was removed above, and a link cannot be made in a folder that does not exist.
    std::filesystem::create_directories(OnC("WINDOWS"));
    std::filesystem::create_directory_symlink(c.target, OnC("WINDOWS/276607DD.TMP"));
    PutPackage(bootstraptest::Archive(StandardMembers()));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReportValue("cmdline"), "C:\\WINDOWS\\276607DE.TMP\\SETUPMN.EXE /F:SETUP.EXE /S:18704 ");
    EXPECT_TRUE(std::filesystem::is_symlink(OnC("WINDOWS/276607DD.TMP")));
    // The link must still point where it did: it may be neither replaced by a directory nor
    // removed by the clean-up.
    EXPECT_EQ(std::filesystem::read_symlink(OnC("WINDOWS/276607DD.TMP")), c.target);
  }
  EXPECT_EQ(ReadHostFile(outside + "/KEEP.TXT"), "kept");
  // One entry, KEEP.TXT, means that nothing was extracted through the link into the folder behind
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1);
  EXPECT_FALSE(HostExists(Prefix("nowhere")));
}

// What the observer finds at the moment the box shows. The flags start as false, so a run that
// shows no box fails the checks.
struct OrderSeen {
  bool boxShown = false;
  bool temporaryGone = false;
  bool stillConnected = false;
  std::string windows;  // host folder of C:\WINDOWS
};

TEST_F(RunTest, TheBoxComesAfterTheCleanUpAndBeforeTheDisconnection) {
  const std::string share = MakeHostFolder("share");
  ASSERT_TRUE(platform::HostAddShare("\\\\SERVER\\SHARE", share.c_str()));
  ASSERT_TRUE(platform::HostMapDrive('D', MakeHostFolder("d").c_str()));
  ASSERT_TRUE(platform::HostMapDrive('E', MakeHostFolder("e").c_str()));
  std::vector<pack::Member> noInstaller = StandardMembers();
  noInstaller.erase(noInstaller.begin());
  // The archive lies beside the program on the share, so the run needs the connection from its
  // start. Without an installer in it, the run fails late, after the temporary directory has been
  // made.
  PutPackage(bootstraptest::Archive(noInstaller), true, "share/DIR");

  // The observer has no captures, and a static variable can be used in it without one. It outlives
  // the test, hence the reset below.
  static OrderSeen seen;
  seen = OrderSeen{};
  seen.windows = OnC("WINDOWS");
  platform::SetMessageBoxObserver(
      [](const char*, const char* caption, platform::UINT style, void*) {
        seen.boxShown = std::string(caption) == "Setup" && style == 0x10;
        seen.temporaryGone = true;
        for (const auto& entry : std::filesystem::directory_iterator(seen.windows)) {
          // One entry ending in .TMP turns the flag false, and it stays false for the rest of the
          // listing.
          seen.temporaryGone = seen.temporaryGone && entry.path().extension() != ".TMP";
        }
        seen.stillConnected = platform::HostDriveFolder('F') != nullptr;
      },
      nullptr);
  // Code 2 is the missing SETUPMN.EXE, so the box under observation is the one for the failed
  // start.
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(seen.boxShown);
  EXPECT_TRUE(seen.temporaryGone) << "removed before the box";
  EXPECT_TRUE(seen.stillConnected) << "F: (after D: and E:) still connected while the box shows";
  EXPECT_EQ(platform::HostDriveFolder('F'), nullptr) << "cancelled after the box";
}

}  // namespace
