// bootstrap/launch.cpp: LaunchInstaller, RunAndWait and IsModuleLoaded.
#include "bootstrap/launch.h"

#include <cstring>

#include "platform/programs.h"
#include "platform/windows.h"
#include "support/file.h"
#include "support/messages.h"
#include "support/paths.h"

namespace bootstrap {
namespace {

constexpr int ModuleFileSize = 255;

// Appends a piece when the whole line stays within CommandLineLimit; false (line unchanged)
// when it would not.
bool AppendPiece(std::span<char> line, const char* piece) {
  const std::size_t length = std::strlen(line.data());
  const std::size_t added = std::strlen(piece);
  if (length + added > CommandLineLimit || length + added + 1 > line.size()) return false;
  std::memcpy(line.data() + length, piece, added + 1);
  return true;
}

// A fresh XXXXXXXX.EXE name in the installer's directory, and the file renamed to it. The
// rename's result is not looked at: a failed rename makes WinExec refuse the start.
void RenameInstaller(std::span<char> installerPath, std::span<char> scratch) {
  std::memcpy(scratch.data(), installerPath.data(), std::strlen(installerPath.data()) + 1);
  const std::size_t namePosition = support::NamePosition(scratch.data());
  if (support::MakeUniqueName(scratch.subspan(namePosition), "EXE") == nullptr) return;
  (void)support::FileRename(installerPath.data(), scratch.data());
  std::memcpy(installerPath.data(), scratch.data(), std::strlen(scratch.data()) + 1);
}

}  // namespace

std::int16_t LaunchInstaller(std::span<char> installerPath, std::span<char> scratch, platform::HINSTANCE instance,
                             std::uint32_t blockPosition, const char* ownArguments) {
  if (platform::GetModuleHandle("SETUPMN") != 0) RenameInstaller(installerPath, scratch);
  (void)platform::GetModuleFileName(instance, scratch.data(), ModuleFileSize);
  char decimal[support::DecimalCapacity] = {};
  (void)support::FormatDecimal(decimal, static_cast<std::int32_t>(blockPosition));
  const bool built = AppendPiece(installerPath, " /F:") &&
                     AppendPiece(installerPath, scratch.data() + support::NamePosition(scratch.data())) &&
                     AppendPiece(installerPath, " /S:") && AppendPiece(installerPath, decimal) &&
                     AppendPiece(installerPath, " ") && AppendPiece(installerPath, ownArguments);
  if (!built) return CommandLineRefused;
  return RunAndWait(installerPath.data(), platform::SW_SHOWNORMAL);
}

std::int16_t RunAndWait(const char* commandLine, platform::UINT show) {
  const platform::UINT started = platform::WinExec(commandLine, show);
  if (started == 0) return StartRefusedWithZero;
  if (started < 32) return static_cast<std::int16_t>(started);
  // A quit does not end the wait: the program it was passed on to may still be asking, rolling
  // back or finishing a step with its files, which the caller removes once the wait is over.
  bool quit = false;
  platform::MSG message{};
  for (;;) {
    if (platform::PeekMessage(&message, 0, 0, 0, platform::PM_REMOVE) != 0) {
      if (message.message == platform::WM_QUIT) {
        quit = true;
        continue;
      }
      (void)platform::TranslateMessage(&message);
      (void)platform::DispatchMessage(&message);
      continue;
    }
    const platform::HMODULE module = platform::GetModuleHandle(platform::InstanceReference{started});
    if (!IsModuleLoaded(module)) return quit ? QuitDuringWait : 0;
  }
}

bool IsModuleLoaded(platform::HMODULE module) {
  // Windows asks whether the handle is a readable selector whose segment begins with "NE";
  // the host asks the module registry, which answers false for any handle it does not know.
  return module != 0 && platform::ModuleIsLoaded(module);
}

}  // namespace bootstrap
