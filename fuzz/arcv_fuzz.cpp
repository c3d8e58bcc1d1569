// fuzz/arcv_fuzz.cpp: arcv's reading commands over arbitrary file bytes, run in-process through
// RunArcv: finding the first archive (a plain archive, a setup package, a search), the walk of
// every archive that follows it, and the member runs of test and extract. Each input is one
// option byte (command and flags) and the bytes of the file; a second volume is the same bytes
// with the volume number raised by one, given with --volume when the option byte asks.
// After each run: the exit status is one arcv documents, nothing was written outside the
// extraction folder, and no temporary file of extract is left in it. A walk that never ends is
// a libFuzzer timeout. With ARCV_FUZZ_SEEDS=<folder> in the environment, start-up first writes
// a few well-formed files there as a seed corpus.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/package.h"
#include "arcv/cli/session.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch;  // IN holds the file and its second volume; OUT is the extraction folder
int ReportFd = 2;  // stderr as it was at start-up: arcv's own output is sent nowhere after it

// A folder in memory where the host has one: each run writes and removes a few files, and a
// disk's file system would bound the executions a second.
fs::path ScratchParent() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

void Fail(const char* what, const std::string& detail) {
  dprintf(ReportFd, "arcv_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

void WriteHostFile(const fs::path& path, const std::uint8_t* bytes, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out) Fail("write", path.string());
}

void WriteSeed(const char* folder, const std::string& name, std::uint8_t options,
               const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> seed{options};
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  WriteHostFile(fs::path(folder) / name, seed.data(), seed.size());
}

void WriteSeeds(const char* folder) {
  std::vector<pack::Member> members = {pack::MakeMember("setup.exe", std::vector<std::uint8_t>(300, 'a')),
                                       pack::MakeMember("sub\\setup.inf", {'[', 'x', ']'}, pack::Storage::Stored),
                                       pack::MakeMember("empty", {})};
  members[0].cuts = {7};
  std::vector<std::uint8_t> plain = pack::WriteArchive(members).volumes.at(0);
  pack::ArchiveOptions split;
  split.maxVolumeSize = 120;
  std::vector<std::uint8_t> firstVolume = pack::WriteArchive(members, split).volumes.at(0);
  std::vector<std::uint8_t> two = plain;
  two.insert(two.end(), plain.begin(), plain.end());
  // A stub with its configuration block, so that the package path of the search is taken.
  std::vector<std::uint8_t> stub(64, 'M');
  for (const char c : std::string("S~S~")) stub.push_back(static_cast<std::uint8_t>(c));
  stub.resize(stub.size() + 16, 0);
  stub.resize(stub.size() + 128, 0xAA);
  std::vector<std::uint8_t> package;
  const std::vector<std::vector<std::uint8_t>> archives{plain, plain};
  if (pack::BuildPackage(stub, archives, package) != pack::PackageStatus::Ok) Fail("seed", "package");
  // A header size of 0, alone and behind a sound archive: the walk must end.
  const std::vector<std::uint8_t> zeroHeader{'A', 'R', 'C', 'V', 0, 2};
  std::vector<std::uint8_t> soundThenZero = plain;
  soundThenZero.insert(soundThenZero.end(), zeroHeader.begin(), zeroHeader.end());
  std::vector<std::uint8_t> searched(37, 'x');
  searched.insert(searched.end(), plain.begin(), plain.end());
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files{
      {"plain", plain},     {"volume", firstVolume},       {"two", two},          {"package", package},
      {"zero", zeroHeader}, {"sound_zero", soundThenZero}, {"searched", searched}};
  for (const auto& [name, bytes] : files) {
    for (const int options : {0x00, 0x02, 0x05, 0x45}) {
      WriteSeed(folder, name + "_" + std::to_string(options), static_cast<std::uint8_t>(options), bytes);
    }
  }
}

// extract's temporary name ~ARVnnnn.TMP, a file; a member may bear such a name itself (its
// folder too), and the name mapping cuts a longer one to it, so a name whose first eight
// characters the input's bytes spell (in any case) is no left-over.
bool IsLeftOverTemporary(const fs::directory_entry& entry, const std::vector<std::uint8_t>& input) {
  const std::string name = entry.path().filename().string();
  if (name.size() != 12 || name.rfind("~ARV", 0) != 0 || name.compare(8, 4, ".TMP") != 0) return false;
  for (std::size_t i = 4; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  std::error_code error;
  if (!entry.is_regular_file(error)) return false;
  auto blind = [](std::uint8_t a, char b) { return std::toupper(a) == std::toupper(static_cast<unsigned char>(b)); };
  return std::search(input.begin(), input.end(), name.begin(), name.begin() + 8, blind) == input.end();
}

// Everything under the scratch folder must be the two input files, OUT, or inside OUT, and no
// temporary file of extract may be left in OUT.
void CheckOutputs(const std::vector<std::uint8_t>& input) {
  for (const auto& entry : fs::recursive_directory_iterator(Scratch)) {
    const std::string relative = entry.path().lexically_relative(Scratch).generic_string();
    const bool known = relative == "in" || relative == "in/A.ARV" || relative == "in/VOL2.ARV";
    const bool output = relative == "out" || relative.rfind("out/", 0) == 0;
    if (!known && !output) Fail("written outside the extraction folder", relative);
    if (output && IsLeftOverTemporary(entry, input)) {
      Fail("temporary file left behind", relative);
    }
  }
}

bool DocumentedExit(int status) { return (status >= 0 && status <= 5) || status == 130; }

// libFuzzer reads its flags after this call: arcv's own stdout and stderr lines go nowhere,
// libFuzzer's and the sanitizers' reports still reach the terminal.
std::vector<char*> FlagsWithQuietOutput(int* argc, char*** argv) {
  std::vector<char*> flags(*argv, *argv + *argc);
  static char quiet[] = "-close_fd_mask=3";
  flags.push_back(quiet);
  flags.push_back(nullptr);
  return flags;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string pattern = (ScratchParent() / "arcv_fuzz.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", pattern);
  Scratch = pattern;
  fs::create_directories(Scratch / "in");
  ReportFd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (ReportFd < 0) ReportFd = 2;
  if (const char* seeds = std::getenv("ARCV_FUZZ_SEEDS")) WriteSeeds(seeds);
  static std::vector<char*> flags = FlagsWithQuietOutput(argc, argv);
  *argc = static_cast<int>(flags.size() - 1);
  *argv = flags.data();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const Commands[] = {"list", "list", "test", "info", "extract", "extract", "test", "info"};
  static const char* const Patterns[] = {nullptr, "*.*", "SETUP*.*", "*"};
  const std::uint8_t options = data[0];
  const unsigned command = options & 0x07;
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  std::vector<std::uint8_t> secondVolume = bytes;
  const fs::path archive = Scratch / "in" / "A.ARV";
  const fs::path volume = Scratch / "in" / "VOL2.ARV";
  const fs::path out = Scratch / "out";
  WriteHostFile(archive, bytes.data(), bytes.size());
  if (secondVolume.size() >= 14) ++secondVolume[12];  // the volume number of an archive at the start
  WriteHostFile(volume, secondVolume.data(), secondVolume.size());

  std::vector<std::string> words{Commands[command], "-q", "--progress=never"};
  if (command == 1 || command >= 6) words.emplace_back("--json");
  if (command == 4 || command == 5) {
    words.insert(words.end(), {"-o", "-d", out.string()});
    if (command == 5) words.emplace_back("--exact");
    if ((options & 0x08) != 0) words.emplace_back("-j");
    if ((options & 0x80) != 0 && command == 4) words.emplace_back("-L");  // --exact refuses -L
  }
  if ((options & 0x40) != 0) words.insert(words.end(), {"--volume", volume.string()});
  words.push_back(archive.string());
  const char* pattern = Patterns[(options >> 4) & 0x03];
  if (pattern != nullptr && std::strcmp(Commands[command], "info") != 0) words.emplace_back(pattern);
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());

  const int status = arcv::RunArcv(static_cast<int>(argv.size()), argv.data());
  if (!DocumentedExit(status)) Fail("undocumented exit status", std::to_string(status));
  CheckOutputs(bytes);
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(out, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(out, ignored);
  return 0;
}
