// arcv/reading/locate: finding the first archive in a host file, and the stub of pack.
#include "arcv/reading/locate.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The stub's path from arcv's own folder, as the build puts both (cmake/Layout.cmake).
#ifndef SETUP16_STUB_FROM_ARCV
#define SETUP16_STUB_FROM_ARCV "../libexec/setup16/SETUP"
#endif

namespace arcv {
namespace {

constexpr std::size_t ConfigBlockSize = 148;
constexpr std::size_t ReservedAt = 20;
constexpr std::size_t ScanChunk = 1 << 16;

struct HostFile {
  std::FILE* file = nullptr;
  std::uint64_t size = 0;
};

bool OpenHost(const std::string& path, HostFile& host) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  host.file = std::fopen(path.c_str(), "rb");
  if (host.file == nullptr) return false;
  std::fseek(host.file, 0, SEEK_END);
  host.size = static_cast<std::uint64_t>(std::ftell(host.file));
  return true;
}

void CloseHost(HostFile& host) {
  if (host.file != nullptr) std::fclose(host.file);
  host.file = nullptr;
}

bool ReadAt(HostFile& host, std::uint64_t offset, void* buffer, std::size_t count) {
  if (offset + count > host.size) return false;
  if (std::fseek(host.file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, count, host.file) == count;
}

std::uint32_t Load32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool SoundAt(HostFile& host, std::uint64_t offset) {
  unsigned char header[14];
  if (!ReadAt(host, offset, header, sizeof header)) return false;
  if (std::memcmp(header, "ARCV", 4) != 0) return false;
  if ((header[4] | header[5] << 8) != 0x0200) return false;
  if (Load32(header + 8) == 0xFFFFFFFFu) return false;
  const auto headerSize = static_cast<unsigned>(header[6] | header[7] << 8);
  if (headerSize < sizeof header) return false;
  std::uint64_t first = offset + headerSize;
  if (first == host.size) return true;
  char magic[4];
  if (!ReadAt(host, first, magic, sizeof magic)) return false;
  return std::memcmp(magic, "BLCK", 4) == 0 || std::memcmp(magic, "ARCV", 4) == 0;
}

// The offsets at which `marker` (4 bytes) stands, from `from` on, at most `limit` of them;
// scanned in chunks that overlap by 3 bytes.
std::vector<std::uint64_t> FindMarkers(HostFile& host, const char* marker, std::size_t limit, std::uint64_t from = 0) {
  std::vector<std::uint64_t> found;
  std::vector<char> chunk(ScanChunk + 3);
  for (std::uint64_t base = from; base < host.size && found.size() < limit; base += ScanChunk) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(ScanChunk + 3, host.size - base));
    if (!ReadAt(host, base, chunk.data(), want)) break;
    // A marker counts where it starts within the chunk: the 3 bytes past it begin the next one.
    const char* const begin = chunk.data();
    for (const char* at = begin; found.size() < limit;) {
      const std::size_t left = want - static_cast<std::size_t>(at - begin);
      const void* hit = left < 4 ? nullptr : memmem(at, left, marker, 4);
      if (hit == nullptr) break;
      const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
      if (offset >= ScanChunk) break;
      found.push_back(base + offset);
      at = static_cast<const char*>(hit) + 1;
    }
  }
  return found;
}

std::optional<ConfigFields> ReadConfigBlock(HostFile& host) {
  std::optional<ConfigFields> result;
  for (std::uint64_t at : FindMarkers(host, "S~S~", 64)) {
    unsigned char block[ConfigBlockSize];
    if (!ReadAt(host, at, block, sizeof block) || Load32(block + 4) != at) continue;
    if (result) return std::nullopt;  // two blocks that both claim their place: not ours to pick
    ConfigFields fields;
    fields.at = static_cast<std::uint32_t>(at);
    fields.blockPosition = Load32(block + 4);
    fields.archiveOffset = Load32(block + 8);
    fields.secondArchiveOffset = Load32(block + 12);
    fields.fileSize = Load32(block + 16);
    fields.reservedIntact = true;
    for (std::size_t i = ReservedAt; i < ConfigBlockSize; ++i) fields.reservedIntact &= block[i] == 0xAA;
    result = fields;
  }
  return result;
}

