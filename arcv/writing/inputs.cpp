// arcv/writing/inputs: gathering, naming and reading the input files of create and pack, and writing
// the volumes.
#include "arcv/writing/inputs.h"
#include "arcv/shared/volume_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "archive/matching.h"
#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MaxStoredName = 255;
constexpr std::size_t MaxVolumes = 99;

// The parts of a relative path given on the command line, without "." and empty parts;
// false when ".." or an absolute path would put the file outside DIR.
bool RelativeParts(const std::string& path, std::vector<std::string>& parts) {
  if (!path.empty() && path[0] == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    parts.push_back(part);
  }
  return true;
}

// A file as the file system knows it, whatever the path that names it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

bool SameFile(const FileIdentity& identity, const struct stat& status) {
  return identity.device == status.st_dev && identity.inode == status.st_ino;
}

constexpr std::size_t NamePiece = std::size_t{64} << 10;
constexpr std::uint32_t NoEntry = ~std::uint32_t{0};

std::string_view NamesOf(const InputList& inputs, const InputList::Entry& entry) {
  const std::string& piece = inputs.pieces[entry.names >> 16];
  return std::string_view(piece).substr(entry.names & 0xFFFF, std::size_t{entry.hostLength} + entry.storedLength);
}

std::string_view StoredPartOf(const InputList& inputs, const InputList::Entry& entry) {
  return NamesOf(inputs, entry).substr(entry.hostLength);
}

std::uint64_t NameHash(std::string_view prefix, std::string_view part) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::string_view text : {prefix, part}) {
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return hash;
}

// The stored names taken so far, as an open-addressed table of entry numbers (a tenth of what
// a map of names takes).
struct TakenNames {
  std::vector<std::uint32_t> slots;
  std::size_t used = 0;
};

// The entry whose stored name is `prefix` + `part`, or the slot where it would go.
std::size_t FindSlot(const InputList& inputs, const TakenNames& taken, std::string_view prefix, std::string_view part) {
  const std::size_t mask = taken.slots.size() - 1;
  for (auto slot = static_cast<std::size_t>(NameHash(prefix, part) & mask);; slot = (slot + 1) & mask) {
    const std::uint32_t index = taken.slots[slot];
    if (index == NoEntry) return slot;
    const InputList::Entry& entry = inputs.entries[index];
    const std::string& entryPrefix = inputs.folders[entry.folder].storedPrefix;
    if (entryPrefix == prefix && StoredPartOf(inputs, entry) == part) return slot;
  }
}

void Grow(const InputList& inputs, TakenNames& taken) {
  std::vector<std::uint32_t> old = std::move(taken.slots);
  taken.slots.assign(old.empty() ? 1024 : old.size() * 2, NoEntry);
  for (std::uint32_t index : old) {
    if (index == NoEntry) continue;
    const InputList::Entry& entry = inputs.entries[index];
    taken.slots[FindSlot(inputs, taken, inputs.folders[entry.folder].storedPrefix, StoredPartOf(inputs, entry))] =
        index;
  }
}

struct Naming {
  Session& session;
  InputList& inputs;
  TimeRule times;
  TakenNames taken;
  std::vector<FileIdentity> outputs;  // existing files that this run replaces
  bool ok = true;
  bool unreadable = false;  // a file was refused for its size or status
};

