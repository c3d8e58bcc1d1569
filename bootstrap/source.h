// bootstrap/source.h: the source directory, the folder that holds the program's own file. A
// source in UNC form is connected to the first free letter from D to Z and rewritten into that
// letter's form; the source then becomes the current drive and directory. The connection, when
// one was made, is cancelled at the very end of the run.
#pragma once

#include <span>

#include "platform/wintypes.h"

namespace bootstrap {

struct SourceLocation {
  char localDevice[3];  // "D:" .. "Z:": the letter tried last, or connected
  bool connected;       // a connection was made and must be cancelled
};

// Leaves the source directory in `sourceDirectory` (a path buffer of 256 bytes): X:\DIR, a drive
// root X:\, X:\DIR\ after a connection, or the UNC form with a trailing backslash when no letter
// took it. Nothing is reported; a failed change of directory is not looked at.
void LocateSource(platform::HINSTANCE instance, std::span<char> sourceDirectory, SourceLocation& location);
// Cancels the connection (forced) when one was made.
void DisconnectSource(const SourceLocation& location);

}  // namespace bootstrap
