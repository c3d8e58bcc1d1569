// tests/arcv/names_test.cpp: the member-name handling: escaping for a terminal, and the safe output path.
#include <gtest/gtest.h>

#include <string>

#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

// Checks, by tables of input and expected result, how names stored in an archive are shown,
// converted between Windows-1252 and UTF-8, and turned into output paths that stay below the
// target folder. The later groups check which names count as DOS 8.3 names and how the files of a
// split archive are numbered. The functions are called directly and no file is touched, so the
// cases are independent and new rows can go anywhere in a table. Failure messages for output paths
// show the stored name escaped, as some rows hold control bytes.
TEST(EscapeName, ShowsControlBytesAsHexAndLettersAsUtf8) {
  struct Case {
    std::string stored;
    std::string shown;
  };
  // The row with a zero byte gives its length, because a plain literal would end there. Literals
  // are split after a hex escape since the compiler would read following hex digits, such as the
  // 31 after 9b, as part of it. A backslash is doubled only before an x, where it could be taken
  // for an escape.
  const Case cases[] = {
      {"readme.txt", "readme.txt"},
      {"a\x1b[2Jb", "a\\x1B[2Jb"},  // an escape sequence cannot reach the terminal
      {std::string("n\0m", 3), "n\\x00m"},
      {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
      {"\x7f", "\\x7F"},
      {"\x9d"
       "x",
       "\\x9Dx"},  // a byte without a letter stays a byte
      {"\x9b"
       "31m",
       "\xe2\x80\xba"
       "31m"},                     // 0x9B is a letter here, never the 8-bit CSI
      {"caf\xe9", "caf\xc3\xa9"},  // Windows-1252 e-acute
      {"\x80", "\xe2\x82\xac"},    // the euro sign
      {"dir\\x41", "dir\\\\x41"},  // a literal "\x" cannot pose as an escape
      {"dir\\sub", "dir\\sub"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeName(c.stored), c.shown) << c.shown;
}

TEST(Utf8ToCp1252, RoundTripsAndRefusesWhatHasNoByte) {
  std::string bytes;
  // Nine bytes of UTF-8 become six: the accented letter shrinks from two bytes to one and the euro
  // sign from three to one. ASSERT is used because the next checks read the result.
  ASSERT_TRUE(Utf8ToCp1252("caf\xc3\xa9 \xe2\x82\xac", bytes));
  EXPECT_EQ(bytes, "caf\xe9 \x80");
  EXPECT_EQ(Cp1252ToUtf8(bytes), "caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_FALSE(Utf8ToCp1252("\xe4\xb8\xad", bytes));  // a CJK character
  EXPECT_FALSE(Utf8ToCp1252("\xff", bytes));          // not UTF-8 at all
}

TEST(SafeRelativePath, NeverLeadsOutOfTheFolderNorToADevice) {
  struct Case {
    std::string stored;
    std::string path;
  };
  // Empty, dot-only and leading drive parts are dropped, and an empty result becomes "_". Each
  // part is then fitted to 8.3: in "archive.tar.gz" the last dot starts the extension, the earlier
  // one becomes "_", and "archive_tar" is cut to "archive_". A device name gets a leading "_" even
  // with an extension, while "COM0" and "console" are no devices and pass unchanged.
  const Case cases[] = {
      {"setup.exe", "setup.exe"},
      {"sub\\file.txt", "sub\\file.txt"},
      {"..\\..\\etc\\passwd", "etc\\passwd"},
      {"\\abs\\file", "abs\\file"},
      {"/abs/file", "abs\\file"},
      {"C:\\WINDOWS\\win.ini", "WINDOWS\\win.ini"},
      {"C:file", "file"},
      {"a\\C:\\b", "a\\C_\\b"},
      {"\\\\server\\share\\x", "server\\share\\x"},
      {"a\\.\\..\\b", "a\\b"},
      {"..", "_"},
      {"", "_"},
      {"...\\x", "x"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"dir\\COM1.log", "dir\\_COM1.log"},
      {"LPT9", "_LPT9"},
      {"COM0", "COM0"},
      {"console", "console"},
      {"aux .txt", "aux_.txt"},
      {"longfilename.text", "longfile.tex"},
      {"archive.tar.gz", "archive_.gz"},
      {".profile", "_.pro"},
      {"a+b,c;d=e[f]", "a_b_c_d_"},
      {"clock$", "_clock$"},
      {"conin$", "_conin$"},
      {"CONOUT$.x", "_CONOUT$.x"},
      {"COM\xB9.txt", "_COM\xB9.txt"},
      {"LPT\xB3", "_LPT\xB3"},
      {"con.", "_con"},
      {"bell\x07name", "bell_nam"},
      {"w?ld*c\"ard<>|", "w_ld_c_a"},
      {"sp ace.t t", "sp_ace.t_t"},
      {"trail. . ", "trail"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeRelativePath(c.stored, {}), c.path) << EscapeName(c.stored);
  }
}

TEST(SafeRelativePath, JunkPathsAndLowerCase) {
  EXPECT_EQ(SafeRelativePath("SUB\\DIR\\FILE.TXT", {.junkPaths = true}), "FILE.TXT");
  // The last part that survives the cleaning is kept, not the text after the last backslash, which
  // is empty here.
  EXPECT_EQ(SafeRelativePath("SUB\\..\\", {.junkPaths = true}), "SUB");
  // Lower case reaches beyond ASCII: byte C9 becomes E9, the same letter in Windows-1252.
  EXPECT_EQ(SafeRelativePath("SUB\\CAF\xc9.TXT", {.lowerCase = true}), "sub\\caf\xe9.txt");
  EXPECT_EQ(SafeRelativePath("..\\NUL", {.junkPaths = true, .lowerCase = true}), "_nul");
}

TEST(IsDosName, AcceptsEightThreeNamesOnly) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The valid rows reach the limits of eight and three characters, and the refused ones go one
  // past them with "abcdefghi.txt" and "a.text". Device names are refused although their length
  // fits.
  const Case cases[] = {
      {"setup.exe", true},
      {"a", true},
      {"abcdefgh.txt", true},
      {"x.y", true},
      {"~tmp$!.{}", true},
      {"caf\xe9.txt", true},
      {"abcdefghi.txt", false},
      {"a.text", false},
      {".txt", false},
      {"a.b.c", false},
      {"a b.txt", false},
      {"a+b", false},
      {"con", false},
      {"nul.txt", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDosName(c.name), c.valid) << c.name;
}

}  // namespace
}  // namespace arcv

#include "arcv/writing/inputs.h"
#include "arcv/shared/volume_names.h"

namespace arcv {
namespace {

TEST(VolumeFileName, FollowsTheDocumentedNaming) {
  struct Case {
    const char* out;
    std::size_t number;
    const char* name;
  };
  // Volume 1 keeps the given name. Later ones keep the first letter of the extension, in its case,
  // and add two digits: volume 12 of DISK1.ARV is DISK1.A12. Without an extension the letter is
  // "a", and a dot in a folder name does not count as one.
  const Case cases[] = {
      {"disk.arv", 1, "disk.arv"},         {"disk.arv", 2, "disk.a02"}, {"DISK1.ARV", 12, "DISK1.A12"},
      {"dir.d/disk", 3, "dir.d/disk.a03"}, {"disk.", 2, "disk.a02"},    {"out/set.x", 99, "out/set.x99"},
  };
  for (const Case& c : cases) EXPECT_EQ(VolumeFileName(c.out, c.number), c.name) << c.out << " " << c.number;
}

}  // namespace
}  // namespace arcv
