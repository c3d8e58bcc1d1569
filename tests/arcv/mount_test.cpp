// tests/arcv/mount_test.cpp: arcv mount: a setup package, a split archive and a damaged one shown as folders
// through FUSE, compared file by file with what extract writes; a damaged member reads as an
// I/O error; fusermount3 -u and an interrupt unmount. Skipped where FUSE cannot be used.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

// What keeps a mount from being tried here, or "" when it can be.
std::string WhyNoMount() {
#if !ARCV_HAS_MOUNT
  // Without the library the probes below are not even compiled, so this one answer makes SetUp
  // skip each test of the fixture.
  return "arcv was built without libfuse3";
#else
  // Opening the device for reading and writing also catches a node that exists but that this user
  // may not open, which a check for mere existence would let through.
  const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device < 0) return "/dev/fuse cannot be opened here";
  close(device);
  // The shell answers nonzero when the tool is not on the PATH. The tests need it themselves,
  // because Unmount runs it.
  if (std::system("command -v fusermount3 >/dev/null 2>&1") != 0) return "fusermount3 is not installed";
  return "";
#endif
}

// The device of a folder: a mounted view has another one than the folder below it.
dev_t DeviceOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

// Fixture that starts mounts in the background and records them in two lists, so that a test
// stopped halfway by a failed ASSERT still has its views taken down and its processes waited for.
// A test that runs to its end does both itself, through UnmountAndWait or by hand.
class ArcvMount : public ArcvTest {
 protected:
  void SetUp() override {
    const std::string why = WhyNoMount();
    // GTEST_SKIP returns from SetUp at once: neither the base set-up nor the test body runs.
    // TearDown still does, and finds both lists empty.
    if (!why.empty()) GTEST_SKIP() << "arcv mount is not tried: " << why;
    ArcvTest::SetUp();
  }

  void TearDown() override {
    // The views go first, because a mount process keeps running while its view stands; waiting
    // before unmounting would only use up the time limit.
    for (const std::string& folder : mounted) Unmount(folder);
    for (BackgroundRun& run : runs) {
      // A pid of -1 marks a process that has already been collected, by Mount, by UnmountAndWait
      // or by the test itself, so it must not be waited for again.
      if (run.pid > 0) (void)WaitArcv(run, std::chrono::seconds(10));
    }
  }

