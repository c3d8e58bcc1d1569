// tests/archive/archive_test_support.h: helpers of the archive tests: DOS files from and to byte
// vectors, member data, and a ProgressCallback that records every event and answers as told.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/handle.h"
#include "tests/common/host_fixture.h"

namespace archive_test {

// The shared host fixture (a fresh drive C per test), and at its end no file handle left open.
class HostTest : public testhost::HostTest {
 protected:
  void TearDown() override;
  // Every file and directory under drive C, as lower-case relative host paths ("dir/", "dir/file").
  [[nodiscard]] std::vector<std::string> DriveTree() const;
};

using Bytes = std::vector<std::uint8_t>;

// Writes a whole DOS file (created or truncated); false when any step failed.
[[nodiscard]] bool WriteDosFile(const char* path, const Bytes& bytes);
// The whole DOS file, or nothing with found false.
[[nodiscard]] Bytes ReadDosFile(const char* path, bool* found = nullptr);
[[nodiscard]] bool DosFileExists(const char* path);
// Closes every file handle still open; true when there was none.
[[nodiscard]] bool NoHandleLeftOpen();

// Deterministic bytes: a fixed-seed generator (incompressible) and text-like data (compressible).
[[nodiscard]] Bytes NoiseBytes(std::size_t size, std::uint32_t seed);
[[nodiscard]] Bytes TextBytes(std::size_t size, std::uint32_t seed);
[[nodiscard]] Bytes Join(std::initializer_list<Bytes> parts);

struct Event {
  archive::ProgressEvent event;
  bool hasBlock;          // a block record came with it
  std::string blockName;  // its name
  std::uint16_t count;
  std::string pathBuffer;  // NextVolume without a block: the buffer as the callback found it
};

// Records every event. Answers: DataRead / DataWritten go to `answer` (default true); a
// NextVolume volume request takes the next path of `volumes` (writing it into the buffer) and
// answers true, or answers false when none is left.
struct Recorder {
  std::vector<Event> events;
  std::vector<std::string> volumes;
  std::size_t volumesGiven = 0;
  std::function<bool(const Event&)> answer;

  [[nodiscard]] std::vector<archive::ProgressEvent> Kinds() const;
  [[nodiscard]] std::size_t Count(archive::ProgressEvent kind) const;
  static bool Callback(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer,
                       std::uint16_t count, void* userData);
};

}  // namespace archive_test