// Adds the file's entry, its names split where its folder's end: the folder is the last one
// when it has the same prefixes.
InputList::Entry& AddEntry(Naming& naming, const std::string& hostPath, const std::string& hostName,
                           const std::string& stored) {
  InputList& inputs = naming.inputs;
  const std::size_t hostSplit = hostPath.ends_with(hostName) ? hostPath.size() - hostName.size() : hostPath.size();
  const std::size_t storedSplit = stored.rfind('\\') == std::string::npos ? 0 : stored.rfind('\\') + 1;
  const std::string_view hostPrefix = std::string_view(hostPath).substr(0, hostSplit);
  const std::string_view storedPrefix = std::string_view(stored).substr(0, storedSplit);
  if (inputs.folders.empty() || inputs.folders.back().hostPrefix != hostPrefix ||
      inputs.folders.back().storedPrefix != storedPrefix) {
    inputs.folders.push_back({std::string(hostPrefix), std::string(storedPrefix)});
  }
  const std::string_view hostPart = std::string_view(hostPath).substr(hostSplit);
  const std::string_view storedPart = std::string_view(stored).substr(storedSplit);
  if (inputs.pieces.empty() || inputs.pieces.back().size() + hostPart.size() + storedPart.size() > NamePiece) {
    inputs.pieces.emplace_back().reserve(NamePiece);
  }
  std::string& piece = inputs.pieces.back();
  InputList::Entry entry;
  entry.folder = static_cast<std::uint32_t>(inputs.folders.size() - 1);
  entry.names = static_cast<std::uint32_t>((inputs.pieces.size() - 1) << 16 | piece.size());
  entry.hostLength = static_cast<std::uint8_t>(hostPart.size());
  entry.storedLength = static_cast<std::uint8_t>(storedPart.size());
  piece.append(hostPart);
  piece.append(storedPart);
  return inputs.entries.emplace_back(entry);
}

// The files this run writes that exist already (an earlier archive and its volumes, or the
// package): they are never read in as members of the new one.
std::vector<FileIdentity> ExistingOutputs(const Options& options) {
  std::vector<FileIdentity> outputs;
  if (WritesStandardOutput(options)) return outputs;
  const auto add = [&outputs](const std::string& path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) == 0) outputs.push_back({status.st_dev, status.st_ino});
  };
  if (options.command == Command::Create) {
    for (std::size_t number = 1; number <= MaxVolumes; ++number) add(VolumeFileName(options.archive, number));
  } else {
    add(options.output.empty() ? "SETUP.EXE" : options.output);
  }
  return outputs;
}

void Refuse(Naming& naming, const std::string& hostPath, const std::string& why) {
  ReportError(naming.session.console, hostPath, {}, why, 7);
  naming.ok = false;
}

// The stored name of a file from its relative parts; reports and answers "" when it has none.
std::string StoredName(Naming& naming, const std::string& hostPath, const std::vector<std::string>& parts) {
  std::string stored;
  std::size_t first = naming.session.options.keepPaths ? 0 : parts.size() - 1;
  for (std::size_t i = first; i < parts.size(); ++i) {
    std::string bytes;
    if (!Utf8ToCp1252(parts[i], bytes)) {
      Refuse(naming, hostPath, "'" + parts[i] + "' has characters that DOS names cannot hold");
      return {};
    }
    bytes = LowerCp1252(bytes);
    if (!IsDosName(bytes)) {
      const char* why = IsDeviceName(bytes) ? "' names a DOS device" : "' is not a valid DOS 8.3 name";
      Refuse(naming, hostPath, "'" + parts[i] + why);
      return {};
    }
    if (!stored.empty()) stored += '\\';
    stored += bytes;
  }
  if (stored.size() > MaxStoredName) {
    Refuse(naming, hostPath, "the stored name would be longer than 255 characters");
    return {};
  }
  TakenNames& taken = naming.taken;
  if ((taken.used + 1) * 2 > taken.slots.size()) Grow(naming.inputs, taken);
  const std::size_t split = stored.rfind('\\') == std::string::npos ? 0 : stored.rfind('\\') + 1;
  const std::size_t slot =
      FindSlot(naming.inputs, taken, std::string_view(stored).substr(0, split), std::string_view(stored).substr(split));
  if (taken.slots[slot] != NoEntry) {
    Refuse(naming, hostPath,
           "same stored name '" + Cp1252ToUtf8(stored) + "' as " + InputHostPath(naming.inputs, taken.slots[slot]) +
               (naming.session.options.keepPaths ? "" : " (--paths keeps folders apart)"));
    return {};
  }
  // The name is taken from here on, also when the file is then refused for its size.
  AddEntry(naming, hostPath, parts.back(), stored);
  taken.slots[slot] = static_cast<std::uint32_t>(naming.inputs.entries.size() - 1);
  taken.used += 1;
  return stored;
}

