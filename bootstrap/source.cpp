// bootstrap/source.cpp: LocateSource and DisconnectSource.
#include "bootstrap/source.h"

#include <cstddef>
#include <cstring>

#include "platform/network.h"
#include "platform/programs.h"
#include "support/paths.h"

namespace bootstrap {
namespace {

constexpr int ModuleFileSize = 255;

bool IsUncPath(const char* path) { return path[0] == '\\' && path[1] == '\\'; }

// Tries D: to Z: in turn with the whole UNC directory (trailing backslash included).
void ConnectSource(const char* networkPath, SourceLocation& location) {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    location.localDevice[0] = letter;
    location.localDevice[1] = ':';
    location.localDevice[2] = '\0';
    if (platform::WNetAddConnection(networkPath, "", location.localDevice) == platform::WN_SUCCESS) {
      location.connected = true;
      return;
    }
  }
}

// \\SERVER\SHARE\DIR\ connected as F: becomes F:\DIR\; the letter stands for the share itself.
// When the server or share name has no closing backslash the UNC form stays.
void RewriteToLetter(std::span<char> sourceDirectory, const SourceLocation& location) {
  const char* serverEnd = std::strchr(sourceDirectory.data() + 2, '\\');
  if (serverEnd == nullptr) return;
  const char* shareEnd = std::strchr(serverEnd + 1, '\\');
  if (shareEnd == nullptr) return;
  support::PathBuffer rewritten{};
  rewritten[0] = location.localDevice[0];
  rewritten[1] = ':';
  rewritten[2] = '\\';
  const std::size_t rest = std::strlen(shareEnd + 1);
  std::memcpy(rewritten.data() + 3, shareEnd + 1, rest + 1);  // shorter than the UNC text
  std::memcpy(sourceDirectory.data(), rewritten.data(), rest + 4);
}

}  // namespace

void LocateSource(platform::HINSTANCE instance, std::span<char> sourceDirectory, SourceLocation& location) {
  support::PathBuffer moduleFile{};
  (void)platform::GetModuleFileName(instance, moduleFile.data(), ModuleFileSize);
  (void)support::CopyDirectoryPart(sourceDirectory, moduleFile.data());
  (void)support::RemoveTrailingBackslash(sourceDirectory.data());
  location.connected = false;
  location.localDevice[0] = '\0';
  if (IsUncPath(sourceDirectory.data())) {
    // The directory part holds at most 67 characters, so the backslash always fits.
    (void)support::JoinPath(sourceDirectory, "");
    ConnectSource(sourceDirectory.data(), location);
    if (location.connected) RewriteToLetter(sourceDirectory, location);
  }
  (void)support::ChangeDriveAndDirectory(sourceDirectory.data());
}

void DisconnectSource(const SourceLocation& location) {
  if (!location.connected) return;
  (void)platform::WNetCancelConnection(location.localDevice, 1);
}

}  // namespace bootstrap