  // Mounts `archive` (relative to Work()) on Work(folder) and waits until the view stands there.
  // Answers the run, whose pid is -1 when the view never came up.
  BackgroundRun& Mount(const std::string& archive, const std::string& folder, std::vector<std::string> extra = {}) {
    std::filesystem::create_directories(Work(folder));
    // Taken before the process starts: read any later, it could already be the device of the view,
    // and the comparison in the loop would never see a change.
    const dev_t below = DeviceOf(Work(folder));
    std::vector<std::string> args = {"mount", archive, folder};
    args.insert(args.end(), extra.begin(), extra.end());
    runs.push_back(StartArcv(Work(), args));
    // The reference points into a vector, so it holds only until the next call of Mount, whose
    // push_back may move the elements. Use one run to its end before mounting another, as the loop
    // over damaged archives does.
    BackgroundRun& run = runs.back();
    // 2000 rounds with a pause of 5 ms each give a slow start about ten seconds.
    for (int tries = 0; tries < 2000; ++tries) {
      if (DeviceOf(Work(folder)) != below) {
        mounted.push_back(Work(folder));
        return run;
      }
      int status = 0;
      // WNOHANG only asks whether the process has ended, without blocking. When it has, this call
      // also collects it, so the pid is set to -1 to keep TearDown from waiting for a process that
      // is gone.
      if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
        run.pid = -1;
        return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return run;
  }

  static void Unmount(const std::string& folder) {
    // The quotes keep a path with spaces in one word. Error output is dropped and the status
    // ignored, because TearDown may also name a view that has gone down by itself.
    const std::string command = "fusermount3 -u '" + folder + "' 2>/dev/null";
    (void)std::system(command.c_str());
  }

  // Unmounts the view and answers the mount's exit status.
  int UnmountAndWait(BackgroundRun& run, const std::string& folder) {
    Unmount(Work(folder));
    // Forgetting the folder keeps TearDown from unmounting it a second time. std::remove only
    // moves the other entries forward; erase then cuts off the rest.
    mounted.erase(std::remove(mounted.begin(), mounted.end(), Work(folder)), mounted.end());
    const int status = WaitArcv(run, std::chrono::seconds(30));
    run.pid = -1;
    return status;
  }

  // Each process Mount has started, in order; the entries stay after the process ends, with pid
  // -1.
  std::vector<BackgroundRun> runs;
  // Full paths of the views that came up and have not been taken down yet.
  std::vector<std::string> mounted;
};

std::string Lines(const std::string& seed, int count) {
  std::string text;
  for (int line = 0; line < count; ++line) text += seed + " line " + std::to_string(line * 7919 % 1000) + "\r\n";
  return text;
}

// Reads a whole file by its descriptor: the bytes, and errno of the first failed read (0: none).
std::pair<std::string, int> ReadAll(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A failed open is reported in the same way as a failed read, with no bytes and its errno.
  if (descriptor < 0) return {"", errno};
  std::string bytes;
  char chunk[65536];
  int error = 0;
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0) {
      // Saved at once, because the close below may overwrite errno. The bytes read before the
      // failure are still returned, which lets a caller see whether any were handed out.
      error = errno;
      break;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(descriptor);
  return {bytes, error};
}

// Extracts and mounts the same package and takes the extracted files as the expected result, so
// the view is held to what extract does rather than to values written down here.
TEST_F(ArcvMount, APackageShowsWhatExtractWritesWithItsModesTimesAndAttributes) {
  WriteText(Work("in/setupmn.exe"), "#!/bin/sh\necho installer\n");
  WriteText(Work("in/setup.inf"), Lines("[setup]", 300));
  WriteText(Work("in/data/readme.txt"), Lines("readme", 2000));
  // Larger than what is decoded in memory: served from a temporary file.
  std::string large;
  for (int i = 0; i < 6 * 1024 * 1024 / 64; ++i) large += Lines("block " + std::to_string(i % 97), 1).substr(0, 64);
  WriteText(Work("in/data/large.bin"), large);
  // Done before packing, so that one source file is read-only while the others stay writable and
  // the permission check further down covers both kinds.
  ASSERT_EQ(chmod(Work("in/setup.inf").c_str(), 0444), 0);
  ArcvRun pack =
      RunArcv(Work(), {"pack", "-q", "-o", "SETUP.EXE", "-C", "in", "--paths", "setupmn.exe", "setup.inf", "data"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  ArcvRun extract = RunArcv(Work(), {"extract", "-q", "SETUP.EXE", "-d", "extracted"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;

  BackgroundRun& run = Mount("SETUP.EXE", "view");
  ASSERT_GT(run.pid, 0) << "the view did not come up";
  // The map goes from relative path to content, so one comparison covers missing files, extra
  // files and differing bytes.
  const std::map<std::string, std::string> shown = TreeOf(Work("view"));
  EXPECT_EQ(shown, TreeOf(Work("extracted")));
  // setupmn.exe, setup.inf and the two files below data. The count rules out two trees that are
  // equal only because both lack something.
  EXPECT_EQ(shown.size(), 4u);
  for (const auto& [path, content] : shown) {
    struct stat viewed {};
    struct stat written {};
    ASSERT_EQ(stat(Work("view/" + path).c_str(), &viewed), 0) << path;
    ASSERT_EQ(stat(Work("extracted/" + path).c_str(), &written), 0) << path;
    EXPECT_EQ(viewed.st_size, written.st_size) << path;
    EXPECT_EQ(viewed.st_mtime, written.st_mtime) << path;
    // The mask keeps the three write bits alone: 0644 becomes 0200 and 0444 becomes 0. Read and
    // execute bits may differ without failing the test.
    EXPECT_EQ(viewed.st_mode & 0222, written.st_mode & 0222) << path << ": write permission as extract leaves it";
    unsigned char bits = 0;
    // getxattr answers the length of the value, so 1 means that the attribute exists and is one
    // byte long. The value itself is not compared.
    EXPECT_EQ(getxattr(Work("view/" + path).c_str(), "user.setup16.attributes", &bits, 1), 1) << path;
  }
  // The view takes no write.
  EXPECT_LT(open(Work("view/data/readme.txt").c_str(), O_WRONLY), 0);
  EXPECT_NE(mkdir(Work("view/new").c_str(), 0755), 0);
  EXPECT_EQ(UnmountAndWait(run, "view"), 0);
  // Only meaningful after the unmount, since until then the listing would show the view and not
  // the folder below it.
  EXPECT_TRUE(EntriesBelow(Work("view")).empty()) << "the folder is left as it was";
}

TEST_F(ArcvMount, ASplitArchiveIsFoundAsTheReadingCommandsFindIt) {
  std::vector<pack::Member> members;
  // Each line has at least 15 bytes, so a text has at least 6000 and the twelve together at least
  // 72000. Stored without packing, that is well over two volumes of 16000, which the check on the
  // volume count relies on.
  for (int i = 0; i < 12; ++i) {
    members.push_back(MakeMember("file" + std::to_string(i) + ".txt", Lines("file " + std::to_string(i), 400),
                                 pack::Storage::Stored));
  }
  pack::ArchiveOptions options;
  options.maxVolumeSize = 16000;
  pack::WrittenArchive written = pack::WriteArchive(members, options);
  ASSERT_EQ(written.error, "");
  ASSERT_GT(written.volumes.size(), 2u);
  WriteBytes(Work("disk.arv"), written.volumes[0]);
  for (std::size_t v = 1; v < written.volumes.size(); ++v) {
    // volumes[1] is the second volume and becomes disk.a02. The fixed 0 in the name suits at most
    // nine volumes; raise the amount of data or lower the volume size with that in mind.
    WriteBytes(Work("disk.a0" + std::to_string(v + 1)), written.volumes[v]);
  }
  // Only the first volume is named, here and for the mount, so both commands have to find the
  // others by their file names.
  ArcvRun extract = RunArcv(Work(), {"extract", "-q", "disk.arv", "-d", "extracted"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;

  BackgroundRun& run = Mount("disk.arv", "view");
  ASSERT_GT(run.pid, 0) << "the view did not come up";
  EXPECT_EQ(TreeOf(Work("view")), TreeOf(Work("extracted")));
  EXPECT_EQ(TreeOf(Work("view")).size(), members.size());
  EXPECT_EQ(UnmountAndWait(run, "view"), 0);
}

TEST_F(ArcvMount, ADamagedMemberReadsAsAnIoErrorAndTheOthersReadWhole) {
  struct Case {
    const char* what;
    std::function<void(pack::BlockImage&)> damage;
  };
  // Each case changes one thing in a block and leaves the rest, so each mismatch has to be noticed
  // by itself. XOR with a nonzero value is sure to change the byte or checksum, whatever it was.
  const std::vector<Case> cases = {
      {"checksum", [](pack::BlockImage& block) { block.crc ^= 1; }},
      {"packed bytes", [](pack::BlockImage& block) { block.data[block.data.size() / 2] ^= 0x5A; }},
      {"size", [](pack::BlockImage& block) { block.unpackedSize += 1; }},
  };
  std::size_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A number per case gives each its own archive and folder, d0.arv on view0 and so on, so no
    // case meets the remains of the one before.
    const std::string suffix = std::to_string(number++);
    const std::string sound = Lines("sound", 500);
    std::vector<pack::Member> members = {MakeMember("a.txt", Lines("damaged", 500)), MakeMember("b.txt", sound)};
    const std::string name = std::string("d").append(suffix).append(".arv");
    const std::string folder = std::string("view").append(suffix);
    // The callback is given each block with its place; only blocks of member 0, a.txt, are
    // damaged, and b.txt stays as written.
    WriteBytes(Work(name), ArchiveOf(members, [&](pack::BlockImage& block, const pack::BlockPlace& place) {
                 if (place.member == 0) c.damage(block);
               }));
    BackgroundRun& run = Mount(name, folder);
    ASSERT_GT(run.pid, 0) << "the view did not come up";
    const auto damaged = ReadAll(Work(folder + "/a.txt"));
    EXPECT_EQ(damaged.second, EIO);
    // ReadAll keeps what it got before an error, so an empty string shows that the very first read
    // failed.
    EXPECT_EQ(damaged.first, "") << "no byte of a damaged member is handed out";
    // Read from the same mount after the error, which shows that one bad member does not stop the
    // view from serving the others.
    const auto whole = ReadAll(Work(folder + "/b.txt"));
    EXPECT_EQ(whole.second, 0);
    EXPECT_EQ(whole.first, sound);
    EXPECT_EQ(UnmountAndWait(run, folder), 0);
  }
}

TEST_F(ArcvMount, AnInterruptUnmountsAndWhatCannotBeMountedIsAnError) {
  WriteBytes(Work("a.arv"), ArchiveOf({MakeMember("a.txt", Lines("a", 10))}));
  BackgroundRun& run = Mount("a.arv", "view");
  ASSERT_GT(run.pid, 0) << "the view did not come up";
  EXPECT_EQ(ReadAll(Work("view/a.txt")).first, Lines("a", 10));
  // The signal takes the place of fusermount3 here: the process has to take down its own view and
  // still end with status 0.
  kill(run.pid, SIGINT);
  EXPECT_EQ(WaitArcv(run, std::chrono::seconds(30)), 0);
  // The bookkeeping UnmountAndWait would have done, so that TearDown neither waits for this
  // process nor unmounts the folder again.
  run.pid = -1;
  mounted.clear();
  EXPECT_TRUE(EntriesBelow(Work("view")).empty());

  WriteText(Work("plain.txt"), "no archive here");
  // Three failures with distinct statuses: 3 for a file that is no archive, 4 for a folder that
  // does not exist, 7 for a command line without a folder.
  ArcvRun none = RunArcv(Work(), {"mount", "plain.txt", "view"});
  EXPECT_EQ(none.exitCode, 3) << none.err;
  ArcvRun missing = RunArcv(Work(), {"mount", "a.arv", "nowhere"});
  EXPECT_EQ(missing.exitCode, 4) << missing.err;
  ArcvRun usage = RunArcv(Work(), {"mount", "a.arv"});
  EXPECT_EQ(usage.exitCode, 7) << usage.err;
}

}  // namespace
}  // namespace arcvtest
