// tests/bootstrap/setup_program_test.cpp: the real SETUP program, packed by the project's own
// builder and run as a child process on a temporary machine: its ConfigBlock, a successful run,
// failures and their box, a network source, a quit signal during the wait, and an installer
// module that is already loaded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "archive/package_format.h"
#include "pack/package.h"
#include "platform/posix/host.h"
#include "platform/programs.h"
#include "tests/bootstrap/bootstrap_fixture.h"

namespace {

using bootstraptest::BoxFor;
using bootstraptest::Bytes;
using bootstraptest::StandardMembers;

// Expected standard error of a run whose error stream is no terminal. The tests compare the whole
// stream with it, so one extra byte, such as a box, fails them.
constexpr const char* WindowLine = "[Starting setup, please wait.]\n";

// PackAndRun leaves the offset the builder wrote in blockPosition_ and the installer's notes in
// the report file, so a test can set one against the other after the run.
class SetupProgramTest : public bootstraptest::BootstrapTest {
 protected:
  // Packs SETUP with the archive (or, when `external`, with SETUPMN.ARV beside it) into
  // `folder`/SETUP.EXE and runs it.
  bootstraptest::ChildRun PackAndRun(const Bytes& archive, bool external = false,
                                     const bootstraptest::Settings& settings = {},
                                     const std::string& folder = "c/DISK") {
    // Stays empty for an external archive, so the packed program carries none of its own.
    std::vector<Bytes> archives;
    if (!external) archives.push_back(archive);
    WriteBytes(Prefix(folder + "/SETUP.EXE"), bootstraptest::Package(archives, &blockPosition_));
    // An empty archive with `external` set writes no SETUPMN.ARV at all, which is how a test gets
    // a program with no archive anywhere.
    if (external && !archive.empty()) WriteBytes(Prefix(folder + "/SETUPMN.ARV"), archive);
    return bootstraptest::RunChild(Prefix(folder + "/SETUP.EXE"), {}, Prefix(), ReportPath(), settings);
  }
  // Takes the text between the first "key=" and the next newline. For "cwd=C:\DISK" and a newline
  // at 11, the length is 11 - 0 - 3 - 1 = 7, giving "C:\DISK". The key is searched for anywhere in
  // the report, not only at the start of a line. A missing key gives "(no report)", even if the
  // report exists.
  std::string ReportValue(const std::string& key) const {
    const std::string report = Report();
    const std::size_t start = report.find(key + "=");
    if (start == std::string::npos) return "(no report)";
    return report.substr(start + key.size() + 1, report.find('\n', start) - start - key.size() - 1);
  }
  // Filled in by Package on packing; 0 until then.
  std::uint32_t blockPosition_ = 0;
};

TEST_F(SetupProgramTest, TheProgramHoldsOneConfigBlockWithTheDeliveredValues) {
  const Bytes program = bootstraptest::SetupProgram();
  std::size_t at = 0;
  // Fatal on failure, because `at`, the start of the block, is used for the slices below.
  ASSERT_EQ(archive::FindStubBlock(program, at), archive::PackageStatus::Ok) << "exactly one marker";
  const archive::ConfigFields fields =
      archive::DecodeConfigBlock(std::span(program).subspan(at).first<archive::ConfigBlockSize>());
  // These are the values in the program before packing. The successful run below expects the
  // builder to have replaced this block position.
  EXPECT_EQ(fields.blockPosition, 0x4910u);
  EXPECT_EQ(fields.archiveOffset, 0x5900u);
  EXPECT_EQ(fields.secondArchiveOffset, 0x16CF2u);
  EXPECT_EQ(fields.fileSize, 0x76922u);
  // Bytes 20 to 147 of the block, 128 in all, must each hold 0xAA.
  EXPECT_EQ(Bytes(program.begin() + static_cast<std::ptrdiff_t>(at) + 20,
                  program.begin() + static_cast<std::ptrdiff_t>(at) + 148),
            Bytes(128, 0xAA));
}

TEST_F(SetupProgramTest, ASuccessfulRunHandsTheInstallerTheBlocksRealOffset) {
  const auto run = PackAndRun(bootstraptest::Archive(StandardMembers()));
  EXPECT_EQ(run.exitCode, 0);
  // Only the window line, so no box was shown on the way.
  EXPECT_EQ(run.standardError, WindowLine);
  // The folder name is eight hex digits with .TMP. The space after the digits is part of the
  // command line even when SETUP got no arguments, and regex_match needs the whole text to fit.
  const std::regex line(R"(C:\\WINDOWS\\[0-9A-F]{8}\.TMP\\SETUPMN\.EXE /F:SETUP\.EXE /S:(\d+) )");
  std::smatch match;
  const std::string cmdline = ReportValue("cmdline");
  ASSERT_TRUE(std::regex_match(cmdline, match, line)) << cmdline;
  EXPECT_EQ(match[1].str(), std::to_string(blockPosition_)) << "what the builder wrote is what SETUP read";
  // Without this check, a builder that left the delivered value in place could pass the comparison
  // above, as both sides would then be 0x4910.
  EXPECT_NE(blockPosition_, 0x4910u);
  EXPECT_EQ(ReportValue("files"), "BBRD1.BMP BBRD2.BMP SETUP.INF SETUP.LST SETUPMN.EXE ");
  EXPECT_EQ(ReportValue("cwd"), "C:\\DISK");
  EXPECT_EQ(ReadHostFile(OnC("WINDOWS/SYSTEM/CTL3DV2.DLL")), "MZ new library");
  // The installer's folder under C:\WINDOWS must be gone by the time SETUP has ended.
  EXPECT_TRUE(TemporaryDirectories().empty());
}

TEST_F(SetupProgramTest, FailuresEndWithTheBoxAndExitCodeZero) {
  pack::ArchiveOptions badBlock;
  // Spoils the magic of the blocks that belong to member 2 while the archive is being built, so
  // the rest of the package stays well formed.
  badBlock.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    if (place.member == 2) block.magic = {'B', 'L', 'C', 'X'};
  };
  std::vector<pack::Member> noInstaller = StandardMembers();
  // The installer is the first of the standard members, so dropping the first leaves an archive
  // without SETUPMN.EXE.
  noInstaller.erase(noInstaller.begin());
  // `external` goes straight to PackAndRun; `text` is the message the box must hold.
  const struct {
    const char* name;
    Bytes archive;
    bool external;
    const char* text;
  } cases[] = {
      {"no archive beside a stub whose archive offset is 0", {}, true, "File or directory access denied"},
      {"a broken archive", bootstraptest::Archive(StandardMembers(), badBlock), false, "Invalid block header"},
      {"no SETUPMN.EXE", bootstraptest::Archive(noInstaller), false, "File not found"},
  };
  for (const auto& c : cases) {
    // Clears what the case before left in the folder, so no program or archive of an earlier case
    // can be picked up.
    std::filesystem::remove_all(OnC("DISK"));
    const auto run = PackAndRun(c.archive, c.external);
    EXPECT_EQ(run.exitCode, 0) << c.name;
    // The exit code is 0 here as in a good run, so the box after the window line is what tells the
    // failure.
    EXPECT_EQ(run.standardError, WindowLine + BoxFor(c.text)) << c.name;
    // The installer writes the report, so a missing report shows that it was not started.
    EXPECT_FALSE(HostExists(ReportPath())) << c.name;
    EXPECT_TRUE(TemporaryDirectories().empty()) << c.name;
  }
}

