// arcv/terminal/held_text: text that must wait for what is known only later (an archive's listing
// and JSON objects come after the walk's end in the output, whose stderr lines come first)
// without piling up in memory: past a few hundred KB it goes to an unnamed temporary file (in
// TMPDIR, else /tmp), and it is read back in pieces when it is passed on. Without a temporary file (or room in it) the
// rest stays in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arcv {

struct HeldText {
  std::string text;           // held in memory, after the spilled part
  int spill = -1;             // the temporary file's descriptor, -1: none yet
  bool spillFailed = false;   // no temporary file, or a write to it failed
  std::uint64_t spilled = 0;  // bytes held in the temporary file

  HeldText() = default;
  HeldText(HeldText&& other) noexcept;
  HeldText& operator=(HeldText&& other) noexcept;
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;
  ~HeldText();
};

// Held text moves to the temporary file in pieces of about this size.
inline constexpr std::size_t HeldPieceSize = 256u << 10;

void Hold(HeldText& held, std::string_view text);
[[nodiscard]] bool HoldsText(const HeldText& held);

// Hands the held text to `take` in order, piece by piece, and empties it. A temporary file that
// cannot be read back loses what it held.
void ReleaseHeld(HeldText& held, void (*take)(void* data, std::string_view piece), void* data);

}  // namespace arcv
