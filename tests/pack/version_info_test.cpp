// The version resource of SETUP.EXE: built with its defaults in fixed-size fields, read back, and
// its settable texts rewritten in place without moving a byte; the manifest's facts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/version_info.h"

namespace {

using pack::VersionPatch;
using pack::VersionText;

// Returns the first value stored under key. The "(missing)" answer keeps an absent field apart
// from one that is present but empty, which the FileDescription row with "" depends on.
std::string TextOf(const pack::VersionInfo& info, const std::string& key) {
  for (const auto& [name, value] : info.texts) {
    if (name == key) return value;
  }
  return "(missing)";
}

// The resource as the Windows build leaves it in SETUP.EXE.
std::vector<std::uint8_t> Finished(const std::string& version) {
  std::vector<std::uint8_t> resource = pack::BuildVersionResource(version);
  // A failed finish is recorded without ending the test, and the resource is returned all the
  // same.
  EXPECT_TRUE(pack::FinishVersionResource(resource, version));
  return resource;
}

TEST(VersionInfo, BuiltWithTheProgramsVersionAndDefaults) {
  const auto info = pack::ReadVersionInfo(Finished("0.1.0"));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(TextOf(*info, "ProductName"), "setup16");
  EXPECT_EQ(TextOf(*info, "ProductVersion"), "0.1.0");
  EXPECT_EQ(TextOf(*info, "FileVersion"), "0.1.0");
  EXPECT_EQ(TextOf(*info, "OriginalFilename"), "SETUP.EXE");
  // The fixed version has four 16-bit parts; a text of three, such as 0.1.0, leaves the last at 0.
  EXPECT_EQ(info->fileVersion, (std::array<std::uint16_t, 4>{0, 1, 0, 0}));
  EXPECT_EQ(info->productVersion, (std::array<std::uint16_t, 4>{0, 1, 0, 0}));
}

TEST(VersionInfo, TextsAreRewrittenInPlace) {
  const std::vector<std::uint8_t> built = Finished("0.1.0");
  // text picks the field to patch and key the name it is read back under, so both must mean the
  // same field in a row.
  struct Case {
    VersionText text;
    const char* key;
    std::string value;
    VersionPatch result;
  };
  // The CompanyName rows mark the edge of the field: 127 characters fit, 128 do not. In "\xC3("
  // the first byte opens a two-byte UTF-8 sequence, but '(' cannot continue it.
  const Case cases[] = {
      {VersionText::ProductName, "ProductName", "Démo Product ✓", VersionPatch::Ok},
      {VersionText::Company, "CompanyName", std::string(127, 'c'), VersionPatch::Ok},
      {VersionText::Company, "CompanyName", std::string(128, 'c'), VersionPatch::TooLong},
      {VersionText::Description, "FileDescription", "", VersionPatch::Ok},
      {VersionText::Description, "FileDescription", "two\nlines", VersionPatch::BadText},
      {VersionText::Description, "FileDescription", "\xC3(", VersionPatch::BadText},
      {VersionText::ProductVersion, "ProductVersion", "2.10.3", VersionPatch::Ok},
      {VersionText::ProductVersion, "ProductVersion", "2.1 beta", VersionPatch::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + (": " + c.value));
    // Each row patches its own copy, so no accepted text carries over into the next row.
    std::vector<std::uint8_t> resource = built;
    EXPECT_EQ(pack::PatchVersionText(resource, c.text, c.value), c.result);
    ASSERT_EQ(resource.size(), built.size());
    const auto info = pack::ReadVersionInfo(resource);
    ASSERT_TRUE(info.has_value());
    // After a refused patch the field must still hold its default, which is read again from built.
    EXPECT_EQ(TextOf(*info, c.key),
              c.result == VersionPatch::Ok ? c.value : TextOf(*pack::ReadVersionInfo(built), c.key));
    EXPECT_EQ(TextOf(*info, "FileVersion"), "0.1.0") << "a neighbouring field was touched";
  }
  // A product version of numbers is also the fixed one Windows compares; another text is not.
  std::vector<std::uint8_t> numbered = built;
  ASSERT_EQ(pack::PatchVersionText(numbered, VersionText::ProductVersion, "2.10.3"), VersionPatch::Ok);
  EXPECT_EQ(pack::ReadVersionInfo(numbered)->productVersion, (std::array<std::uint16_t, 4>{2, 10, 3, 0}));
  ASSERT_EQ(pack::PatchVersionText(numbered, VersionText::ProductVersion, "2.1 beta"), VersionPatch::Ok);
  EXPECT_EQ(pack::ReadVersionInfo(numbered)->productVersion, (std::array<std::uint16_t, 4>{2, 10, 3, 0}));
}

TEST(VersionInfo, ResourcesOfAnotherMakeAreNotPatched) {
  std::vector<std::uint8_t> other(200, 0x11);
  EXPECT_FALSE(pack::ReadVersionInfo(other).has_value());
  EXPECT_EQ(pack::PatchVersionText(other, VersionText::ProductName, "x"), VersionPatch::NoField);
}

TEST(VersionInfo, TheManifestAsksForAdministratorsAndNamesTheSystems) {
  const pack::ManifestFacts facts = pack::ReadManifest(pack::BuildManifest());
  EXPECT_EQ(facts.executionLevel, "requireAdministrator");
  // Vectors compare element by element, so the order of the systems counts too.
  EXPECT_EQ(facts.supportedOs,
            (std::vector<std::string>{"Windows Vista", "Windows 7", "Windows 8", "Windows 8.1", "Windows 10 and 11"}));
}

}  // namespace
