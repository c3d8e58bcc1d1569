// arcv/shared/host_path.h: host paths as std::filesystem takes them. arcv holds every host path
// as UTF-8 text; on POSIX that is the path itself, but on Windows a narrow std::filesystem path
// is read in the ANSI code page, so the text is handed over (and taken back) as UTF-8 there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arcv {

// What separates the folders of a host path: Windows takes '\\' as well as '/'.
#ifdef _WIN32
inline constexpr std::string_view HostSeparators = "/\\";
#else
inline constexpr std::string_view HostSeparators = "/";
#endif

inline std::filesystem::path HostFsPath(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::path(utf8);
#endif
}

inline std::string HostPathText(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

}  // namespace arcv