TEST_F(SetupProgramTest, AUncSourceIsConnectedToTheFirstFreeLetter) {
  const std::string share = MakeHostFolder("share");
  // The first setting maps the UNC name to a host folder. The second takes D and E, so with C in
  // use as well, F is the letter the connection should get.
  const bootstraptest::Settings settings{
      {"SETUP16_SHARES", "\\\\SERVER\\SHARE=" + share},
      {"SETUP16_DRIVES", "D=" + MakeHostFolder("d") + ";E=" + MakeHostFolder("e")},
  };
  for (const bool external : {true, false}) {
    // The external run comes first and leaves a SETUPMN.ARV in this folder. Removing it makes the
    // second run depend on the archive appended to the program.
    std::filesystem::remove_all(Prefix("share/DIR"));
    // A report left by the first run would otherwise let the second pass without starting its
    // installer.
    std::filesystem::remove(ReportPath());
    // External: SETUPMN.ARV read through F:\DIR; appended: the program's own UNC file.
    const auto run = PackAndRun(bootstraptest::Archive(StandardMembers()), external, settings, "share/DIR");
    EXPECT_EQ(run.exitCode, 0) << external;
    EXPECT_EQ(run.standardError, WindowLine) << external;
    EXPECT_EQ(ReportValue("cwd"), "F:\\DIR") << external;
    // The path is compared with its symbolic links resolved, since the temporary folder may itself
    // be reached through one.
    EXPECT_NE(ReportValue("drives").find("F=" + std::filesystem::canonical(share).string()), std::string::npos)
        << ReportValue("drives");
    EXPECT_EQ(ReportValue("files"), "BBRD1.BMP BBRD2.BMP SETUP.INF SETUP.LST SETUPMN.EXE ") << external;
    EXPECT_TRUE(TemporaryDirectories().empty()) << external;
  }
}

