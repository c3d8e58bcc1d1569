// tests/bootstrap/bootstrap_fixture.cpp: the fixture, package builders and the child runner.
#include "tests/bootstrap/bootstrap_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bootstrap/resources.h"
#include "archive/startup.h"
#include "pack/package.h"
#include "platform/network.h"
#include "platform/programs.h"
#include "platform/windows.h"

// Prepares the process state for the bootstrap's tests, builds packages in memory and runs a
// program as a child with its own environment, signals and output files. Package joins the bytes
// read by SetupProgram with archives such as Archive returns; the caller puts the result on disk.
// Installer scripts answer through the file that REPORT names, which SetUp sets for this process
// and RunChild for its child. RunChild passes on a filtered copy of environ and keeps the child's
// output in two fixed files under the prefix, so two runs with one prefix must not overlap.
extern char** environ;

namespace bootstraptest {

void BootstrapTest::SetUp() {
  HostTest::SetUp();
  platform::SetResourceTable(bootstrap::ProgramResources());
  platform::InstallQuitSignals();
  archive::RunStartupSteps();
  // The installer scripts append to "$REPORT", so this has to name the file that Report() reads
  // before a script starts.
  setenv("REPORT", ReportPath().c_str(), 1);
}

void BootstrapTest::TearDown() { HostTest::TearDown(); }

void BootstrapTest::WriteBytes(const std::string& hostPath, const Bytes& bytes) const {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> BootstrapTest::Listing(const std::string& hostFolder) const {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error code, a folder that cannot be opened gives an empty list and no exception.
  for (const auto& entry : std::filesystem::directory_iterator(hostFolder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> BootstrapTest::TemporaryDirectories() const {
  std::vector<std::string> found;
  for (const std::string& name : Listing(OnC("WINDOWS"))) {
    // The size test keeps size() - 4 from wrapping round on short names. For 276607DD.TMP the
    // comparison starts at index 8.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0) found.push_back(name);
  }
  return found;
}

pack::Member TextMember(const std::string& name, const std::string& text) {
  return pack::MakeMember(name, Bytes(text.begin(), text.end()), pack::Storage::Auto);
}

std::string InstallerScript(const std::string& tail) {
  // The report is opened for appending, so a second run adds to the first one's lines unless the
  // file is removed in between. The names end up on one line, each followed by a space.
  return "#!/bin/sh\n"
         "{ printf 'cmdline=%s\\n' \"$SETUP16_CMDLINE\"\n"
         "  printf 'args=%s\\n' \"$*\"\n"
         "  printf 'cwd=%s\\n' \"$SETUP16_CWD\"\n"
         "  printf 'drives=%s\\n' \"$SETUP16_DRIVES\"\n"
         "  printf 'files=%s\\n' \"$(cd \"$(dirname \"$0\")\" && ls | tr '\\n' ' ')\"\n"
         "} >> \"$REPORT\"\n" +
         tail;
}

std::vector<pack::Member> StandardMembers(const std::string& installer) {
  // The order matters to the tests: they erase the first member to lose the installer, and damage
  // blocks by index, 1 being SETUP.INF and 6 README.TXT.
  return {TextMember("SETUPMN.EXE", installer),
          TextMember("SETUP.INF", "[Setup]\r\nProduct=test\r\n"),
          TextMember("SETUP.LST", "SETUPMN.EXE\r\n"),
          TextMember("BBRD1.BMP", std::string(300, 'b')),
          TextMember("BBRD2.BMP", std::string(5000, 'c')),
          TextMember("CTL3DV2.DLL", "MZ new library"),
          TextMember("README.TXT", "not extracted")};
}

Bytes Archive(const std::vector<pack::Member>& members, const pack::ArchiveOptions& options) {
  const pack::WrittenArchive written = pack::WriteArchive(members, options);
  EXPECT_EQ(written.error, "");
  Bytes bytes;
  for (const Bytes& volume : written.volumes) bytes.insert(bytes.end(), volume.begin(), volume.end());
  return bytes;
}

Bytes SetupProgram() {
  std::ifstream in(SETUP16_SETUP_PROGRAM, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t SetupBlockPosition() {
  std::uint32_t blockPosition = 0;
  (void)Package({}, &blockPosition);
  return blockPosition;
}

Bytes Package(const std::vector<Bytes>& archives, std::uint32_t* blockPosition) {
  // Read from disk once per process and shared by the later calls.
  static const Bytes program = SetupProgram();
  Bytes package;
  pack::ConfigFields fields{};
  EXPECT_EQ(pack::BuildPackage(program, archives, package, &fields), pack::PackageStatus::Ok);
  if (blockPosition != nullptr) *blockPosition = fields.blockPosition;
  return package;
}

ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments, const std::string& prefix,
                  const std::string& report, const Settings& settings, const ChildOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Settings from outside are dropped before the new ones are added, since with a name listed
    // twice it would be up to the program which value counts.
    if (std::strncmp(*entry, "SETUP16_", 8) != 0 && std::strncmp(*entry, "REPORT=", 7) != 0) {
      environment.emplace_back(*entry);
    }
  }
  environment.push_back("REPORT=" + report);
  bool prefixGiven = false;
  for (const auto& [name, value] : settings) {
    environment.push_back(name + "=" + value);
    prefixGiven = prefixGiven || name == "SETUP16_PREFIX";
  }
  if (!prefixGiven) environment.push_back("SETUP16_PREFIX=" + prefix);
  std::vector<char*> envp;
  // The pointers lead into the strings themselves, so the list must be complete by now: a later
  // push_back could move the strings. The same holds for words and argv.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::string errorFile = prefix + "/child-stderr.txt";
  const std::string outputFile = prefix + "/child-stdout.txt";
  // A file written by WriteBytes has no execute permission, without which execve fails.
  chmod(program.c_str(), 0755);
  // A pipe whose read end is closed before the child exists: every write to it fails.
  int closedPipe[2] = {-1, -1};
  if (options.closedStandardError && (pipe(closedPipe) != 0 || close(closedPipe[0]) != 0)) {
    return ChildRun{-1, "", ""};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // As a shell starts it, whatever this test process catches or ignores.
    for (const int caught : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) signal(caught, SIG_DFL);
    // This must follow the loop, which would set the signal back to its default. An ignored signal
    // stays ignored across execve.
    if (options.ignoredSignal != 0) signal(options.ignoredSignal, SIG_IGN);
    const int err =
        options.closedStandardError ? closedPipe[1] : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The output files are opened before the change of folder, so a relative prefix still counts
    // from the parent's folder; a relative program path counts from the new one.
    if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0 || chdir(options.folder.c_str()) != 0) {
      // _exit skips the exit handlers and stream buffers copied from the test process. The caller
      // sees 126 for a failed preparation and 127 for a failed execve.
      _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (options.closedStandardError) close(closedPipe[1]);
  // A child still running after a minute is killed: its test fails (exit code -1, a note on
  // its stderr) instead of hanging the suite.
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child runs, so the condition holds once the child is
  // reaped and status is filled in.
  const bool ended = testhost::WaitUntil([pid, &status] { return waitpid(pid, &status, WNOHANG) == pid; }, 60);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  ChildRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(errorFile), read(outputFile)};
  if (!ended) run.standardError += "(killed by the test: still running after 60 s)\n";
  return run;
}

bool WaitForText(const std::string& hostPath, const std::string& text) {
  // A readiness wait, not a measurement: up to 20 s in steps of 10 ms.
  for (int step = 0; step < 2000; ++step) {
    // Opened anew at each step, so a file that appears or grows during the wait is seen.
    std::ifstream in(hostPath, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (content.find(text) != std::string::npos) return true;
    usleep(10'000);
  }
  return false;
}

std::string BoxFor(const std::string& text) { return "Setup\nUnable to start installer.\nError \"" + text + "\".\n"; }

}  // namespace bootstraptest
