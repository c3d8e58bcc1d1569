// tests/arcv/create_stream_test.cpp: arcv create and pack write the archive the in-memory writer writes for the same
// files, whatever the number of jobs; an interrupt leaves neither the output nor a temporary behind; the progress moves
// while a member is compressed; an input too large for an archive is refused from its size before it is read; a folder
// where an output goes stops the run before any earlier output has replaced its old file.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "pack/archive_writer.h"
#include "tests/arcv/arcv_test_support.h"
#include "arcv/writing/inputs.h"
#include "arcv/shared/volume_names.h"

namespace arcvtest {
namespace {

namespace fs = std::filesystem;

// Text with repeats at every distance (compresses to about a third).
std::string Text(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"setup", "archive", "member", "volume", "install", "the", "of", "disk"};
  std::string text;
  while (text.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    text += words[seed >> 29];
    text += (seed >> 20) % 9 == 0 ? "\r\n" : " ";
  }
  text.resize(size);
  return text;
}

std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

class ArcvCreateStream : public ArcvTest {
 protected:
  // Files of every kind that takes its own path: empty, stored because compressing does not
  // pay, compressed, larger than the encoder's read piece (256 KiB), members whose bytes run
  // past what the writer gathers before a write (1 MiB), compressed and given up as not smaller,
  // in name order.
  struct File {
    std::string name;
    std::string content;
  };
  std::vector<File> MakeFiles() {
    std::vector<File> files = {
        {"a_empty.txt", ""},
        {"b_text.txt", Text(30000, 1)},
        {"c_noise.bin", Noise(20000, 2)},
        {"d_large.txt", Text(700000, 3) + Noise(5000, 4) + Text(100000, 5)},
        {"e_one.txt", "x"},
        {"f_noise.dat", Noise(300000, 6)},
        {"h_noise.bin", Noise(1500000, 7)},
        {"i_text.txt", Text(2500000, 8)},
        // Shrinking by a little less and a little more than a 64th: stored, then compressed.
        {"j_near.bin", Noise(100000, 11) + Text(2000, 12)},
        {"k_near.bin", Noise(100000, 11) + Text(3000, 12)},
    };
    for (unsigned k = 0; k < 40; ++k) {
      std::string name = "g";
      name += std::to_string(k);
      name += ".txt";
      files.push_back({name, Text(500 + 97 * k, k)});
    }
    for (const File& file : files) WriteText(Work("in/" + file.name), file.content);
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
    return files;
  }