// True when an --exclude pattern matches the host name (a file's or a folder's own name), by
// the rules PATTERN follows for members.
bool Excluded(const Options& options, const std::string& hostName) {
  if (options.excludes.empty() || hostName.empty() || hostName == "." || hostName == "..") return false;
  std::string bytes;
  if (!Utf8ToCp1252(hostName, bytes)) bytes = hostName;
  for (const std::string& pattern : options.excludes) {
    std::string patternBytes;
    if (!Utf8ToCp1252(pattern, patternBytes)) patternBytes = pattern;
    if (archive::NameMatches(bytes.c_str(), patternBytes.c_str())) return true;
  }
  return false;
}

// Reads a -T list whole: from its file, or from standard input for "-".
bool ReadFileList(const std::string& list, std::string& text, int& errorCode) {
  const int descriptor = list == "-" ? STDIN_FILENO : open(list.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    errorCode = errno;
    return false;
  }
  char chunk[65536];
  errorCode = 0;
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR && !Interrupted()) continue;
    if (got <= 0) {
      if (got < 0) errorCode = errno;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (descriptor != STDIN_FILENO) close(descriptor);
  return errorCode == 0;
}

// `named`: the FILE was given itself, not found in a folder given.
void AddFile(Naming& naming, const std::string& hostPath, const std::vector<std::string>& parts, bool named) {
  struct stat status = {};
  const bool found = stat(hostPath.c_str(), &status) == 0;
  for (const FileIdentity& output : naming.outputs) {
    if (!found || !SameFile(output, status)) continue;
    // Read in, it would be lost when the new archive replaces it. A FILE given by name that is
    // skipped is said; the earlier output met in a folder given is simply left out.
    if (named) {
      ReportWarning(naming.session.console, hostPath, {}, "the output itself; not added to itself");
      NoteExit(naming.session.tally, ExitCode::Warnings);
    }
    return;
  }
  std::string stored = StoredName(naming, hostPath, parts);
  if (stored.empty()) return;
  if (!found) {
    ReportError(naming.session.console, hostPath, {}, std::strerror(errno), 5);
    naming.ok = false;
    naming.unreadable = true;
    return;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > MaxMemberSize) {
    ReportError(naming.session.console, hostPath, {},
                "too large for an archive: " + std::to_string(size) + " bytes, at most " +
                    std::to_string(MaxMemberSize) + " bytes in one member",
                5);
    naming.ok = false;
    naming.unreadable = true;
    return;
  }
  InputList::Entry& entry = naming.inputs.entries.back();
  entry.size = static_cast<std::uint32_t>(size);
  entry.timeStamp = MemberTime(naming.times, status.st_mtime);
  // From the permission bits, not from who runs arcv: the same files give the same archive to
  // every user (root may write anything).
  if ((status.st_mode & S_IWUSR) == 0) entry.attributes |= 0x01;
}

void AddFolder(Naming& naming, const fs::path& folder, const std::vector<std::string>& parts) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) return Refuse(naming, folder.string(), error.message());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    if (Excluded(naming.session.options, entry.filename().string())) continue;
    std::vector<std::string> childParts = parts;
    childParts.push_back(entry.filename().string());
    if (fs::is_directory(entry, error)) AddFolder(naming, entry, childParts);
    else if (fs::is_regular_file(entry, error)) AddFile(naming, entry.string(), childParts, false);
  }
}

}  // namespace

std::size_t InputCount(const InputList& inputs) { return inputs.entries.size(); }

std::string InputHostPath(const InputList& inputs, std::size_t index) {
  const InputList::Entry& entry = inputs.entries[index];
  return inputs.folders[entry.folder].hostPrefix + std::string(NamesOf(inputs, entry).substr(0, entry.hostLength));
}

std::uint64_t InputSize(const InputList& inputs, std::size_t index) { return inputs.entries[index].size; }

InputFile InputAt(const InputList& inputs, std::size_t index) {
  const InputList::Entry& entry = inputs.entries[index];
  InputFile input;
  input.hostPath = InputHostPath(inputs, index);
  input.storedName = inputs.folders[entry.folder].storedPrefix + std::string(StoredPartOf(inputs, entry));
  input.size = entry.size;
  input.timeStamp = entry.timeStamp;
  input.attributes = entry.attributes;
  return input;
}

