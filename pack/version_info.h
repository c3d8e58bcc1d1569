// pack/version_info: what Windows shows of SETUP.EXE: its version resource (VERSIONINFO), whose
// product name, product version, company and description the package's author sets when packing,
// and its application manifest. The Windows build writes both resources from here; pack finds the
// version resource in a stub's image (archive/pe_image) and rewrites those four texts in place. Each of them has a
// field of fixed size in the resource, so a text of any length up to the field's changes no
// offset of the stub, and its configuration block stays where it is. Bytes in memory only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pack {

inline constexpr std::uint16_t VersionResourceType = 16;   // RT_VERSION
inline constexpr std::uint16_t ManifestResourceType = 24;  // RT_MANIFEST
inline constexpr std::uint16_t VersionResourceId = 1;
inline constexpr std::uint16_t ManifestResourceId = 1;  // the manifest of a program

// The texts the author may set, with the room each has (UTF-16 code units, without the
// terminating zero).
enum class VersionText : std::uint8_t { ProductName = 0, ProductVersion = 1, Company = 2, Description = 3 };
inline constexpr std::size_t VersionTextCount = 4;
[[nodiscard]] const char* VersionTextKey(VersionText text);  // "ProductName", ...
[[nodiscard]] std::size_t VersionTextCapacity(VersionText text);

// Every text of a version resource, as UTF-8, in the resource's order; and its fixed file and
// product versions (four 16-bit parts each).
struct VersionInfo {
  std::vector<std::pair<std::string, std::string>> texts;  // key, value
  std::array<std::uint16_t, 4> fileVersion{};
  std::array<std::uint16_t, 4> productVersion{};
};

// The version resource of the program of the given version (such as "0.1.0"): its own texts
// (the program's name, file version) and the four settable texts with their defaults, each in
// its field of fixed size.
[[nodiscard]] std::vector<std::uint8_t> BuildVersionResource(const std::string& version);

// Turns the settable fields of the version resource as built (its texts padded with blanks, which
// resource compilers need) into the form pack patches (the texts padded with zeros), in the
// program's image after it is linked. False when a field is missing.
[[nodiscard]] bool FinishVersionResource(std::span<std::uint8_t> resource, const std::string& version);

// The application manifest: the execution level a setup program needs (it writes into the
// Windows directory and the system directory) and the versions of Windows it was made for.
[[nodiscard]] std::string BuildManifest();

// The texts and fixed versions of a version resource; nullopt when it is malformed.
[[nodiscard]] std::optional<VersionInfo> ReadVersionInfo(std::span<const std::uint8_t> resource);

enum class VersionPatch : std::uint8_t {
  Ok = 0,
  NoField = 1,  // the resource has no fixed-size field of this text (a stub of another make)
  TooLong = 2,  // the text does not fit its field
  BadText = 3,  // not UTF-8, or holds a control character
};

// Writes `utf8` into the field of `text` inside the version resource `resource` (part of a
// stub's bytes). A product version of one to four dot-separated numbers up to 65535 also
// becomes the fixed product version that Windows compares.
[[nodiscard]] VersionPatch PatchVersionText(std::span<std::uint8_t> resource, VersionText text,
                                            const std::string& utf8);

// The execution level and the supported-OS identifiers a manifest asks for (as written in it).
struct ManifestFacts {
  std::string executionLevel;            // "" when it names none
  std::vector<std::string> supportedOs;  // the names of the Windows versions, where known, else the Id
};
[[nodiscard]] ManifestFacts ReadManifest(std::string_view manifest);

}  // namespace pack
