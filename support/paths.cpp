// support/paths.cpp: the string side of the path utilities: join, split, wildcard test and hex
// digits. Pure functions over caller buffers; none of them touches the disk or LastDosError.
#include "support/paths.h"

#include <cstring>

namespace support {
namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Copies `length` bytes of `source` to dest and terminates; nullptr when they do not fit.
// Source and dest may overlap.
char* CopyExact(std::span<char> dest, const char* source, std::size_t length) {
  if (dest.size() < length + 1) return nullptr;
  std::memmove(dest.data(), source, length);
  dest[length] = '\0';
  return dest.data();
}

// Copies at most `limit` bytes (and no more than dest holds) and terminates.
char* CopyCut(std::span<char> dest, const char* source, std::size_t length, std::size_t limit) {
  if (dest.empty()) return nullptr;
  if (length > limit) length = limit;
  if (length > dest.size() - 1) length = dest.size() - 1;
  std::memmove(dest.data(), source, length);
  dest[length] = '\0';
  return dest.data();
}

}  // namespace

char* JoinPath(std::span<char> directory, const char* name) {
  if (name[0] == '\\') ++name;
  const std::size_t used = strnlen(directory.data(), directory.size());
  if (used == directory.size()) return nullptr;  // not even terminated within its span
  const bool addSeparator = used > 0 && directory[used - 1] != '\\';
  const std::size_t nameLength = std::strlen(name);
  const std::size_t total = used + (addSeparator ? 1 : 0) + nameLength;
  if (total + 1 > directory.size()) return nullptr;
  std::size_t at = used;
  if (addSeparator) directory[at++] = '\\';
  std::memcpy(directory.data() + at, name, nameLength + 1);
  return directory.data();
}

char* RemoveTrailingBackslash(char* path) {
  const std::size_t length = std::strlen(path);
  if (length <= 1 || path[length - 1] != '\\') return path;
  if (length == 3 && path[1] == ':') return path;
  path[length - 1] = '\0';
  return path;
}

std::size_t NamePosition(const char* path) {
  if (const char* backslash = std::strrchr(path, '\\')) return static_cast<std::size_t>(backslash - path) + 1;
  if (const char* colon = std::strrchr(path, ':')) return static_cast<std::size_t>(colon - path) + 1;
  return 0;
}

std::size_t ExtensionPosition(const char* path) {
  const std::size_t name = NamePosition(path);
  if (const char* dot = std::strchr(path + name, '.')) return static_cast<std::size_t>(dot - path);
  return std::strlen(path);
}

char* CopyNamePart(std::span<char> dest, const char* path) {
  const char* name = path + NamePosition(path);
  return CopyExact(dest, name, std::strlen(name));
}

char* CopyExtension(std::span<char> dest, const char* path) {
  const char* extension = path + ExtensionPosition(path);
  return CopyExact(dest, extension, std::strlen(extension));
}

char* CopyDirectoryPart(std::span<char> dest, const char* path) {
  return CopyCut(dest, path, NamePosition(path), DirectoryPartLimit);
}

char* CopyBaseName(std::span<char> dest, const char* path) {
  const std::size_t name = NamePosition(path);
  return CopyCut(dest, path + name, ExtensionPosition(path) - name, BaseNameLimit);
}

bool HasWildcard(const char* path) { return std::strpbrk(path + NamePosition(path), "*?") != nullptr; }

char* FormatHexWord(std::span<char> dest, std::uint16_t value) {
  if (dest.size() < 5) return nullptr;
  for (int digit = 0; digit < 4; ++digit) {
    dest[static_cast<std::size_t>(digit)] = HexDigits[(value >> (12 - 4 * digit)) & 0xF];
  }
  dest[4] = '\0';
  return dest.data();
}

char* FormatHexLong(std::span<char> dest, std::uint32_t value) {
  if (dest.size() < 9) return nullptr;
  (void)FormatHexWord(dest, static_cast<std::uint16_t>(value >> 16));
  (void)FormatHexWord(dest.subspan(4), static_cast<std::uint16_t>(value));
  return dest.data();
}

}  // namespace support
