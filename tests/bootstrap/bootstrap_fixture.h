// tests/bootstrap/bootstrap_fixture.h: the bootstrap's test fixture over the real host layer (a
// fresh prefix as drive C, a pinned clock) with the Windows services reset, the program's
// resources and start-up steps in place; and helpers that build packages with the project's
// own archive writer and run the real SETUP program as a child process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pack/archive_writer.h"
#include "tests/common/host_fixture.h"

namespace bootstraptest {

using Bytes = std::vector<std::uint8_t>;
using Settings = std::vector<std::pair<std::string, std::string>>;

class BootstrapTest : public testhost::HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The host path of the installer's report (outside every drive), and its text.
  [[nodiscard]] std::string ReportPath() const { return Prefix("report.txt"); }
  [[nodiscard]] std::string Report() const { return ReadHostFile(ReportPath()); }
  void WriteBytes(const std::string& hostPath, const Bytes& bytes) const;
  // The names in a host folder, sorted ("" entries for none).
  [[nodiscard]] std::vector<std::string> Listing(const std::string& hostFolder) const;
  // Names in C:\WINDOWS that end in .TMP.
  [[nodiscard]] std::vector<std::string> TemporaryDirectories() const;
};

// A member of bytes given as text.
[[nodiscard]] pack::Member TextMember(const std::string& name, const std::string& text);
// An installer script: writes its command line, arguments, DOS directory and the names in its
// own directory to $REPORT, then runs `tail` (more shell).
[[nodiscard]] std::string InstallerScript(const std::string& tail = "");
// The standard set: SETUPMN.EXE (the script), SETUP.INF, SETUP.LST, BBRD1.BMP, BBRD2.BMP,
// CTL3DV2.DLL and README.TXT (which no pass extracts).
[[nodiscard]] std::vector<pack::Member> StandardMembers(const std::string& installer = InstallerScript());
[[nodiscard]] Bytes Archive(const std::vector<pack::Member>& members, const pack::ArchiveOptions& options = {});
// The real SETUP program's bytes.
[[nodiscard]] Bytes SetupProgram();
// The offset of the ConfigBlock in the SETUP program (and so in every package of it).
[[nodiscard]] std::uint32_t SetupBlockPosition();
// SETUP with the archives appended; blockPosition receives the block's offset.
[[nodiscard]] Bytes Package(const std::vector<Bytes>& archives, std::uint32_t* blockPosition = nullptr);

struct ChildRun {
  int exitCode;  // -1 when it did not exit normally
  std::string standardError;
  std::string standardOutput;
};
struct ChildOptions {
  std::string folder = "/";          // where it starts
  bool closedStandardError = false;  // stderr a pipe that nobody reads (standardError stays empty)
  int ignoredSignal = 0;             // a signal it starts with ignored, as nohup leaves SIGHUP
};
// Runs a host program with the SETUP16_ settings given (SETUP16_PREFIX defaults to `prefix`,
// no other SETUP16_ variable from outside), REPORT set to `report`, with every signal at its
// default but the one `options` ignores.
[[nodiscard]] ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& prefix, const std::string& report, const Settings& settings,
                                const ChildOptions& options = {});
// Waits (bounded) until a host file exists and holds `text`.
bool WaitForText(const std::string& hostPath, const std::string& text);

// The box that RunSequence shows for a code's text.
[[nodiscard]] std::string BoxFor(const std::string& text);

}  // namespace bootstraptest
