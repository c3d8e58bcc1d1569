// tests/arcv/arcv_test_support.cpp: helpers shared by the arcv tests.
#include "tests/arcv/arcv_test_support.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace arcvtest {
namespace {

namespace fs = std::filesystem;

// Closes the quotes, adds an escaped quote and opens them again, since nothing can be escaped
// inside single quotes: it's becomes 'it'\''s'. An empty word becomes '' and so still counts as an
// argument.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

}  // namespace

ArcvRun RunArcv(const std::string& folder, const std::vector<std::string>& args, const RunLimits& limits) {
  return RunProgram(ARCV_BINARY, folder, args, limits);
}

// The empty braces give the default limits: 120 seconds and no ulimit.
ArcvRun RunArcv(const std::string& folder, const std::vector<std::string>& args, const RunStart& start) {
  return RunProgram(ARCV_BINARY, folder, args, {}, start);
}

ArcvRun RunShell(const std::string& folder, const std::string& line, const std::vector<std::string>& environment) {
  const std::string errPath = folder + "/../arcv-stderr.txt";
  // Built by appending, as GCC 12 at -O3 takes a literal plus a temporary for an overlapping copy.
  std::string command = "cd ";
  command += Quote(folder);
  // Stands before timeout in the same command, so it is exported to bash and the line can use
  // $ARCV.
  command += " && ARCV=";
  command += Quote(ARCV_BINARY);
  for (const std::string& setting : environment) {  // NAME=value: the value quoted
    const std::size_t equals = setting.find('=');
    command += ' ';
    // The name and '=' stay unquoted, as the shell sees an assignment only then: A=b c becomes
    // A='b c'. Each setting must contain an '='.
    command += setting.substr(0, equals + 1);
    command += Quote(setting.substr(equals + 1));
  }
  std::string script = line;
  // For a line such as "$ARCV list a.arv | head -1" this gives arcv's status, not head's.
  // PIPESTATUS exists only in bash, hence bash -c; Quote keeps the outer shell from expanding it
  // first.
  script += "; exit ${PIPESTATUS[0]}";
  command += " timeout -s KILL 60 bash -c ";
  command += Quote(script);
  command += " 2>";
  command += Quote(errPath);
  const int status = std::system(command.c_str());
  ArcvRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadText(errPath);
  return run;
}

// Builds one shell line whose steps are joined by &&, so when the cd or a ulimit fails the program
// is not started and that step's status is returned.
ArcvRun RunProgram(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
                   const RunLimits& limits, const RunStart& start) {
  // Both files lie beside the folder, so listings of it don't show them. Their names are fixed:
  // runs with the same parent folder must follow one another. The shell opens them after its cd
  // but ReadText from this process's directory, so the folder must be absolute.
  std::string outPath = folder + "/../arcv-stdout.txt";
  std::string errPath = folder + "/../arcv-stderr.txt";
  // A run that never ends is killed, and one that writes without end is cut off, so a fault of
  // that kind fails its test with arcv's exit status instead of hanging the suite.
  std::string command = "cd " + Quote(folder) + " && ";
  if (limits.outputKiB != 0) {
    command += "ulimit -f ";
    // A POSIX sh counts this limit in blocks of 512 bytes: 100 KiB become 200 blocks.
    command += std::to_string(limits.outputKiB * 2);
    command += " && ";
  }
  if (limits.stackKiB != 0) {
    command += "ulimit -s ";
    command += std::to_string(limits.stackKiB);
    command += " && ";
  }
  if (limits.memoryKiB != 0) {
    command += "ulimit -v ";
    command += std::to_string(limits.memoryKiB);
    command += " && ";
  }
  command += "exec ";
  // As arguments of env, settings can be quoted whole, unlike the assignments in RunShell.
  if (!start.environment.empty()) {
    command += "env";
    for (const std::string& setting : start.environment) {
      command += ' ';
      command += Quote(setting);
    }
    command += ' ';
  }
  command += "timeout -s KILL ";
  command += std::to_string(limits.seconds);
  command += ' ';
  command += Quote(program);
  for (const std::string& arg : args) {
    command += ' ';
    command += Quote(arg);
  }
  command += " <";
  command += start.input.empty() ? std::string("/dev/null") : Quote(start.input);
  command += " >";
  command += Quote(outPath);
  command += " 2>";
  command += Quote(errPath);
  int status = std::system(command.c_str());
  ArcvRun run;
  // -1 means that the process system() waited for was ended by a signal.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

// No shell or timeout stands between, so the pid is arcv's own and a test's signal reaches it
// directly. Nothing bounds the run until WaitArcv, which also reaps it.
BackgroundRun StartArcv(const std::string& folder, const std::vector<std::string>& args) {
  BackgroundRun run;
  run.pid = fork();
  if (run.pid == 0) {
    // The child must leave by execv or _exit; returning would run the rest of the test twice.
    // _exit also skips the exit handlers and stream buffers copied from the parent.
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    std::string program = ARCV_BINARY;
    argv.push_back(program.data());
    // execv wants pointers to non-const characters; the copies must not change once their pointers
    // are taken.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return run;
}

int WaitArcv(BackgroundRun& run, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  int status = 0;
  // WNOHANG returns 0 while the child still runs, so the deadline is checked only then.
  while (waitpid(run.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(run.pid, SIGKILL);
      // Waits for the killed child, so that no zombie remains.
      waitpid(run.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An arcv ended by a signal gives -1 too; one that catches it and exits with 130 gives 130.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A missing file reads as "", just like an empty one; Exists tells them apart.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) {
  std::error_code error;
  // Does not follow links, so a dangling one counts as existing.
  return fs::exists(fs::symlink_status(path, error));
}

std::map<std::string, std::string> TreeOf(const std::string& folder) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Folders are left out, so an empty one shows up only in EntriesBelow.
    if (it->is_regular_file()) tree[fs::relative(it->path(), folder).string()] = ReadText(it->path().string());
  }
  return tree;
}

std::vector<std::string> EntriesBelow(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(fs::relative(it->path(), folder).string());
  }
  // Directory iteration has no set order; callers compare with sorted lists.
  std::sort(entries.begin(), entries.end());
  return entries;
}

pack::Member MakeMember(const std::string& name, const std::string& content, pack::Storage storage) {
  pack::Member member;
  member.name = name;
  member.data.assign(content.begin(), content.end());
  member.storage = storage;
  // A fixed time keeps fixtures independent of the clock. DOS times count in steps of two seconds,
  // so the seconds are even.
  member.timeStamp = pack::PackDosDateTime(1995, 8, 15, 14, 30, 44);
  return member;
}

std::vector<std::uint8_t> ArchiveOf(const std::vector<pack::Member>& members,
                                    std::function<void(pack::BlockImage&, const pack::BlockPlace&)> edit) {
  pack::ArchiveOptions options;
  options.editBlock = std::move(edit);
  pack::WrittenArchive written = pack::WriteArchive(members, options);
  EXPECT_EQ(written.error, "");
  EXPECT_EQ(written.volumes.size(), 1u);
  // EXPECT_EQ lets the test go on after a failure, so the list may be empty here.
  return written.volumes.empty() ? std::vector<std::uint8_t>{} : written.volumes[0];
}

void ArcvTest::SetUp() {
  testhost::HostTest::SetUp();
  fs::create_directories(Work());
  // A reproducible build exports SOURCE_DATE_EPOCH; the runs of arcv set it only where a test
  // asks for it, so that member times are the files' own.
  unsetenv("SOURCE_DATE_EPOCH");
}

}  // namespace arcvtest
