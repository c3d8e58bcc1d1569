// archive/volume_names.cpp: naming volume N after volume 1.
#include "archive/volume_names.h"

#include <cstdio>

namespace archive {

// Derives a later volume's path from volume 1's path alone, so that the same path and number give
// the same name: "DISK.ARV" with 2 becomes "DISK.A02".
std::string VolumeFileName(const std::string& out, std::size_t number) {
  if (number <= 1) return out;
  std::size_t slash = out.rfind('/');
  std::size_t dot = out.rfind('.');
  // A dot in a folder name is no extension: volume 2 of "a.b/setup" is "a.b/setup.a02". A dot at
  // the very end is dropped.
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < out.size();
  char letter = hasExtension ? out[dot + 1] : 'a';
  std::string stem = hasExtension ? out.substr(0, dot)
                                  : (dot != std::string::npos && dot + 1 == out.size() ? out.substr(0, dot) : out);
  char digits[24];
  std::snprintf(digits, sizeof digits, "%02zu", number);
  return stem + "." + letter + digits;
}

}  // namespace archive
