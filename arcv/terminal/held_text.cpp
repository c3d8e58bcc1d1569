// arcv/terminal/held_text: held text and its temporary file.
#include "arcv/terminal/held_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace arcv {
namespace {

// Appended text gathers in a string, and once that string reaches HeldPieceSize the whole of it
// moves to the end of a temporary file. Release plays back the file's first `spilled` bytes and
// then the string, so the text comes out in the order it was held. Each descriptor has one owner:
// a move hands it over and leaves -1 behind, and the destructor closes what is left.
bool WriteAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = ::write(descriptor, bytes, count);
    // A write of 0 bytes counts as a failure, so the loop cannot spin without progress.
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// A file without a name in TMPDIR (else /tmp), gone with its descriptor; -1 when none can be made.
int OpenUnnamedFile() {
  const char* given = std::getenv("TMPDIR");
  const std::string folder = given != nullptr && *given != '\0' ? given : "/tmp";
#ifdef O_TMPFILE
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
#endif
  std::string path = folder + "/arcv-XXXXXX";
  // mkstemp fills in the X's in place, so the path must be a writable string; the unlink below
  // needs the finished name.
  const int named = ::mkstemp(path.data());
  if (named < 0) return -1;
  (void)::unlink(path.c_str());
  (void)::fcntl(named, F_SETFD, FD_CLOEXEC);
  return named;
}

void Spill(HeldText& held) {
  // One failure is final until release: a partial write has moved the file offset past `spilled`,
  // so a later append would land behind stray bytes and be read back wrongly.
  if (held.spillFailed) return;
  if (held.spill < 0) held.spill = OpenUnnamedFile();
  // After a failed write the text stays in memory; whatever part of it reached the file lies
  // past the `spilled` bytes that are read back.
  if (held.spill < 0 || !WriteAll(held.spill, held.text.data(), held.text.size())) {
    held.spillFailed = true;
    return;
  }
  held.spilled += held.text.size();
  held.text.clear();
}

void Close(HeldText& held) {
  if (held.spill >= 0) ::close(held.spill);
  held.spill = -1;
}

}  // namespace

HeldText::HeldText(HeldText&& other) noexcept
    : text(std::move(other.text)),
      spill(std::exchange(other.spill, -1)),
      spillFailed(other.spillFailed),
      spilled(std::exchange(other.spilled, 0)) {}

HeldText& HeldText::operator=(HeldText&& other) noexcept {
  // Without this check a self-move would close the file that holds its own text.
  if (this == &other) return *this;
  Close(*this);
  text = std::move(other.text);
  spill = std::exchange(other.spill, -1);
  spillFailed = other.spillFailed;
  spilled = std::exchange(other.spilled, 0);
  return *this;
}

HeldText::~HeldText() { Close(*this); }

void Hold(HeldText& held, std::string_view text) {
  held.text += text;
  if (held.text.size() >= HeldPieceSize) Spill(held);
}

bool HoldsText(const HeldText& held) { return held.spilled != 0 || !held.text.empty(); }

void ReleaseHeld(HeldText& held, void (*take)(void* data, std::string_view piece), void* data) {
  std::string piece;
  // The file is read by explicit offset, so a short read just continues from `at`: 600000 spilled
  // bytes come as 262144, 262144 and 75712.
  for (std::uint64_t at = 0; at < held.spilled;) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(HeldPieceSize, held.spilled - at)));
    ssize_t got = ::pread(held.spill, piece.data(), piece.size(), static_cast<off_t>(at));
    if (got <= 0) break;
    take(data, std::string_view(piece).substr(0, static_cast<std::size_t>(got)));
    at += static_cast<std::uint64_t>(got);
  }
  if (!held.text.empty()) take(data, held.text);
  Close(held);
  held.spilled = 0;
  // A released record can be filled again, and its next spill tries a new file.
  held.spillFailed = false;
  held.text.clear();
}

}  // namespace arcv
