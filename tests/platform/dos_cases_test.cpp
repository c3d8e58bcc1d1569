// tests/platform/dos_cases_test.cpp: the DOS answers that the file layer, the path utilities and
// the bootstrap rely on, as one table run through the platform's DOS services alone. The same
// table runs on every backend (the POSIX host and the Win32 build under Wine) and must give the
// same answers there, whatever the machine below says on its own (Windows answers 2 for a search
// without match, 32 for removing a current directory, and moves files across drive letters of
// one file system).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/platform/dos_scratch.h"

namespace dostest {
namespace {

using platform::DosError;

// Picks the branch of Run for a row. Seek takes its offset from the row's mode and its origin from
// the digit in second.
enum class Op : std::uint8_t {
  Open,           // path, mode
  Create,         // path
  Delete,         // path
  Rename,         // path -> second
  RenameAcross,   // path -> the same name on the other drive
  MakeDir,        // path
  RemoveDir,      // path
  RemoveCurrent,  // change into path, then remove it
  ChangeDir,      // path
  FindFirst,      // pattern, mask; the first name found must be `second`
  FindAfterLast,  // pattern: a find next after the only match
  Seek,           // offset from `mode` (origin) in A.TXT
  CloseUnknown,   // a handle that is not open
  Attributes,     // path; the attribute byte must be `mode`
};

// One row of a table. What path, second and mode mean depends on op; a row leaves those its
// operation does not use as "" or 0. expected is the DOS error code, with 0 for success.
struct Case {
  const char* name;
  Op op;
  const char* path;
  const char* second;
  std::int32_t mode;
  DosError expected;
};

constexpr std::uint8_t ReadOnly = 0x01;
constexpr std::uint8_t Hidden = 0x02;
constexpr std::uint8_t System = 0x04;

// The tree every case starts from: A.TXT ("abc"), B.TXT, the empty SUB, FULL\IN.TXT, the
// read-only RO.TXT and the hidden system file HID.TXT, all made through the services themselves.
::testing::AssertionResult MakeTree() {
  const char* files[] = {"A.TXT", "B.TXT", "FULL\\IN.TXT"};
  // The directories come first because FULL\IN.TXT needs FULL. The paths are relative, so the
  // scratch directory must be current whenever this runs.
  if (platform::DosMakeDir("SUB") != 0 || platform::DosMakeDir("FULL") != 0) {
    return ::testing::AssertionFailure() << "cannot make the directories";
  }
  for (const char* file : files) {
    platform::DosHandle handle = -1;
    std::uint16_t done = 0;
    if (platform::DosCreateFile(file, 0, handle) != 0 || platform::DosWriteFile(handle, "abc", 3, done) != 0 ||
        platform::DosCloseFile(handle) != 0) {
      return ::testing::AssertionFailure() << "cannot make " << file;
    }
  }
  platform::DosHandle handle = -1;
  // The attribute is given at creation and the file stays empty, so nothing has to be written to a
  // read-only file.
  if (platform::DosCreateFile("RO.TXT", ReadOnly, handle) != 0 || platform::DosCloseFile(handle) != 0) {
    return ::testing::AssertionFailure() << "cannot make RO.TXT";
  }
  if (platform::DosCreateFile("HID.TXT", Hidden | System, handle) != 0 || platform::DosCloseFile(handle) != 0) {
    return ::testing::AssertionFailure() << "cannot make HID.TXT";
  }
  return ::testing::AssertionSuccess();
}

// Carries out one row and returns the DOS error it gave. Where a call succeeds but brings back the
// wrong name or attributes, the error alone would not show it, so detail then says what came back;
// RunTable expects it to stay empty.
DosError Run(const Case& c, const Scratch& scratch, std::string& detail) {
  platform::DosHandle handle = -1;
  switch (c.op) {
    case Op::Open: {
      const DosError error = platform::DosOpenFile(c.path, static_cast<std::uint8_t>(c.mode), handle);
      // Only a successful open yields a handle to close. Closing it here leaves the file free for
      // the deletes that follow the row.
      if (error == 0) (void)platform::DosCloseFile(handle);
      return error;
    }
    case Op::Create: {
      const DosError error = platform::DosCreateFile(c.path, 0, handle);
      if (error == 0) (void)platform::DosCloseFile(handle);
      return error;
    }
    case Op::Delete: return platform::DosDeleteFile(c.path);
    case Op::Rename: return platform::DosRenameFile(c.path, c.second);
    case Op::RenameAcross: {
      // With D as the other drive, A.TXT becomes D:\A.TXT.
      const std::string target = std::string(1, scratch.otherDrive) + ":\\" + c.path;
      return platform::DosRenameFile(c.path, target.c_str());
    }
    case Op::MakeDir: return platform::DosMakeDir(c.path);
    case Op::RemoveDir: return platform::DosRemoveDir(c.path);
    case Op::RemoveCurrent: {
      // The path has to be absolute: once SUB is current, a relative "SUB" would mean SUB\SUB, and
      // the removal would fail for another reason than the one tested.
      const std::string absolute = scratch.directory + "\\" + c.path;
      if (const DosError error = platform::DosChangeDir(absolute.c_str()); error != 0) return error;
      // The answer is kept before the way back to the scratch directory, which has to happen
      // whatever the removal gave: later rows use relative paths, and SUB can be taken away only
      // once it is no longer current.
      const DosError error = platform::DosRemoveDir(absolute.c_str());
      (void)platform::DosChangeDir(scratch.directory.c_str());
      return error;
    }
    case Op::ChangeDir: {
      // The return to the scratch directory follows a failed change too, so the next row starts
      // from the same place either way.
      const DosError error = platform::DosChangeDir(c.path);
      (void)platform::DosChangeDir(scratch.directory.c_str());
      return error;
    }
    case Op::FindFirst: {
      platform::FindRecord record{};
      // The services write what they find into this local record, so the transfer area is taken
      // off it again before the record goes out of scope.
      platform::DosSetTransferArea(&record);
      const DosError error = platform::DosFindFirst(c.path, static_cast<std::uint8_t>(c.mode));
      platform::DosSetTransferArea(nullptr);
      // The name is compared only after a successful search; a row that expects an error can leave
      // second empty.
      if (error == 0 && std::string(record.name) != c.second) detail = std::string("found ") + record.name;
      return error;
    }
    case Op::FindAfterLast: {
      platform::FindRecord record{};
      platform::DosSetTransferArea(&record);
      DosError error = platform::DosFindFirst(c.path, 0);
      // The search goes on from the record filled by the first call, so the transfer area must
      // stay on it until both calls are done.
      if (error == 0) error = platform::DosFindNext();
      platform::DosSetTransferArea(nullptr);
      return error;
    }
    case Op::Seek: {
      // A.TXT holds the 3 bytes "abc", which the rows that seek from the end count on.
      if (const DosError error = platform::DosOpenFile("A.TXT", 0x20, handle); error != 0) return error;
      std::uint32_t position = 0;
      const DosError error =
          platform::DosSeekFile(handle, c.mode, static_cast<std::uint8_t>(c.second[0] - '0'), position);
      (void)platform::DosCloseFile(handle);
      return error;
    }
    // mode carries the handle number itself; nothing is opened first.
    case Op::CloseUnknown: return platform::DosCloseFile(static_cast<platform::DosHandle>(c.mode));
    case Op::Attributes: {
      std::uint8_t attributes = 0;
      const DosError error = platform::DosGetAttributes(c.path, attributes);
      // 0x17 keeps the read-only, hidden, system and directory bits. The archive bit, 0x20, is
      // left out, since a host may report it on files where nobody set it.
      if (error == 0 && (attributes & 0x17) != c.mode) detail = "attributes " + std::to_string(attributes);
      return error;
    }
  }
  // Reached only by an op without a branch above. No row expects 0xFFFF, so such a row fails
  // instead of passing by chance.
  return 0xFFFF;
}

// Rows do not build on each other, since RunTable makes the tree anew for each. Missing things
// differ by where the path breaks: 2 when only the last name is absent, 3 when a directory on the
// way is. In the 2 GiB row the end of A.TXT is 3, and 3 + 0x7FFFFFFD = 0x80000000, one more than
// the highest position allowed; a seek to 100 in the same file is fine, because passing the end is
// no error.
constexpr Case Cases[] = {
    {"open a missing file", Op::Open, "NOFILE.TXT", "", 0x00, 2},
    {"open in a missing directory", Op::Open, "NODIR\\A.TXT", "", 0x00, 3},
    {"open on a drive that does not exist", Op::Open, "]:\\A.TXT", "", 0x00, 3},
    {"open a directory", Op::Open, "SUB", "", 0x00, 5},
    {"open with a bad access code", Op::Open, "A.TXT", "", 0x03, 12},
    {"open for reading, deny write", Op::Open, "A.TXT", "", 0x20, 0},
    {"open through a parent step", Op::Open, "SUB\\..\\A.TXT", "", 0x00, 0},
    {"open a long name by its 8.3 cut", Op::Open, "A.TXTLONG", "", 0x00, 0},
    {"create over a directory", Op::Create, "SUB", "", 0, 5},
    {"create over a hidden system file", Op::Create, "HID.TXT", "", 0, 0},
    {"create in a missing directory", Op::Create, "NODIR\\NEW.TXT", "", 0, 3},
    {"create a name DOS refuses", Op::Create, "BAD+NAME.TXT", "", 0, 2},
    {"delete a missing file", Op::Delete, "NOFILE.TXT", "", 0, 2},
    {"delete a directory", Op::Delete, "SUB", "", 0, 5},
    {"delete the current directory's dot", Op::Delete, ".", "", 0, 5},
    {"rename onto an existing name", Op::Rename, "A.TXT", "B.TXT", 0, 5},
    {"rename a missing file", Op::Rename, "NOFILE.TXT", "C.TXT", 0, 2},
    {"rename a directory into another", Op::Rename, "SUB", "FULL\\SUB", 0, 5},
    {"rename a file", Op::Rename, "A.TXT", "C.TXT", 0, 0},
    {"rename across drives", Op::RenameAcross, "A.TXT", "", 0, 17},
    {"make a directory that exists", Op::MakeDir, "SUB", "", 0, 5},
    {"make a directory where a file is", Op::MakeDir, "A.TXT", "", 0, 5},
    {"make a directory in a missing one", Op::MakeDir, "NODIR\\NEW", "", 0, 3},
    {"remove a directory that is not empty", Op::RemoveDir, "FULL", "", 0, 5},
    {"remove a missing directory", Op::RemoveDir, "NODIR", "", 0, 3},
    {"remove the current directory", Op::RemoveCurrent, "SUB", "", 0, 16},
    {"remove an empty directory", Op::RemoveDir, "SUB", "", 0, 0},
    {"change to a missing directory", Op::ChangeDir, "NODIR", "", 0, 3},
    {"change to a file", Op::ChangeDir, "A.TXT", "", 0, 3},
    {"change to a directory with a trailing backslash", Op::ChangeDir, "SUB\\", "", 0, 0},
    {"find with no match in an existing directory", Op::FindFirst, "SUB\\*.XYZ", "", 0x37, 18},
    {"find in a missing directory", Op::FindFirst, "NODIR\\*.*", "", 0x37, 3},
    {"find the first file of a pattern", Op::FindFirst, "?.TXT", "A.TXT", 0x00, 0},
    {"find with DOS's pattern rules", Op::FindFirst, "FULL\\IN*.T*", "IN.TXT", 0x00, 0},
    {"find skips directories without the bit", Op::FindFirst, "SU?", "", 0x00, 18},
    {"find a directory with the bit", Op::FindFirst, "SU?", "SUB", 0x10, 0},
    {"find the dot entries first", Op::FindFirst, "SUB\\*.*", ".", 0x10, 0},
    {"find next after the last match", Op::FindAfterLast, "B.TXT", "", 0, 18},
    {"seek before the start", Op::Seek, "", "0", -1, 25},
    {"seek past 2 GiB - 1", Op::Seek, "", "2", 0x7FFFFFFD, 25},
    {"seek beyond the end", Op::Seek, "", "0", 100, 0},
    {"seek with an unknown origin", Op::Seek, "", "3", 0, 1},
    {"close a handle that is not open", Op::CloseUnknown, "", "", 40, 6},
    {"attributes of a directory", Op::Attributes, "SUB", "", 0x10, 0},
    {"attributes of a read-only file", Op::Attributes, "RO.TXT", "", 0x01, 0},
    {"attributes of a missing file", Op::Attributes, "NOFILE.TXT", "", 0, 2},
    {"attributes of a hidden system file", Op::Attributes, "HID.TXT", "", 0x06, 0},
    {"find skips hidden files without the bits", Op::FindFirst, "HID.TXT", "", 0x00, 18},
    {"find a hidden file with the bits", Op::FindFirst, "HID.TXT", "HID.TXT", 0x06, 0},
};

// Cases where the read-only attribute must be enforced.
constexpr Case ReadOnlyCases[] = {
    {"create over a read-only file", Op::Create, "RO.TXT", "", 0, 5},
    {"open a read-only file for writing", Op::Open, "RO.TXT", "", 0x02, 5},
    {"open a read-only file for reading", Op::Open, "RO.TXT", "", 0x00, 0},
    {"delete a read-only file", Op::Delete, "RO.TXT", "", 0, 5},
};

// Runs the rows from begin up to, but not including, end. Each goes through the same round: make
// the tree, run the operation, compare code and detail, clear up.
void RunTable(const Scratch& scratch, const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    // A failure here leaves the function, so no further row runs on a tree that is only half made.
    ASSERT_TRUE(MakeTree());
    std::string detail;
    const DosError error = Run(*c, scratch, detail);
    EXPECT_EQ(c->expected, error) << c->name << ": expected " << c->expected << ", got " << error;
    EXPECT_EQ("", detail) << c->name;
    // Each case starts from the same tree: the services take it apart again.
    (void)platform::DosSetAttributes("RO.TXT", 0);
    // RO.TXT has just lost its attribute, as a read-only file refuses to be deleted. The list also
    // has names that rows may create, such as C.TXT from a rename. Results are ignored because
    // many of these names do not exist after a given row; files go before their directories, which
    // must be empty to be removed.
    const char* files[] = {"A.TXT", "B.TXT", "C.TXT", "RO.TXT", "HID.TXT", "NEW.TXT", "FULL\\IN.TXT", "FULL\\SUB"};
    for (const char* file : files) (void)platform::DosDeleteFile(file);
    (void)platform::DosRemoveDir("FULL\\SUB");
    (void)platform::DosRemoveDir("FULL");
    (void)platform::DosRemoveDir("SUB");
    // Should a rename across drives go through after all, its file would lie on the other drive
    // and be in the way of later rows.
    const std::string other = std::string(1, scratch.otherDrive) + ":\\A.TXT";
    (void)platform::DosDeleteFile(other.c_str());
  }
}

TEST_F(DosScratchTest, ServicesGiveTheHostAnswers) { RunTable(scratch_, std::begin(Cases), std::end(Cases)); }

TEST_F(DosScratchTest, ReadOnlyFilesRefuseWritesAndDeletes) {
  // The skip leaves the test at once, so these rows run only where the system below really refuses
  // access to read-only files.
  if (!ReadOnlyEnforced())
    GTEST_SKIP() << "this process ignores read-only files (Wine as root); the suite runs again as an unprivileged user";
  RunTable(scratch_, std::begin(ReadOnlyCases), std::end(ReadOnlyCases));
}

TEST_F(DosScratchTest, TimeStampsAndAttributesReadBackAsSet) {
  platform::DosHandle handle = -1;
  std::uint16_t done = 0;
  ASSERT_EQ(0, platform::DosCreateFile("STAMP.TXT", 0, handle));
  // 15 August 1995, 14:30:44: date (15 << 9 | 8 << 5 | 15), time (14 << 11 | 30 << 5 | 22).
  const std::uint16_t date = static_cast<std::uint16_t>(15 << 9 | 8 << 5 | 15);
  // The year counts from 1980, so 15 is 1995, and seconds are stored in steps of two, so 22 is 44.
  // An odd second could not read back as set.
  const std::uint16_t time = static_cast<std::uint16_t>(14 << 11 | 30 << 5 | 22);
  // The stamp is set before the write on purpose: both the write and the close after it would
  // normally give the file the current time.
  ASSERT_EQ(0, platform::DosSetFileTime(handle, time, date));
  ASSERT_EQ(0, platform::DosWriteFile(handle, "written after the stamp", 23, done))
      << "a write must not move the stamp";
  ASSERT_EQ(0, platform::DosCloseFile(handle));
  // Opening the file again reads the stamp that was stored with it, not one remembered for the
  // earlier handle.
  ASSERT_EQ(0, platform::DosOpenFile("STAMP.TXT", 0x00, handle));
  std::uint16_t readTime = 0, readDate = 0;
  EXPECT_EQ(0, platform::DosGetFileTime(handle, readTime, readDate));
  EXPECT_EQ(time, readTime);
  EXPECT_EQ(date, readDate);
  ASSERT_EQ(0, platform::DosCloseFile(handle));

  struct AttributeCase {
    std::uint8_t set;
    const char* name;
  };
  // The order matters: 0x27 includes the read-only bit, and the final 0x00 both shows that bits
  // can be cleared and leaves the file deletable at the end of the test.
  const AttributeCase cases[] = {
      {0x02, "hidden"}, {0x04, "system"}, {0x20, "archive"}, {0x27, "all four"}, {0x00, "none"}};
  for (const AttributeCase& c : cases) {
    EXPECT_EQ(0, platform::DosSetAttributes("STAMP.TXT", c.set)) << c.name;
    // Starting from 0xFF exposes a call that reports success without filling in the value: in the
    // last row the low three bits would read 7 instead of 0.
    std::uint8_t attributes = 0xFF;
    EXPECT_EQ(0, platform::DosGetAttributes("STAMP.TXT", attributes)) << c.name;
    EXPECT_EQ(c.set & 0x07, attributes & 0x07) << c.name;
    // A set archive bit reads back set; Wine reports the bit on every file, cleared or not.
    if ((c.set & 0x20) != 0) {
      EXPECT_EQ(0x20, attributes & 0x20) << c.name;
    }
  }
  EXPECT_EQ(5, platform::DosSetAttributes("STAMP.TXT", 0x10)) << "the directory bit is never set on a file";
  EXPECT_EQ(0, platform::DosDeleteFile("STAMP.TXT"));
}

// Names with every byte from 0x80 to 0xFF: what a search finds of a file it made is a name
// that reaches the same file, so that a directory can be emptied by what its search lists.
TEST_F(DosScratchTest, NamesWithEveryByteAbove0x7FAreFoundAsTheFilesTheyName) {
  std::vector<std::string> made;
  // The inner loop does the counting. Each name takes six bytes, the first being N, 0x80 to 0x82,
  // a dot, 0x83 to 0x85, which fits 8.3. The 128 values fill 21 names and leave 0xFE and 0xFF for
  // a 22nd, padded with 0x80. byte is wider than 8 bits, so it can reach 0x100 and end the loop.
  for (unsigned byte = 0x80; byte <= 0xFF;) {
    std::string name = "N";
    for (int i = 0; i < 6; ++i) {
      if (i == 3) name += '.';
      name += static_cast<char>(byte <= 0xFF ? byte++ : 0x80);
    }
    platform::DosHandle handle = -1;
    ASSERT_EQ(0, platform::DosCreateFile(name.c_str(), 0, handle)) << name;
    ASSERT_EQ(0, platform::DosCloseFile(handle));
    made.push_back(name);
  }
  platform::FindRecord record{};
  platform::DosSetTransferArea(&record);
  std::vector<std::string> found;
  for (platform::DosError error = platform::DosFindFirst("*.*", 0); error == 0; error = platform::DosFindNext()) {
    // The name is copied out because the next find writes over the record. Deleting waits until
    // the list is complete, so the search never runs over a directory that is changing.
    found.emplace_back(record.name);
  }
  // Had two of the names led to one file, the second create would have replaced the first, and
  // fewer would be found than made.
  EXPECT_EQ(made.size(), found.size()) << "every file is listed";
  // The deletes use the names as the search gave them, not those in made: this is the check that a
  // listed name leads back to its file.
  for (const std::string& name : found) EXPECT_EQ(0, platform::DosDeleteFile(name.c_str())) << name;
  EXPECT_NE(0, platform::DosFindFirst("*.*", 0)) << "nothing is left";
}

}  // namespace
}  // namespace dostest
