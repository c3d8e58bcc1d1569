// platform/posix/folder_names.cpp: what a held folder holds, by DOS name: the case-blind lookup of
// a DOS name's host name, the names of one 8.3 form, and the name maps kept in step with this
// process's own changes and read anew when another process changed the folder.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/posix/state.h"

namespace platform {

namespace {

bool SameFolder(const FolderStamp& a, const FolderStamp& b) {
  return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Unchanged(const FolderStamp& a, const FolderStamp& b) {
  return SameFolder(a, b) && SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed) && a.size == b.size &&
         a.links == b.links;
}

FolderNames* KnownNames(const FolderStamp& stamp) {
  for (FolderNames& names : Backend().folderNames) {
    if (SameFolder(names.stamp, stamp)) return &names;
  }
  return nullptr;
}

void AddName(FolderNames& names, const std::string& hostName) {
  std::string ansi;
  if (!Utf8ToAnsi(hostName.c_str(), ansi) || !IsDosName(ansi) || ansi == "." || ansi == "..") return;
  std::vector<std::string>& found = names.byDosName[UpperAnsi(ansi)];
  if (std::find(found.begin(), found.end(), hostName) == found.end()) found.push_back(hostName);
}

void RemoveName(FolderNames& names, const std::string& hostName) {
  std::string ansi;
  if (!Utf8ToAnsi(hostName.c_str(), ansi)) return;
  const auto entry = names.byDosName.find(UpperAnsi(ansi));
  if (entry == names.byDosName.end()) return;
  std::erase(entry->second, hostName);
  if (entry->second.empty()) names.byDosName.erase(entry);
}

// Reads the folder's entries into a map of its own (the least used map makes room).
FolderNames* ReadNames(const HeldFolder& folder, const FolderStamp& stamp) {
  const int listing = openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return nullptr;
  DIR* directory = fdopendir(listing);
  if (directory == nullptr) {
    close(listing);
    return nullptr;
  }
  std::vector<FolderNames>& known = Backend().folderNames;
  FolderNames* names = KnownNames(stamp);
  if (names == nullptr && known.size() < FolderNamesLimit) names = &known.emplace_back();
  if (names == nullptr) {
    names = &*std::min_element(known.begin(), known.end(),
                               [](const FolderNames& a, const FolderNames& b) { return a.lastUse < b.lastUse; });
  }
  *names = FolderNames{};
  names->stamp = stamp;
  while (const dirent* entry = readdir(directory)) AddName(*names, entry->d_name);
  closedir(directory);
  return names;
}

// The current name map of a held folder (stamped just now), read anew when the folder changed
// behind it.
FolderNames* CurrentNames(const HeldFolder& folder, const FolderStamp& stamp) {
  if (!stamp.valid) return nullptr;
  FolderNames* names = KnownNames(stamp);
  if (names == nullptr || !Unchanged(names->stamp, stamp)) names = ReadNames(folder, stamp);
  if (names != nullptr) names->lastUse = ++Backend().folderNamesUse;
  return names;
}

// The map of a folder this process just changed, when it was current before the change.
FolderNames* NamesInStep(const FolderStamp& before) {
  FolderNames* names = KnownNames(before);
  if (names == nullptr) return nullptr;
  if (!Unchanged(names->stamp, before)) {
    names->stamp.valid = false;  // read again on the next lookup
    return nullptr;
  }
  return names;
}

}  // namespace

bool FindHostName(const HeldFolder& folder, const std::string& dosName, std::string& hostName) {
  return FindHostName(folder, StampOf(folder), dosName, hostName);
}

bool FindHostName(const HeldFolder& folder, const FolderStamp& stamp, const std::string& dosName,
                  std::string& hostName) {
  const FolderNames* names = CurrentNames(folder, stamp);
  if (names == nullptr) return false;
  const auto entry = names->byDosName.find(UpperAnsi(dosName));
  if (entry == names->byDosName.end()) return false;
  // The name as written wins over another case of it.
  std::string exact;
  AnsiToUtf8(dosName.data(), dosName.size(), exact);
  const std::vector<std::string>& found = entry->second;
  hostName = std::find(found.begin(), found.end(), exact) != found.end() ? exact : found.front();
  return true;
}

bool NamesOfForm(const HeldFolder& folder, const FolderStamp& stamp, const std::array<char, 11>& form,
                 std::vector<std::string>& hostNames) {
  const FolderNames* names = CurrentNames(folder, stamp);
  if (names == nullptr) return false;
  // The DOS names of that form: BASE.EXT, or BASE and BASE. when the extension is blank.
  std::string base(form.data(), 8), extension(form.data() + 8, 3);
  base.erase(base.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  std::vector<std::string> keys{extension.empty() ? base : base + "." + extension};
  if (extension.empty()) keys.push_back(base + ".");
  for (const std::string& key : keys) {
    const auto entry = names->byDosName.find(key);
    if (entry != names->byDosName.end()) hostNames.insert(hostNames.end(), entry->second.begin(), entry->second.end());
  }
  return true;
}

void NoteEntryAdded(const HeldFolder& folder, const FolderStamp& before, const std::string& hostName) {
  if (FolderNames* names = NamesInStep(before)) {
    AddName(*names, hostName);
    names->stamp = StampOf(folder);
  }
}

void NoteEntryRemoved(const HeldFolder& folder, const FolderStamp& before, const std::string& hostName) {
  if (FolderNames* names = NamesInStep(before)) {
    RemoveName(*names, hostName);
    names->stamp = StampOf(folder);
  }
}

void NoteEntryRenamed(const HeldFolder& from, const FolderStamp& fromBefore, const std::string& oldName,
                      const HeldFolder& to, const FolderStamp& toBefore, const std::string& newName) {
  if (!SameFolder(fromBefore, toBefore)) {
    NoteEntryRemoved(from, fromBefore, oldName);
    NoteEntryAdded(to, toBefore, newName);
    return;
  }
  if (FolderNames* names = NamesInStep(fromBefore)) {
    RemoveName(*names, oldName);
    AddName(*names, newName);
    names->stamp = StampOf(from);
  }
}

}  // namespace platform
