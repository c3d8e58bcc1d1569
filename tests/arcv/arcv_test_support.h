// tests/arcv/arcv_test_support.h: helpers shared by the arcv tests: running the built arcv program in a folder
// and capturing what it printed, writing fixture archives with the archive writer, and
// comparing folder trees.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "tests/common/host_fixture.h"

namespace arcvtest {

struct ArcvRun {
  int exitCode = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// Bounds on one run of arcv: killed after `seconds` (exit code 137 then); each output file cut
// at `outputKiB` when that is not 0 (the shell's file-size limit, so SIGXFSZ ends the run).
struct RunLimits {
  int seconds = 120;
  std::size_t outputKiB = 0;
  std::size_t memoryKiB = 0;  // above 0: the run's address space is held to this (ulimit -v)
  std::size_t stackKiB = 0;   // above 0: ulimit -s, which is also the address space each new thread takes
};

// How a run starts: standard input from this file ("" for /dev/null), and settings
// ("NAME=value") added to its environment.
struct RunStart {
  std::string input;
  std::vector<std::string> environment;
};

// Runs the arcv binary with `args` in `folder`, standard input from /dev/null.
ArcvRun RunArcv(const std::string& folder, const std::vector<std::string>& args, const RunLimits& limits = {});
ArcvRun RunArcv(const std::string& folder, const std::vector<std::string>& args, const RunStart& start);
// The same for another copy of arcv (one moved elsewhere, say).
ArcvRun RunProgram(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
                   const RunLimits& limits = {}, const RunStart& start = {});

// Runs a bash command line in `folder` with ARCV naming the arcv binary and `environment`
// ("NAME=value") set: the line's exit status (a pipeline's: its first command's) and stderr;
// stdout is what the line does with it. Killed after 60 seconds.
ArcvRun RunShell(const std::string& folder, const std::string& line, const std::vector<std::string>& environment = {});

// A run of arcv in the background, its output to /dev/null: started in `folder`, then waited for
// at most `bound`; WaitArcv gives its exit status, or -1 (killed) when it did not end in time.
struct BackgroundRun {
  int pid = -1;
};
BackgroundRun StartArcv(const std::string& folder, const std::vector<std::string>& args);
int WaitArcv(BackgroundRun& run, std::chrono::milliseconds bound);

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
[[nodiscard]] std::string ReadText(const std::string& path);
[[nodiscard]] bool Exists(const std::string& path);

// Every regular file below `folder`, by relative path ('/'), with its content.
[[nodiscard]] std::map<std::string, std::string> TreeOf(const std::string& folder);
// Every entry (files and folders) below `folder`, relative.
[[nodiscard]] std::vector<std::string> EntriesBelow(const std::string& folder);

// A member with sound defaults (compressed when that pays).
pack::Member MakeMember(const std::string& name, const std::string& content,
                        pack::Storage storage = pack::Storage::Auto);
// One single-volume archive of the members; `edit` may damage each block.
std::vector<std::uint8_t> ArchiveOf(const std::vector<pack::Member>& members,
                                    std::function<void(pack::BlockImage&, const pack::BlockPlace&)> edit = {});

// The fixture: a fresh folder per test (kept when the test fails), work() inside it.
class ArcvTest : public testhost::HostTest {
 protected:
  [[nodiscard]] std::string Work(const std::string& relative = "") const { return Prefix("work/" + relative); }
  void SetUp() override;
};

}  // namespace arcvtest