bool GatherInputs(Session& session, InputList& inputs) {
  Naming naming{session, inputs, {}, {}, ExistingOutputs(session.options)};
  std::string timeError;
  if (!TimeRuleOf(session.options, std::getenv("SOURCE_DATE_EPOCH"), naming.times, timeError)) {
    ReportPlain(session.console, timeError);
    NoteExit(session.tally, ExitCode::Usage);
    return false;
  }
  std::vector<std::string> files = session.options.files;
  for (const std::string& list : session.options.fileLists) {
    std::string text;
    int errorCode = 0;
    if (!ReadFileList(list, text, errorCode)) {
      if (Interrupted()) return false;
      ReportError(session.console, list, {}, std::string("the -T list cannot be read: ") + std::strerror(errorCode),
                  errorCode == ENOENT ? 2 : 5);
      naming.ok = false;
      continue;
    }
    const std::vector<std::string> named = SplitFileList(text, session.options.nullSeparated);
    files.insert(files.end(), named.begin(), named.end());
  }
  const std::string& base = session.options.directory;
  for (const std::string& given : files) {
    if (Excluded(session.options, fs::path(given).filename().string())) continue;
    std::vector<std::string> parts;
    bool inside = RelativeParts(given, parts);
    if (session.options.keepPaths && !inside) {
      Refuse(naming, given, "--paths needs FILEs inside the folder they are read from (-C DIR)");
      continue;
    }
    if (!session.options.keepPaths) parts.clear();  // only each file's own name is stored
    // Shown as given (no "./" in front) when no -C DIR was named.
    fs::path full = (!given.empty() && given[0] == '/') || base.empty() ? fs::path(given) : fs::path(base) / given;
    std::error_code error;
    if (fs::is_directory(full, error)) {
      AddFolder(naming, full, parts);
    } else if (fs::is_regular_file(full, error)) {
      if (parts.empty()) parts.push_back(full.filename().string());
      AddFile(naming, full.string(), parts, true);
    } else {
      Refuse(naming, full.string(), "no such file or folder");
    }
  }
  if (!naming.ok) NoteExit(session.tally, naming.unreadable ? ExitCode::ArchiveUnusable : ExitCode::Usage);
  return naming.ok;
}

std::uint32_t DosTimeOf(std::int64_t unixSeconds, bool utc) {
  std::time_t seconds = static_cast<std::time_t>(unixSeconds);
  std::tm local = {};
  if (utc) gmtime_r(&seconds, &local);
  else localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) return pack::PackDosDateTime(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return pack::PackDosDateTime(2107, 12, 31, 23, 59, 58);
  return pack::PackDosDateTime(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

bool TimeRuleOf(const Options& options, const char* sourceDateEpoch, TimeRule& rule, std::string& error) {
  rule = TimeRule{};
  if (options.hasMtime) {
    rule.fixed = true;
    rule.dosTime = options.mtime;
    return true;
  }
  if (sourceDateEpoch == nullptr || sourceDateEpoch[0] == '\0') return true;
  const std::string_view text(sourceDateEpoch);
  std::int64_t epoch = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || epoch > (std::int64_t{1} << 40)) {
      error = "SOURCE_DATE_EPOCH must be a count of seconds since 1970, not '" + std::string(text) + "'";
      return false;
    }
    epoch = epoch * 10 + (c - '0');
  }
  rule.clamped = true;
  rule.epoch = epoch;
  return true;
}

std::uint32_t MemberTime(const TimeRule& rule, std::int64_t modified) {
  if (rule.fixed) return rule.dosTime;
  if (rule.clamped) return DosTimeOf(std::min(modified, rule.epoch), true);
  return DosTimeOf(modified);
}

std::vector<std::string> SplitFileList(const std::string& text, bool nullSeparated) {
  std::vector<std::string> names;
  const char separator = nullSeparated ? '\0' : '\n';
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(at, end - at);
    if (!nullSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
    at = end + 1;
  }
  return names;
}

}  // namespace arcv
