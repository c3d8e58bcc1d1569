// archive/matching.cpp: pattern extraction and DOS 8.3 name matching.
#include "archive/matching.h"

#include <array>
#include <cstring>

#include "archive/extract.h"
#include "support/paths.h"

namespace archive {

namespace {

// Walks an archive block by block and extracts the members whose stored names fit a wildcard.
// ExtractMatching first probes with IsArchiveEmpty, which opens and closes its own handle, then
// opens the archive again and passes each name through NameMatches; a match goes to
// ExtractMatchedMember, which builds the target path. Names and patterns both go through
// SplitName, so PartMatches sees parts padded and lower-cased alike.
constexpr support::Status CreateFailed = 5;
constexpr std::size_t BaseWidth = 8;
constexpr std::size_t ExtensionWidth = 4;

// One side of a comparison: the padded, lower-cased base and extension of a file-name part.
struct PaddedName {
  std::array<char, BaseWidth + 1> base{};
  std::array<char, support::PathCapacity> extension{};
};

// A part longer than width keeps its full length; padding stops one short of capacity to leave
// room for the zero.
void PadAndLower(char* part, std::size_t width, std::size_t capacity) {
  std::size_t length = std::strlen(part);
  while (length < width && length + 1 < capacity) part[length++] = ' ';
  part[length] = '\0';
  for (char* p = part; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

PaddedName SplitName(const char* text) {
  PaddedName name;
  (void)support::CopyBaseName(name.base, text);
  (void)support::CopyExtension(name.extension, text);
  // The lone dot lets "*.*" match a name without an extension: ".   " meets ".*  ", the dots agree
  // and the star decides.
  if (name.extension[0] == '\0') std::strcpy(name.extension.data(), ".");
  PadAndLower(name.base.data(), BaseWidth, name.base.size());
  PadAndLower(name.extension.data(), ExtensionWidth, name.extension.size());
  return name;
}

}  // namespace

bool PartMatches(const char* namePart, const char* patternPart) {
  const std::size_t nameLength = std::strlen(namePart);
  const std::size_t patternLength = std::strlen(patternPart);
  const std::size_t shorter = nameLength < patternLength ? nameLength : patternLength;
  for (std::size_t i = 0; i < shorter; ++i) {
    if (patternPart[i] == '*') return true;
    if (namePart[i] != patternPart[i] && patternPart[i] != '?') return false;
  }
  // Unequal lengths mean one extension outgrew the padding: ".html" against ".htm" agrees over
  // four characters, then fails here as 5 against 4.
  return nameLength == patternLength;
}

bool NameMatches(const char* name, const char* pattern) {
  const PaddedName left = SplitName(name);
  const PaddedName right = SplitName(pattern);
  return PartMatches(left.base.data(), right.base.data()) && PartMatches(left.extension.data(), right.extension.data());
}

Status ExtractMatchedMember(ArchiveHandle& archive, const BlockHeader& record, const char* destination, bool keepPaths,
                            ProgressCallback callback, void* userData) {
  const char* stored = record.name.data();
  const char* joined = keepPaths ? stored : stored + support::NamePosition(stored);
  support::PathBuffer target{};
  // The length test must precede the strcpy below, which has no bound of its own; equality is
  // refused too, as the zero needs a place.
  if (!IsContainedName(joined, true) || std::strlen(destination) >= target.size()) {
    support::LastDosError = CreateFailed;
    return CreateFailed;
  }
  std::strcpy(target.data(), destination);
  if (support::JoinPath(target, joined) == nullptr) {
    support::LastDosError = CreateFailed;
    return CreateFailed;
  }
  return ExtractMember(archive, target.data(), false, callback, userData);
}

bool IsArchiveEmpty(const char* archivePath, std::uint32_t startOffset) {
  ArchiveHandle* archive = nullptr;
  // False on a failed open sends ExtractMatching on to its own OpenArchive, whose status then
  // reaches the caller.
  if (OpenArchive(archivePath, archive, true, startOffset) != 0) return false;
  BlockHeader record;
  const bool empty = FirstBlock(*archive, record) == ErrEndOfArchive;
  CloseArchive(archive);
  return empty;
}

Status ExtractMatching(const char* archivePath, std::uint32_t startOffset, const char* pattern, const char* destination,
                       bool keepPaths, ProgressCallback callback, void* userData) {
  if (IsArchiveEmpty(archivePath, startOffset)) return 0;
  ArchiveHandle* archive = nullptr;
  Status status = OpenArchive(archivePath, archive, true, startOffset);
  if (status != 0) return status;
  BlockHeader record;
  status = FirstBlock(*archive, record);
  while (status == 0) {
    if (NameMatches(record.name.data(), pattern)) {
      // The member's status is not looked at: the walk goes on.
      (void)ExtractMatchedMember(*archive, record, destination, keepPaths, callback, userData);
    }
    status = NextBlock(*archive, record, callback, userData);
  }
  // Running out of blocks is how a complete walk ends, so only other statuses count as failures.
  if (status == ErrEndOfArchive) status = 0;
  CloseArchive(archive);
  return status;
}

}  // namespace archive