// A quit while the installer runs goes on to it, and so does every later one; SETUP waits for
// the installer (which here asks for both quits and then looks at its files for a while) and
// only then removes its files, without a box. The same when a runner starts the installer.
TEST_F(SetupProgramTest, AQuitDuringTheWaitIsPassedOnAndTheInstallerKeepsItsFiles) {
  // $1 is the folder of the installer's files; the caller's process is SETUP.
  const std::string quitter =
      "trap 'echo TERM >> \"$REPORT\"; kill -INT $PPID' TERM\n"
      "trap 'echo INT >> \"$REPORT\"; asked=1' INT\n"
      "kill -TERM $PPID\n"
      "n=0; while [ -z \"$asked\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
      "n=0; while [ $n -lt 30 ]; do\n"
      "  [ -e \"$1/SETUP.INF\" ] || { echo GONE >> \"$REPORT\"; exit 0; }\n"
      "  sleep 0.01; n=$((n+1))\n"
      "done\n"
      "echo KEPT >> \"$REPORT\"\n";
  // The runner gets the installer's path as $1 and turns it into its folder, so both cases share
  // one script body. That body sends TERM to SETUP, answers the TERM it gets back by sending INT,
  // and waits up to 1000 x 0.01 s, about 10 s, for the INT. It then looks for SETUP.INF 30 times
  // over about 0.3 s, and notes GONE if the file vanishes.
  WriteHostFile(Prefix("runner.sh"), "set -- \"$(dirname \"$1\")\"\n" + quitter);
  const struct {
    const char* name;
    std::string installer;
    bootstraptest::Settings settings;
  } cases[] = {
      {"a host installer", "#!/bin/sh\nset -- \"$(dirname \"$0\")\"\n" + quitter, {}},
      {"an installer started by the runner",
       "MZ a DOS program",
       {{"SETUP16_RUNNER", "/bin/sh " + Prefix("runner.sh")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script appends to the report, so lines of the first case would spoil the exact
    // comparison in the second.
    std::filesystem::remove(ReportPath());
    const auto run = PackAndRun(bootstraptest::Archive(StandardMembers(c.installer)), false, c.settings);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, WindowLine);
    // The order matters: the INT is only asked for once the TERM has arrived. KEPT comes last,
    // after the installer has watched its files for a while.
    EXPECT_EQ(Report(), "TERM\nINT\nKEPT\n") << "both quits reached the installer, which ended before SETUP did";
    EXPECT_TRUE(TemporaryDirectories().empty());
  }
}

TEST_F(SetupProgramTest, AnInstallerAlreadyLoadedMakesItAFreshName) {
  // A SETUPMN of "an earlier run", started through the layer by this process.
  WriteHostFile(OnC("OLD/SETUPMN.EXE"), "#!/bin/sh\nwhile [ ! -e \"$1\" ]; do sleep 0.01; done\n");
  // Started through WinExec so that the layer counts it as a loaded module named SETUPMN. It runs
  // until the file "release" exists, which keeps the name taken for the whole SETUP run below.
  const platform::UINT earlier = platform::WinExec(("C:\\OLD\\SETUPMN.EXE " + Prefix("release")).c_str(), 1);
  // WinExec reports errors as values below 32.
  ASSERT_GE(earlier, 32u);

  const auto run = PackAndRun(bootstraptest::Archive(StandardMembers()));
  EXPECT_EQ(run.exitCode, 0);
  // Here the program's name is eight hex digits too, where an ordinary run has SETUPMN.
  const std::regex line(R"(C:\\WINDOWS\\[0-9A-F]{8}\.TMP\\[0-9A-F]{8}\.EXE /F:SETUP\.EXE /S:\d+ )");
  EXPECT_TRUE(std::regex_match(ReportValue("cmdline"), line)) << ReportValue("cmdline");
  // "C:\WINDOWS\" is 11 characters, the folder with .TMP 12 and the backslash 1, so the name
  // starts at 24. Eight digits and ".EXE" make its 12 characters.
  const std::string fresh = ReportValue("cmdline").substr(24, 12);
  EXPECT_NE(ReportValue("files").find(fresh), std::string::npos) << ReportValue("files");
  EXPECT_EQ(ReportValue("files").find("SETUPMN.EXE"), std::string::npos) << "renamed, not copied";
  EXPECT_TRUE(TemporaryDirectories().empty());

  // Lets the earlier installer end. It polls for the file, so its end has to be waited for rather
  // than checked at once.
  WriteHostFile(Prefix("release"), "");
  EXPECT_TRUE(testhost::WaitUntil([earlier] {
    return !platform::ModuleIsLoaded(platform::GetModuleHandle(platform::InstanceReference{earlier}));
  })) << "the released earlier installer never ended";
}

// A SETUP run in the background, its report (and its installer's release file) named by `tag`.
struct BackgroundRun {
  // -1 before the start, after a failed fork, and again once the run has been reaped.
  pid_t pid = -1;
  std::string report;
};

// Returns as soon as the child is forked, so that several runs can overlap. Everything that
// allocates memory is prepared before the fork; the child only makes system calls and then becomes
// the program.
BackgroundRun StartInBackground(const std::string& program, const std::string& prefix, const std::string& tag) {
  BackgroundRun run;
  run.report = prefix + "/report-" + tag + ".txt";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Settings of the layer and a report path from the caller's own environment must not reach the
    // run, or compete with the entries added below.
    if (std::strncmp(*entry, "SETUP16_", 8) != 0 && std::strncmp(*entry, "REPORT=", 7) != 0) {
      environment.emplace_back(*entry);
    }
  }
  environment.push_back("REPORT=" + run.report);
  environment.push_back("RELEASE=" + prefix + "/release-" + tag);
  environment.push_back("SETUP16_PREFIX=" + prefix);
  std::vector<char*> envp;
  // These pointers lead into the strings of `environment`, so the vector must be complete by now:
  // another push_back could move the strings and leave the pointers dangling.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // execve wants writable argument words, hence the copies. The tag is the one argument of the
  // run, and the installer's script reads it back as its last word.
  std::string programWord = program, tagWord = tag;
  char* argv[] = {programWord.data(), tagWord.data(), nullptr};
  chmod(program.c_str(), 0755);
  run.pid = fork();
  if (run.pid == 0) {
    // An ignored signal stays ignored across execve, so whatever the test process ignores is set
    // back to the default for the run.
    for (const int caught : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) signal(caught, SIG_DFL);
    const int quiet = open("/dev/null", O_WRONLY);
    // Both output streams go to /dev/null, and the run starts in "/" whatever the test's own
    // folder is. _exit leaves without running the exit handlers or flushing the buffers copied
    // from the test process.
    if (quiet < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0 || chdir("/") != 0) _exit(126);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  return run;
}

// Several runs started together on one machine: the look for a loaded SETUPMN and the start
// under the name it chose are one step, so every installer gets a name of its own and every run
// waits for its own installer only (one whose installer ends goes, while the others still wait).
TEST_F(SetupProgramTest, RunsStartedTogetherEachWaitForTheirOwnInstaller) {
  // The installer notes its command line and waits until its run's release file exists.
  const std::string installer = bootstraptest::InstallerScript(
      "for word in \"$@\"; do tag=$word; done\n"
      "while [ ! -e \"$RELEASE\" ]; do sleep 0.01; done\n");
  std::vector<Bytes> archives{bootstraptest::Archive(StandardMembers(installer))};
  const std::string program = Prefix("c/DISK/SETUP.EXE");
  // One program file serves all the runs; they differ only in tag, report and release file.
  WriteBytes(program, bootstraptest::Package(archives, &blockPosition_));
  const std::vector<std::string> tags{"one", "two", "three"};
  std::vector<BackgroundRun> runs;
  for (const std::string& tag : tags) runs.push_back(StartInBackground(program, Prefix(), tag));
  auto release = [&](std::size_t i) { WriteHostFile(Prefix("release-" + tags[i]), ""); };
  auto ended = [&](std::size_t i) {
    int status = 0;
    // Looks without blocking. A reaped pid is replaced by -1, so later calls neither wait for it
    // again nor send a signal to a process that has since been given the same number.
    if (runs[i].pid > 0 && waitpid(runs[i].pid, &status, WNOHANG) == runs[i].pid) runs[i].pid = -1;
    return runs[i].pid < 0;
  };
  // Whatever happens below, every installer is released and every run reaped at the end.
  struct Cleanup {
    std::function<void()> run;
    // Runs on a failed ASSERT as well, since that returns from the test. The object is declared
    // after `runs` and the lambdas it uses, so it is destroyed before them.
    ~Cleanup() { run(); }
  } cleanup{[&] {
    // All are released before the first wait, so a run that wrongly waits for another's installer
    // can still end.
    for (std::size_t i = 0; i < runs.size(); ++i) release(i);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (!testhost::WaitUntil([&] { return ended(i); }, 20) && runs[i].pid > 0) kill(runs[i].pid, SIGKILL);
    }
  }};

  std::vector<std::string> programs;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Fatal on failure, because the cutting below relies on "cmdline=" being in the report.
    ASSERT_TRUE(bootstraptest::WaitForText(runs[i].report, "cmdline=")) << "run " << tags[i] << " started no installer";
    const std::string report = ReadHostFile(runs[i].report);
    // 8 is the length of "cmdline=". The text up to the first space is the program's path, and
    // what follows its last backslash is the file name: "C:\WINDOWS\0123ABCD.TMP\SETUPMN.EXE"
    // gives "SETUPMN.EXE".
    const std::size_t start = report.find("cmdline=") + 8;
    const std::string cmdline = report.substr(start, report.find(' ', start) - start);
    programs.push_back(cmdline.substr(cmdline.rfind('\\') + 1));
  }
  // A copy is sorted because unique only finds equal neighbours, while `programs` keeps the order
  // of the runs for the message.
  std::vector<std::string> distinct = programs;
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end())
      << programs[0] << " " << programs[1] << " " << programs[2];
  // One run finds the name free and keeps it; the other two must have taken fresh names.
  EXPECT_EQ(std::count(programs.begin(), programs.end(), "SETUPMN.EXE"), 1);

  // Each run ends when its own installer does, the others' still running.
  for (const std::size_t i : {1u, 0u, 2u}) {
    // The second run goes first, then the first, then the third, so ending in the order of
    // starting would not pass.
    release(i);
    EXPECT_TRUE(testhost::WaitUntil([&] { return ended(i); }, 20))
        << "run " << tags[i] << " waits for another installer";
    for (std::size_t other = 0; other < runs.size(); ++other) {
      // The release files themselves tell which runs may have ended. After the first round that
      // leaves runs 0 and 2 to be found still waiting, after the second only run 2.
      const bool released = HostExists(Prefix("release-" + tags[other]));
      if (!released) {
        EXPECT_FALSE(ended(other)) << "run " << tags[other] << " ended before its installer";
      }
    }
  }
}