// SETUPMN.ARV in the package's folder, found case-blind as the emulated machine finds names.
std::string ExternalArchiveBeside(const std::string& packagePath) {
  std::size_t slash = packagePath.rfind('/');
  std::string folder = slash == std::string::npos ? "." : packagePath.substr(0, slash + 1);
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(directory)) {
    if (strcasecmp(entry->d_name, "SETUPMN.ARV") == 0) {
      found = (slash == std::string::npos ? std::string() : folder) + entry->d_name;
      break;
    }
  }
  closedir(directory);
  return found;
}

FirstArchive Missing(const std::string& path, int error) {
  FirstArchive result;
  result.file = path;
  result.code = error == ENOENT || error == ENOTDIR ? 2 : 5;
  result.error = error == EISDIR   ? "a folder, not an archive"
                 : error == EINVAL ? "not a regular file (save what it holds to a file first)"
                 : error == ENOENT ? "File not found"
                                   : std::strerror(error);
  return result;
}

}  // namespace

std::string DefaultStub() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "SETUP";
  self[length] = '\0';
  const std::filesystem::path folder = std::filesystem::path(self).parent_path();
  const std::filesystem::path installed = (folder / SETUP16_STUB_FROM_ARCV).lexically_normal();
  const std::filesystem::path beside = folder / "SETUP";
  std::error_code error;
  if (!std::filesystem::exists(installed, error) && std::filesystem::is_regular_file(beside, error)) {
    return beside.string();
  }
  return installed.string();
}

std::optional<ConfigFields> FindConfigBlock(const std::string& hostPath) {
  HostFile host;
  if (!OpenHost(hostPath, host)) return std::nullopt;
  std::optional<ConfigFields> fields = ReadConfigBlock(host);
  CloseHost(host);
  return fields;
}

bool IsSoundArchiveAt(const std::string& hostPath, std::uint32_t offset) {
  HostFile host;
  if (!OpenHost(hostPath, host)) return false;
  bool sound = SoundAt(host, offset);
  CloseHost(host);
  return sound;
}

FirstArchive FindFirstArchive(const std::string& hostPath, std::optional<std::uint32_t> offset) {
  HostFile host;
  if (!OpenHost(hostPath, host)) return Missing(hostPath, errno);
  FirstArchive result;
  result.file = hostPath;
  result.found = true;
  char start[4] = {};
  const bool archiveFirst = ReadAt(host, 0, start, sizeof start) && std::memcmp(start, "ARCV", 4) == 0;
  // A file that starts with an archive has no program in front of it, so no configuration
  // block to look for (the scan would read the whole archive for nothing).
  if (!archiveFirst) result.package = ReadConfigBlock(host);
  if (offset) {
    result.offset = *offset;
    result.how = FoundBy::Offset;
  } else if (archiveFirst) {
    result.how = FoundBy::Start;
  } else if (result.package && result.package->archiveOffset != 0 && SoundAt(host, result.package->archiveOffset)) {
    result.offset = result.package->archiveOffset;
    result.how = FoundBy::Package;
  } else if (result.package && result.package->archiveOffset == 0) {
    result.file = ExternalArchiveBeside(hostPath);
    result.how = FoundBy::ExternalArchive;
    if (result.file.empty()) {
      result.found = false;
      result.file = hostPath;
      result.code = 2;
      result.error = "setup package without an archive of its own, and no SETUPMN.ARV beside it";
    }
  } else {
    result.found = false;
    for (std::uint64_t from = 0; !result.found && from < host.size && from <= 0xFFFFFFFFu;) {
      std::vector<std::uint64_t> candidates = FindMarkers(host, "ARCV", 256, from);
      if (candidates.empty()) break;
      for (std::uint64_t at : candidates) {
        if (at > 0xFFFFFFFFu || !SoundAt(host, at)) continue;
        result.found = true;
        result.offset = static_cast<std::uint32_t>(at);
        result.how = FoundBy::Search;
        break;
      }
      from = candidates.back() + 1;
    }
    if (!result.found) {
      result.code = 900;
      result.error = "no archive found in the file";
    }
  }
  CloseHost(host);
  return result;
}

}  // namespace arcv
