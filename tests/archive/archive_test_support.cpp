// tests/archive/archive_test_support.cpp: file, data and callback helpers of the archive tests.
#include "tests/archive/archive_test_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "support/file.h"

namespace archive_test {

// Gives the archive tests their disk access, sample data and scripted callback. The file helpers
// go through the DOS file layer, whereas the tree listing walks the host directory behind drive C
// directly. A recorder travels through the archive code as the callback's user data; it stores an
// event before answering it, so a refused event is still in the list. At the end of a test the
// handle check runs before the base fixture's teardown and closes what it finds.
void HostTest::TearDown() {
  EXPECT_TRUE(NoHandleLeftOpen());
  testhost::HostTest::TearDown();
}

std::vector<std::string> HostTest::DriveTree() const {
  std::vector<std::string> entries;
  const std::filesystem::path root = OnC();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory()) relative += '/';
    for (char& c : relative) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entries.push_back(relative);
  }
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool WriteDosFile(const char* path, const Bytes& bytes) {
  const support::FileHandle file = support::FileCreate(path, 0);
  if (file == support::NoFile) return false;
  bool ok = true;
  // A write takes at most 65535 bytes, so the data go out in pieces: 40000 bytes become 32768 and
  // 7232. A short write, as on a full disk, counts as failure.
  for (std::size_t at = 0; at < bytes.size() && ok; at += 0x8000) {
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(0x8000, bytes.size() - at));
    ok = support::FileWrite(file, bytes.data() + at, count) == count;
  }
  // The close stands first so that it also runs after a failed write.
  return support::FileClose(file) != -1 && ok;
}

Bytes ReadDosFile(const char* path, bool* found) {
  Bytes bytes;
  const support::FileHandle file = support::FileOpen(path, support::OpenRead | support::ShareDenyNone);
  if (found != nullptr) *found = file != support::NoFile;
  if (file == support::NoFile) return bytes;
  std::uint8_t chunk[0x8000];
  for (;;) {
    const std::int32_t got = support::FileRead(file, chunk, sizeof chunk);
    // Both the end of the file (0) and a read error (-1) end the loop; the bytes read so far are
    // returned.
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  (void)support::FileClose(file);
  return bytes;
}

bool DosFileExists(const char* path) {
  bool found = false;
  (void)ReadDosFile(path, &found);
  return found;
}

bool NoHandleLeftOpen() {
  bool none = true;
  // Handles 0 to 4 are the DOS standard handles and are skipped. A close that succeeds proves the
  // handle was open; the loop goes on so that the later ones are closed too.
  for (support::FileHandle handle = 5; handle < 64; ++handle) {
    if (support::FileClose(handle) != -1) none = false;
  }
  return none;
}

Bytes NoiseBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  // The + 1 gives seed 0 a nonzero state; from zero the shifts and xors below would produce zeros
  // forever.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state >> 8);
  }
  return bytes;
}

Bytes TextBytes(std::size_t size, std::uint32_t seed) {
  static const char* const Words[] = {"setup ", "archive ", "volume ", "block ", "member ", "\r\n", "the ", "disk "};
  Bytes bytes;
  std::uint32_t state = seed + 7;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    const char* word = Words[(state >> 16) % 8];
    bytes.insert(bytes.end(), word, word + std::strlen(word));
  }
  // The last word may overshoot the size and is cut here.
  bytes.resize(size);
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<archive::ProgressEvent> Recorder::Kinds() const {
  std::vector<archive::ProgressEvent> kinds;
  for (const Event& e : events) kinds.push_back(e.event);
  return kinds;
}

std::size_t Recorder::Count(archive::ProgressEvent kind) const {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [kind](const Event& e) { return e.event == kind; }));
}

bool Recorder::Callback(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer,
                        std::uint16_t count, void* userData) {
  auto& self = *static_cast<Recorder*>(userData);
  Event e{event, block != nullptr, block != nullptr ? block->name.data() : "", count, ""};
  const bool volumeRequest = event == archive::ProgressEvent::NextVolume && block == nullptr;
  // The buffer's text is kept before a volume path overwrites it below.
  if (volumeRequest) e.pathBuffer = static_cast<const char*>(buffer);
  self.events.push_back(e);
  if (volumeRequest) {
    if (self.volumesGiven >= self.volumes.size()) return false;
    const std::string& next = self.volumes[self.volumesGiven++];
    // The copy includes the terminator. The path must fit the caller's buffer, whose size is not
    // known here.
    std::memcpy(buffer, next.c_str(), next.size() + 1);
    return true;
  }
  return !self.answer || self.answer(e);
}

}  // namespace archive_test
