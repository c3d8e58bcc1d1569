// arcv/reading/windows_facts: what a Windows program file (a package with the Windows stub)
// carries for Windows itself: the signature's certificate table, the version resource's texts
// and the manifest's execution level and supported systems, read from the host file.
#pragma once

#include <optional>
#include <string>

#include "archive/pe_image.h"
#include "pack/version_info.h"

namespace arcv {

struct WindowsFacts {
  std::optional<archive::CertificateTable> signature;  // when the program is signed
  std::optional<pack::VersionInfo> version;            // when it has a readable version resource
  std::optional<pack::ManifestFacts> manifest;         // when it has a manifest
};

// The facts of the file at hostPath; all empty for a file that is no PE program.
[[nodiscard]] WindowsFacts ReadWindowsFacts(const std::string& hostPath);

// "1.2.3.4" of a fixed version.
[[nodiscard]] std::string VersionNumberText(const std::array<std::uint16_t, 4>& parts);

}  // namespace arcv
