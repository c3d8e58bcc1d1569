// fuzz/archive_fuzz.cpp: pattern extraction over arbitrary archive bytes, on a scratch machine.
// Each input is one option byte and the bytes of an archive file; a second volume is the same
// bytes with the volume number raised by one, which the callback offers once. After the run
// nothing may be written outside C:\OUT, no file handle may be left open, and nothing may leave
// drive C's folder. With ARCHIVE_FUZZ_SEEDS=<folder> in the environment, start-up first writes
// a few well-formed archives there as a seed corpus.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/matching.h"
#include "pack/archive_writer.h"
#include "platform/posix/host.h"
#include "support/file.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch;  // host folder of the scratch prefix; drive C is its sub-folder "c"

// A folder in memory where the host has one: each run writes and removes a few files, and a
// disk's file system would bound the executions a second.
fs::path ScratchParent() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "archive_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

bool WriteDosFile(const char* path, const std::uint8_t* bytes, std::size_t size) {
  const support::FileHandle file = support::FileCreate(path, 0);
  if (file == support::NoFile) return false;
  bool ok = true;
  for (std::size_t at = 0; at < size && ok; at += 0x8000) {
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(0x8000, size - at));
    ok = support::FileWrite(file, bytes + at, count) == count;
  }
  return support::FileClose(file) != -1 && ok;
}

struct Volumes {
  int offered = 0;
};

bool Callback(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer, std::uint16_t,
              void* userData) {
  if (event != archive::ProgressEvent::NextVolume) return true;
  auto& volumes = *static_cast<Volumes*>(userData);
  if (block != nullptr || volumes.offered++ > 0) return false;  // no retried writes; one volume change
  std::strcpy(static_cast<char*>(buffer), "C:\\IN\\VOL2.ARV");
  return true;
}

void WriteSeeds(const char* folder) {
  std::vector<pack::Member> members = {pack::MakeMember("setup.exe", std::vector<std::uint8_t>(300, 'a')),
                                       pack::MakeMember("sub\\setup.inf", {'[', 'x', ']'}, pack::Storage::Stored),
                                       pack::MakeMember("empty", {})};
  members[0].cuts = {7};
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(pack::WriteArchive(members).volumes.at(0));
  pack::ArchiveOptions split;
  split.maxVolumeSize = 120;
  seeds.push_back(pack::WriteArchive(members, split).volumes.at(0));
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    for (const std::uint8_t options : std::initializer_list<std::uint8_t>{0x00, 0x01, 0x06}) {
      const fs::path path = fs::path(folder) / ("seed" + std::to_string(i) + "_" + std::to_string(options));
      std::FILE* out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) continue;
      std::fputc(options, out);
      std::fwrite(seeds[i].data(), 1, seeds[i].size(), out);
      std::fclose(out);
    }
  }
}

// Every entry under drive C must be the archive files, C:\OUT, or inside C:\OUT; the prefix
// itself must hold nothing but drive C's folder.
void CheckNothingOutside() {
  for (const auto& entry : fs::directory_iterator(Scratch)) {
    if (entry.path().filename() != "c") Fail("outside drive C", entry.path().string());
  }
  const fs::path drive = Scratch / "c";
  for (const auto& entry : fs::recursive_directory_iterator(drive)) {
    std::string relative = entry.path().lexically_relative(drive).generic_string();
    for (char& c : relative) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool allowed = relative == "in" || relative == "in/a.arv" || relative == "in/vol2.arv" || relative == "out" ||
                         relative.rfind("out/", 0) == 0;
    if (!allowed) Fail("written outside C:\\OUT", relative);
  }
}

void CheckNoHandleOpen() {
  for (support::FileHandle handle = 5; handle < 64; ++handle) {
    if (support::FileClose(handle) != -1) Fail("file handle left open", std::to_string(handle));
  }
}

// The scratch machine of one run. Each run sets it up and takes it down whole, so that a run
// frees what it allocates (libFuzzer looks for leaks, at length, after any run that does not).
void StartScratchMachine() {
  platform::ResetMachine();
  if (!platform::HostSetPrefix(Scratch.c_str())) Fail("prefix", Scratch.string());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (ScratchParent() / "archive_fuzz.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", pattern);
  Scratch = pattern;
  StartScratchMachine();
  if (const char* seeds = std::getenv("ARCHIVE_FUZZ_SEEDS")) WriteSeeds(seeds);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  StartScratchMachine();
  static const char* const Patterns[] = {"*.*", "SETUP*.*", "*", "?*.?X?"};
  const std::uint8_t options = data[0];
  const bool keepPaths = (options & 0x01) != 0;
  const char* pattern = Patterns[(options >> 1) & 0x03];
  const std::uint32_t offset = (options >> 3) & 0x0F;
  std::vector<std::uint8_t> bytes(data + 1, data + size);

  if (support::MakeDirectoryChain("C:\\IN") != 0 || support::MakeDirectoryChain("C:\\OUT") != 0) Fail("setup", "dirs");
  if (!WriteDosFile("C:\\IN\\A.ARV", bytes.data(), bytes.size())) Fail("setup", "archive");
  if (bytes.size() >= offset + 14) ++bytes[offset + 12];  // the next volume's number
  if (!WriteDosFile("C:\\IN\\VOL2.ARV", bytes.data(), bytes.size())) Fail("setup", "volume");

  (void)archive::IsArchiveEmpty("C:\\IN\\A.ARV", offset);
  Volumes volumes;
  (void)archive::ExtractMatching("C:\\IN\\A.ARV", offset, pattern, "C:\\OUT", keepPaths, Callback, &volumes);

  CheckNoHandleOpen();
  CheckNothingOutside();
  std::error_code ignored;
  fs::permissions(Scratch / "c", fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& entry : fs::recursive_directory_iterator(Scratch / "c" / "OUT", ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(Scratch / "c" / "OUT", ignored);
  platform::ResetMachine();
  return 0;
}
