// tests/arcv/host_errors_test: what the host says is what arcv says: a read that fails inside a
// member's data is a read error (30), not a corrupt archive; a process out of file descriptors
// is "Too many open files" (4), not a missing path; a file system out of inodes is a full disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/mount.h>
#include <sys/wait.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

class ArcvHostErrors : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    std::string big;
    for (int line = 0; big.size() < 1000000; ++line) {
      big += "row ";
      big += std::to_string(line);
      big += '\n';
    }
    WriteBytes(Work("a.arv"),
               ArchiveOf({MakeMember("one.txt", "first\n"), MakeMember("big.txt", big, pack::Storage::Stored),
                          MakeMember("two.txt", "second\n")}));
  }

  ArcvRun Shell(const std::string& line) { return RunShell(Work(), line + " >/dev/null"); }
};

// Reads of a.arv fail with EIO from 600,000 bytes on: inside big.txt's data.
TEST_F(ArcvHostErrors, AReadThatFailsInsideAMembersDataIsAReadError) {
  const std::string preload = std::string("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=") + READ_FAULT_SHIM +
                              " READ_FAULT_FILE=a.arv READ_FAULT_AT=600000 ";
  for (const char* command : {"test -q a.arv", "x -q a.arv -d out", "test -q --jobs 3 a.arv"}) {
    SCOPED_TRACE(command);
    ArcvRun run = Shell(preload + "$ARCV " + command);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("arcv: a.arv: big.txt: Read error (30)\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("(903)"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(Exists(Work("out/big.txt")));
}

TEST_F(ArcvHostErrors, NoFileDescriptorLeftIsTooManyOpenFiles) {
  ArcvRun run = Shell("ulimit -n 6; $ARCV x -q a.arv -d out");
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_NE(run.err.find("one.txt: Too many open files (4)\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("(3)"), std::string::npos) << run.err;
}

// Needs a file system of its own with few inodes: a tmpfs, where this process may mount one.
TEST_F(ArcvHostErrors, AFileSystemOutOfInodesIsAFullDisk) {
  std::filesystem::create_directories(Work("small"));
  if (mount("tmpfs", Work("small").c_str(), "tmpfs", 0, "size=64m,nr_inodes=3") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  ArcvRun run = Shell("$ARCV x -q a.arv -d small");
  (void)umount2(Work("small").c_str(), MNT_DETACH);
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_NE(run.err.find(": Disk full (39)\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("(5)"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace arcvtest