  // What the in-memory writer makes of the same files.
  std::vector<std::vector<std::uint8_t>> Expected(const std::vector<File>& files, pack::Storage storage,
                                                  const pack::ArchiveOptions& options) {
    std::vector<pack::Member> members;
    for (const File& file : files) {
      pack::Member member = pack::MakeMember(file.name, {file.content.begin(), file.content.end()}, storage);
      struct stat status = {};
      EXPECT_EQ(stat(Work("in/" + file.name).c_str(), &status), 0);
      member.timeStamp = arcv::DosTimeOf(status.st_mtime);
      members.push_back(std::move(member));
    }
    pack::WrittenArchive written = pack::WriteArchive(members, options);
    EXPECT_TRUE(written.error.empty()) << written.error;
    return written.volumes;
  }
};

TEST_F(ArcvCreateStream, WritesTheInMemoryWritersArchiveForEveryJobCount) {
  const std::vector<File> files = MakeFiles();
  struct Case {
    const char* what;
    std::vector<std::string> options;
    pack::Storage storage;
    pack::Parse parse;
    std::uint32_t volumeSize;
  };
  const Case cases[] = {
      {"default", {}, pack::Storage::Auto, pack::Parse::Best, 0},
      {"--fast", {"--fast"}, pack::Storage::Auto, pack::Parse::Fast, 0},
      {"--store", {"--store"}, pack::Storage::Stored, pack::Parse::Best, 0},
      {"volumes of 100000 bytes", {"--volume-size", "100000"}, pack::Storage::Auto, pack::Parse::Best, 100000},
  };
  for (const Case& c : cases) {
    pack::ArchiveOptions options;
    options.parse = c.parse;
    options.maxVolumeSize = c.volumeSize;
    const std::vector<std::vector<std::uint8_t>> expected = Expected(files, c.storage, options);
    for (const char* jobs : {"1", "2", "7"}) {
      SCOPED_TRACE(testing::Message() << c.what << ", --jobs " << jobs);
      fs::remove_all(Work("out"));
      std::vector<std::string> args = {"create", "out/disk.arv", "-C", "in", ".", "--jobs", jobs};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const ArcvRun run = RunArcv(Work(), args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      std::vector<std::string> names;
      for (std::size_t v = 0; v < expected.size(); ++v) {
        const std::string name = arcv::VolumeFileName("out/disk.arv", v + 1);
        names.push_back(fs::path(name).filename().string());
        EXPECT_TRUE(ReadText(Work(name)) == std::string(expected[v].begin(), expected[v].end()))
            << "volume " << v + 1 << " differs";
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(EntriesBelow(Work("out")), names) << "volumes or temporaries beyond the expected";
    }
  }
}

TEST_F(ArcvCreateStream, VerboseShowsEachMembersRatio) {
  WriteText(Work("in/text.txt"), Text(20000, 1));
  WriteText(Work("in/noise.bin"), Noise(2000, 2));
  WriteText(Work("in/empty.txt"), "");
  const ArcvRun run = RunArcv(Work(), {"create", "disk.arv", "-C", "in", ".", "-v"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("added  text\\.txt  \\(compressed, 20000 -> [0-9]+, [1-4][0-9]\\.[0-9]%\\)\n")))
      << run.out;
  EXPECT_NE(run.out.find("added  noise.bin  (stored, 2000 -> 2000, 100.0%)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("added  empty.txt  (compressed, 0 -> 0)\n"), std::string::npos) << run.out;

  WriteText(Work("in/setupmn.exe"), "#!/bin/sh\n");
  const ArcvRun pack = RunArcv(Work(), {"pack", "-o", "SETUP.EXE", "--stub", ARCV_STUB, "-C", "in", ".", "-v"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  for (const char* step : {"stub   ", "added  text.txt  (compressed, 20000 -> ", "block  at ", "test   SETUP.EXE",
                           "packed SETUP.EXE: 4 members"}) {
    EXPECT_NE(pack.out.find(step), std::string::npos) << step << " missing in:\n" << pack.out;
  }
}

// The bar moves while one large member is compressed, not only once it has been read.
TEST_F(ArcvCreateStream, ProgressCountsBytesCompressed) {
  WriteText(Work("in/big.txt"), Text(3000000, 9));
  const ArcvRun run = RunArcv(Work(), {"create", "disk.arv", "-C", "in", "big.txt", "--progress", "always"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::set<int> shown;
  const std::regex percent("([0-9]+)% ");
  for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), percent); it != std::sregex_iterator(); ++it) {
    shown.insert(std::stoi((*it)[1]));
  }
  const auto between = std::count_if(shown.begin(), shown.end(), [](int p) { return p > 0 && p < 100; });
  EXPECT_GE(between, 3) << "the bar showed no steps between 0% and 100%:\n" << run.err;
}

// The size of the largest file in folder whose name starts with prefix, 0 when there is none.
std::uintmax_t LargestStartingWith(const std::string& folder, const std::string& prefix) {
  std::uintmax_t largest = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) largest = std::max(largest, it->file_size(error));
  }
  return largest;
}

TEST_F(ArcvCreateStream, AnInterruptLeavesNoOutputAndNoTemporary) {
  // Enough to keep the encoder busy for seconds.
  WriteText(Work("in/big.txt"), Text(60000000, 4));
  WriteText(Work("in/small.txt"), Text(3000, 5));
  WriteText(Work("in/setupmn.exe"), "#!/bin/sh\n");  // pack refuses a package without its installer
  const std::uintmax_t stubSize = fs::file_size(ARCV_STUB);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    std::uintmax_t written;  // bytes in the temporary that show the compression is under way
    int signal;
  };
  const Case cases[] = {
      {"create, SIGINT", {"create", "out/disk.arv", "-C", "in", "."}, "disk.arv", 100000, SIGINT},
      {"create --jobs 1, SIGTERM",
       {"create", "out/disk.arv", "-C", "in", ".", "--jobs", "1"},
       "disk.arv",
       100000,
       SIGTERM},
      {"pack, SIGINT",
       {"pack", "-o", "out/SETUP.EXE", "--stub", ARCV_STUB, "-C", "in", "."},
       "SETUP.EXE",
       stubSize + 100000,
       SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(Work("out"));
    BackgroundRun run = StartArcv(Work(), c.args);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (LargestStartingWith(Work("out"), c.output) < c.written && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(LargestStartingWith(Work("out"), c.output), c.written) << "the compression never got under way";
    ASSERT_EQ(kill(run.pid, c.signal), 0);
    // Half a second is what a user waits for; the bound is generous for slow machines and
    // sanitizer builds, and is only there so that a run that ignores the signal fails.
    const int exitCode = WaitArcv(run, std::chrono::seconds(10));
    ASSERT_NE(exitCode, -1) << "arcv did not stop within 10 s of the signal";
    EXPECT_EQ(exitCode, 130);
    EXPECT_EQ(EntriesBelow(Work("out")), std::vector<std::string>{}) << "output or temporary left behind";
  }
}

TEST_F(ArcvCreateStream, RefusesAnInputTooLargeFromItsSize) {
  // Sparse: 3 GiB that take no disk space, and whose reading would take seconds and, held in
  // memory, far more than the run may use.
  WriteText(Work("in/small.txt"), "small");
  {
    const int file = open(Work("in/huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, off_t{3} << 30), 0);
    close(file);
  }
  RunLimits limits;
  limits.seconds = 60;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  limits.memoryKiB = 512 * 1024;  // a run that reads the file in fails on this, not on its size
#endif
  for (const char* command : {"create", "pack"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args =
        std::string(command) == "create"
            ? std::vector<std::string>{"create", "disk.arv", "-C", "in", "."}
            : std::vector<std::string>{"pack", "-o", "SETUP.EXE", "--stub", ARCV_STUB, "-C", "in", "."};
    const ArcvRun run = RunArcv(Work(), args, limits);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find(
                  "huge.bin: too large for an archive: 3221225472 bytes, at most 2147483647 bytes in one member (5)"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(Exists(Work("disk.arv")));
    EXPECT_FALSE(Exists(Work("SETUP.EXE")));
  }
}

TEST_F(ArcvCreateStream, AFolderInTheWayOfAnOutputReplacesNoOtherFile) {
  WriteText(Work("in/a.txt"), Text(30000, 6));
  WriteText(Work("in/b.txt"), Text(30000, 7));
  WriteText(Work("in/setupmn.exe"), "#!/bin/sh\n");  // pack refuses a package without its installer
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string first;   // the output renamed first, there before with old bytes
    std::string folder;  // a later output's name, taken by a folder
  };
  const Case cases[] = {
      {"create, a later volume",
       {"create", "out/disk.arv", "-C", "in", ".", "--volume-size", "20000", "--store"},
       "disk.arv",
       "disk.a02"},
      {"pack --external, the archive",
       {"pack", "-o", "out/SETUP.EXE", "--stub", ARCV_STUB, "--external", "-C", "in", "."},
       "SETUP.EXE",
       "SETUPMN.ARV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Work("out"));
    WriteText(Work("out/" + c.first), "the old file");
    fs::create_directories(Work("out/" + c.folder));
    ArcvRun run = RunArcv(Work(), c.args);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find(c.folder), std::string::npos) << run.err;
    EXPECT_TRUE(ReadText(Work("out/" + c.first)) == "the old file") << "an output was replaced before the run failed";
    std::vector<std::string> entries = {c.first, c.folder};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(EntriesBelow(Work("out")), entries) << "a temporary left behind";
  }
}

}  // namespace
}  // namespace arcvtest