// An installer that also notes the signals it ignores (SigIgn: a hex mask, signal N at bit N - 1).
std::string SignalNotingInstaller() {
  // $$ is the script's own shell, not the sed process that reads the file, so the mask shows what
  // the installer was started with.
  return bootstraptest::InstallerScript("sed -n 's/^SigIgn:[[:space:]]*/ignored=/p' /proc/$$/status >> \"$REPORT\"\n");
}

bool Ignores(const std::string& ignoredMask, int signal) {
  // SIGHUP is 1 and so bit 0, mask 1; SIGPIPE is 13 on Linux and so bit 12, mask 1000 in hex.
  // stoull throws on text that is not a number, so callers first make sure a mask was reported.
  return (std::stoull(ignoredMask, nullptr, 16) & (1ull << (signal - 1))) != 0;
}

TEST_F(SetupProgramTest, AStandardErrorThatNobodyReadsDoesNotEndTheRun) {
  const std::string installer = SignalNotingInstaller();
  std::vector<pack::Member> noInstaller = StandardMembers();
  noInstaller.erase(noInstaller.begin());
  const struct {
    const char* name;
    Bytes archive;
    bool installerRuns;
  } cases[] = {
      {"a successful run", bootstraptest::Archive(StandardMembers(installer)), true},
      {"a run that ends with a box", bootstraptest::Archive(noInstaller), false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(ReportPath());
    WriteBytes(OnC("DISK/SETUP.EXE"), bootstraptest::Package({c.archive}));
    // Writing to a pipe that has no reader raises SIGPIPE, which by default ends the process. An
    // exit code of 0 shows that SETUP outlives its own messages.
    const auto run =
        bootstraptest::RunChild(OnC("DISK/SETUP.EXE"), {}, Prefix(), ReportPath(), {}, {.closedStandardError = true});
    EXPECT_EQ(run.exitCode, 0) << c.name << ": the window line and the box may not be written, the run goes on";
    EXPECT_TRUE(TemporaryDirectories().empty()) << c.name;
    // Checks both ways: the good run must have reached the installer, and the other must not have.
    EXPECT_EQ(HostExists(ReportPath()), c.installerRuns) << c.name;
    if (!c.installerRuns) continue;
    const std::string ignored = ReportValue("ignored");
    ASSERT_NE(ignored, "(no report)");
    // An ignored signal would be inherited through execve, so ignoring SIGPIPE in SETUP must not
    // carry over to the installer.
    EXPECT_FALSE(Ignores(ignored, SIGPIPE)) << "the installer is started with SIGPIPE as it found it: " << ignored;
  }
}

TEST_F(SetupProgramTest, AQuitSignalIgnoredAtStartStaysIgnoredForTheInstaller) {
  // Started as nohup starts it: a hang-up must end neither SETUP's wait nor the installer.
  const Bytes archive = bootstraptest::Archive(StandardMembers(SignalNotingInstaller()));
  WriteBytes(OnC("DISK/SETUP.EXE"), bootstraptest::Package({archive}));
  for (const int signal : {SIGHUP, SIGINT}) {
    std::filesystem::remove(ReportPath());
    // The child begins with this signal ignored. Had SETUP put a handler on it for passing quits
    // on, execve would reset it to the default and the installer's mask would lack the bit.
    const auto run =
        bootstraptest::RunChild(OnC("DISK/SETUP.EXE"), {}, Prefix(), ReportPath(), {}, {.ignoredSignal = signal});
    EXPECT_EQ(run.exitCode, 0) << signal;
    const std::string ignored = ReportValue("ignored");
    ASSERT_NE(ignored, "(no report)") << signal;
    EXPECT_TRUE(Ignores(ignored, signal)) << signal << ": " << ignored;
    EXPECT_FALSE(Ignores(ignored, SIGTERM)) << "the others stay as they were: " << ignored;
  }
}

// Runs a program with stderr on a terminal of its own; answers what the terminal received.
std::string RunOnTerminal(const std::string& program, const std::string& prefix, const std::string& report) {
  // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // The text returned here cannot equal the expected output, so a host without terminals fails the
  // comparison with a readable reason.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "(no terminal)";
  const std::string slave = ptsname(master);
  const std::string prefixSetting = "SETUP16_PREFIX=" + prefix;
  const std::string reportSetting = "REPORT=" + report;
  // This is the whole environment of the program; nothing is inherited from the test process.
  char* const envp[] = {const_cast<char*>(prefixSetting.c_str()), const_cast<char*>(reportSetting.c_str()),
                        const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    // A session of its own detaches the child from the terminal the tests were started on.
    setsid();
    const int terminal = open(slave.c_str(), O_RDWR);
    const int quiet = open("/dev/null", O_WRONLY);
    // Only standard error is the terminal; standard output is discarded so that it cannot mix with
    // the received text.
    if (terminal < 0 || quiet < 0 || dup2(terminal, 2) < 0 || dup2(quiet, 1) < 0) _exit(126);
    close(terminal);
    execve(program.c_str(), argv, envp);
    _exit(127);
  }
  // A program silent for a minute is killed, so a hang fails the test instead of stopping it.
  std::string received;
  char buffer[256];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    // The 60 s start anew with each piece of output, so this limits silence and not the length of
    // the run.
    if (poll(&ready, 1, 60000) <= 0) {
      kill(pid, SIGKILL);
      received += "(killed by the test: silent for 60 s)";
      break;
    }
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program and its children have closed the terminal
    received.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  // Reaps the child on both ways out of the loop, whether it ended by itself or was killed.
  waitpid(pid, &status, 0);
  close(master);
  return received;
}

TEST_F(SetupProgramTest, OnATerminalTheWindowLineIsErasedWhenTheWindowGoes) {
  WriteBytes(OnC("DISK/SETUP.EXE"), bootstraptest::Package({bootstraptest::Archive(StandardMembers())}));
  // RunOnTerminal executes the file directly and does not set the permission itself.
  chmod(OnC("DISK/SETUP.EXE").c_str(), 0755);
  // No newline follows the line here. The carriage return goes back to its start and the escape
  // sequence clears from there to the end of the line.
  EXPECT_EQ(RunOnTerminal(OnC("DISK/SETUP.EXE"), Prefix(), ReportPath()), "[Starting setup, please wait.]\r\x1b[K");
  EXPECT_NE(Report(), "") << "the run went on to the installer";
}

TEST_F(SetupProgramTest, AProgramOutsideEveryDriveRunsAsA) {
  WriteBytes(Prefix("outside/SETUP.EXE"), bootstraptest::Package({bootstraptest::Archive(StandardMembers())}));
  // The program lies beside the machine's drive folders and not in one, and the argument shows
  // where SETUP puts its own arguments for the installer.
  const auto run = bootstraptest::RunChild(Prefix("outside/SETUP.EXE"), {"/X"}, Prefix(), ReportPath(), {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, WindowLine);
  EXPECT_EQ(ReportValue("cwd"), "A:\\");
  // The package was built without asking for its block position, so the expected value comes from
  // the fixture. The caller's argument follows after one space.
  EXPECT_EQ(ReportValue("args"), "/F:SETUP.EXE /S:" + std::to_string(bootstraptest::SetupBlockPosition()) + " /X");
}

TEST_F(SetupProgramTest, AHostThatCannotStartTheTaskSaysWhyAndEndsWithOne) {
  WriteBytes(Prefix("outside/SETUP.EXE"), bootstraptest::Package({bootstraptest::Archive(StandardMembers())}));
  // `mentioned` only has to appear somewhere in the message. In the first case A: is already in
  // use, so a program outside all drives has no letter left to run under.
  const struct {
    const char* name;
    bootstraptest::Settings settings;
    const char* mentioned;
  } cases[] = {
      {"A: is taken", {{"SETUP16_DRIVES", "A=" + MakeHostFolder("floppy")}}, "A:"},
      {"a malformed screen", {{"SETUP16_SCREEN", "wide"}}, "SETUP16_SCREEN"},
  };
  for (const auto& c : cases) {
    const auto run = bootstraptest::RunChild(Prefix("outside/SETUP.EXE"), {}, Prefix(), ReportPath(), c.settings);
    // 1 sets a host that could not start the task apart from failures inside SETUP, which show a
    // box and end with 0.
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_NE(run.standardError.find(c.mentioned), std::string::npos) << c.name << ": " << run.standardError;
    EXPECT_FALSE(HostExists(ReportPath())) << c.name;
  }
}

}  // namespace
