// tests/support/file_test.cpp: the file layer's failure convention over the real host layer: results, LastDosError,
// seeks, short reads and writes, rename and delete codes, drive test, attributes and time stamps.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "support/file.h"
#include "tests/common/host_fixture.h"

namespace {

using support::FileHandle;
using support::LastDosError;

// Adds nothing to the shared host fixture; the subclass only gives these tests a suite name of
// their own.
class FileTest : public testhost::HostTest {};

TEST_F(FileTest, CreateWriteSeekReadClose) {
  const FileHandle handle = support::FileCreate("C:\\DATA.BIN", 0);
  ASSERT_NE(support::NoFile, handle);
  EXPECT_EQ(5, support::FileWrite(handle, "hello", 5));
  EXPECT_EQ(0, support::FileSeek(handle, 0, support::SeekFromStart));
  char buffer[16] = {};
  // Asks for 16 bytes and gets 5. The buffer starts zeroed, so the byte after "hello" is still the
  // terminator that the string comparison needs.
  EXPECT_EQ(5, support::FileRead(handle, buffer, sizeof buffer));  // short: the end came first
  EXPECT_LAST_DOS_ERROR(0);
  EXPECT_STREQ("hello", buffer);
  EXPECT_EQ(0, support::FileRead(handle, buffer, sizeof buffer));  // at the end
  EXPECT_LAST_DOS_ERROR(0);
  // A seek answers the new position counted from the start of the file, so offset 0 from the end
  // gives the length, 5.
  EXPECT_EQ(5, support::FileSeek(handle, 0, support::SeekFromEnd));
  // 5 + 95 = 100. Moving past the end does not lengthen the file by itself: after the close it
  // still holds just "hello".
  EXPECT_EQ(100, support::FileSeek(handle, 95, support::SeekFromCurrent));  // beyond the end
  EXPECT_EQ(0, support::FileClose(handle));
  EXPECT_EQ("hello", ReadHostFile(OnC("DATA.BIN")));
}

TEST_F(FileTest, CreateEmptiesAnExistingFile) {
  WriteHostFile(OnC("OLD.TXT"), "old contents");
  const FileHandle handle = support::FileCreate("c:\\old.txt", 0);
  ASSERT_NE(support::NoFile, handle);
  EXPECT_EQ(0, support::FileClose(handle));
  EXPECT_EQ("", ReadHostFile(OnC("OLD.TXT")));
  EXPECT_FALSE(HostExists(OnC("old.txt")));  // found case-blind, not made anew
}

TEST_F(FileTest, FailuresGiveMinusOneAndTheCode) {
  WriteHostFile(OnC("FILE.TXT"), "x");
  // Handles and counts have different types, so each lambda widens its result to 32 bits and one
  // table can hold them all. The lambdas capture nothing, which lets them convert to plain
  // function pointers.
  struct Case {
    const char* what;
    std::int32_t (*call)();
    std::uint16_t code;
  };
  const Case cases[] = {
      {"open missing", [] { return std::int32_t{support::FileOpen("C:\\NOSUCH.TXT", 0)}; }, 2},
      {"open in missing folder", [] { return std::int32_t{support::FileOpen("C:\\NODIR\\X.TXT", 0)}; }, 3},
      {"open on unknown drive", [] { return std::int32_t{support::FileOpen("Q:\\X.TXT", 0)}; }, 3},
      {"open with access 3", [] { return std::int32_t{support::FileOpen("C:\\FILE.TXT", 0x03)}; }, 12},
      {"open with sharing 5", [] { return std::int32_t{support::FileOpen("C:\\FILE.TXT", 0x50)}; }, 12},
      {"open a directory", [] { return std::int32_t{support::FileOpen("C:\\", 0)}; }, 5},
      {"open a wildcard", [] { return std::int32_t{support::FileOpen("C:\\*.TXT", 0)}; }, 2},
      {"create in missing folder", [] { return std::int32_t{support::FileCreate("C:\\NODIR\\X.TXT", 0)}; }, 3},
      {"create a directory bit", [] { return std::int32_t{support::FileCreate("C:\\NEW.TXT", 0x10)}; }, 5},
      {"close unopened", [] { return std::int32_t{support::FileClose(7)}; }, 6},
      {"close -1", [] { return std::int32_t{support::FileClose(support::NoFile)}; }, 6},
      {"read unopened",
       [] {
         char b;
         return support::FileRead(9, &b, 1);
       },
       6},
      {"write unopened", [] { return support::FileWrite(9, "x", 1); }, 6},
      {"seek unopened", [] { return support::FileSeek(9, 1234, 0); }, 6},
  };
  for (const Case& c : cases) {
    // 99 is none of the expected codes, so a call that fails without storing its code is caught,
    // as is a code left over from the previous case.
    LastDosError = 99;
    EXPECT_EQ(-1, c.call()) << c.what;
    EXPECT_LAST_DOS_ERROR(c.code) << c.what;
  }
}

// The file is 3 bytes long, and the positions below follow from that. A refused seek must answer
// exactly -1, not the negative position it would have reached.
TEST_F(FileTest, FailedSeekIsMinusOneInAll32Bits) {
  WriteHostFile(OnC("FILE.TXT"), "abc");
  const FileHandle handle = support::FileOpen("C:\\FILE.TXT", 0);
  ASSERT_NE(support::NoFile, handle);
  for (const std::int32_t offset : {-4, -100000, INT32_MIN}) {
    EXPECT_EQ(-1, support::FileSeek(handle, offset, support::SeekFromStart)) << offset;
    EXPECT_NE(0, LastDosError);
  }
  // Origin 3 is not one of start, current or end, and is refused as an invalid function, code 1.
  EXPECT_EQ(-1, support::FileSeek(handle, 0, 3));
  EXPECT_LAST_DOS_ERROR(1);
  // 3 - 1 = 2. This position is the starting point for the two refused seeks that follow.
  EXPECT_EQ(2, support::FileSeek(handle, -1, support::SeekFromEnd));
  // 2 + INT32_MAX does not fit a signed 32-bit position, so the seek must be refused and not wrap
  // round to a negative one.
  EXPECT_EQ(-1, support::FileSeek(handle, INT32_MAX, support::SeekFromCurrent));
  // 3 - 4 = -1 lies before the start. The answer looks the same as the target here, so the next
  // seek is what proves that the position stayed at 2.
  EXPECT_EQ(-1, support::FileSeek(handle, -4, support::SeekFromEnd));
  EXPECT_EQ(2, support::FileSeek(handle, 0, support::SeekFromCurrent));  // refused seeks did not move it
  EXPECT_EQ(0, support::FileClose(handle));
}

TEST_F(FileTest, WriteToAFullDiskGivesTheShortCount) {
  const FileHandle handle = support::FileCreate("C:\\FULL.BIN", 0);
  ASSERT_NE(support::NoFile, handle);
  // The fault strikes the second write from here and lets 3 of its bytes through: "first." goes
  // out whole, then "sec" of "second".
  platform::HostInjectFault(platform::HostCall::Write, 2, ENOSPC, 3);
  EXPECT_EQ(6, support::FileWrite(handle, "first.", 6));
  EXPECT_EQ(3, support::FileWrite(handle, "second", 6));
  // A full disk is not reported as an error. A caller learns of it only by comparing the count
  // returned, 3, with the count asked for, 6.
  EXPECT_LAST_DOS_ERROR(0);
  EXPECT_EQ(0, support::FileClose(handle));
  EXPECT_EQ("first.sec", ReadHostFile(OnC("FULL.BIN")));
}

TEST_F(FileTest, WriteErrorOtherThanAFullDiskFails) {
  const FileHandle handle = support::FileCreate("C:\\IO.BIN", 0);
  // The same host error, EIO, becomes code 29 from a write and 30 from a read, so the code depends
  // on the operation as well as on the host's errno. The handle can still be closed afterwards.
  platform::HostInjectFault(platform::HostCall::Write, 1, EIO);
  EXPECT_EQ(-1, support::FileWrite(handle, "data", 4));
  EXPECT_LAST_DOS_ERROR(29);
  platform::HostInjectFault(platform::HostCall::Read, 1, EIO);
  char byte;
  EXPECT_EQ(-1, support::FileRead(handle, &byte, 1));
  EXPECT_LAST_DOS_ERROR(30);
  EXPECT_EQ(0, support::FileClose(handle));
}

TEST_F(FileTest, DeleteAndRenameAnswerTheCode) {
  WriteHostFile(OnC("A.TXT"), "a");
  WriteHostFile(OnC("B.TXT"), "b");
  // POSIX rename does nothing and reports success when both names belong to the same file. The
  // file layer therefore has to find this case itself to answer 5.
  ASSERT_EQ(0, link(OnC("A.TXT").c_str(), OnC("SAME.TXT").c_str()));  // a second name of A.TXT
  MakeHostFolder("c/DIR");
  MakeHostFolder("d");
  // The prefix is set again once the d folder exists, because the rename across drives needs D: as
  // a known drive to reach code 17.
  ASSERT_TRUE(platform::HostSetPrefix(Prefix().c_str()));
  // Delete and rename hand back the code itself, not -1, and store the same code in LastDosError.
  // Both are checked for each case.
  struct Case {
    const char* what;
    support::Status (*call)();
    support::Status code;
  };
  const Case cases[] = {
      {"delete missing", [] { return support::FileDelete("C:\\NOSUCH.TXT"); }, 2},
      {"delete in missing folder", [] { return support::FileDelete("C:\\NODIR\\X"); }, 3},
      {"delete a directory", [] { return support::FileDelete("C:\\DIR"); }, 5},
      {"delete dot", [] { return support::FileDelete("C:\\DIR\\."); }, 5},
      {"delete dot dot", [] { return support::FileDelete("C:\\DIR\\.."); }, 5},
      {"rename onto existing", [] { return support::FileRename("C:\\A.TXT", "C:\\B.TXT"); }, 5},
      {"rename onto another name of itself", [] { return support::FileRename("C:\\A.TXT", "C:\\SAME.TXT"); }, 5},
      {"rename across drives", [] { return support::FileRename("C:\\A.TXT", "D:\\A.TXT"); }, 17},
      {"rename missing", [] { return support::FileRename("C:\\NOSUCH", "C:\\OTHER"); }, 2},
      {"rename into missing folder", [] { return support::FileRename("C:\\A.TXT", "C:\\NODIR\\A"); }, 3},
  };
  for (const Case& c : cases) {
    LastDosError = 99;
    EXPECT_DOS_CODE(c.code, c.call()) << c.what;
    EXPECT_LAST_DOS_ERROR(c.code) << c.what;
  }
  // None of the refused calls may have changed anything: both contents, the second name and the
  // folder are still there.
  EXPECT_EQ("a", ReadHostFile(OnC("A.TXT")));
  EXPECT_EQ("b", ReadHostFile(OnC("B.TXT")));
  EXPECT_EQ("a", ReadHostFile(OnC("SAME.TXT")));
  EXPECT_TRUE(HostExists(OnC("DIR")));

  // From here the calls succeed. Delete and rename leave LastDosError alone on success, unlike
  // FileSetTimeStamp, which clears it to 0, so callers must go by the returned code.
  LastDosError = 99;
  EXPECT_DOS_CODE(0, support::FileRename("c:\\a.txt", "C:\\DIR\\MOVED.TXT"));
  EXPECT_EQ("a", ReadHostFile(OnC("DIR/MOVED.TXT")));
  EXPECT_DOS_CODE(0, support::FileDelete("C:\\B.TXT"));
  EXPECT_FALSE(HostExists(OnC("B.TXT")));
  EXPECT_EQ(99, LastDosError);  // success leaves it as it was
}

TEST_F(FileTest, DriveIsValidEitherCaseAndKeepsTheCurrentDrive) {
  MakeHostFolder("d");
  ASSERT_TRUE(platform::HostSetPrefix(Prefix().c_str()));
  LastDosError = 42;
  for (const char letter : {'c', 'C', 'd', 'D'}) EXPECT_TRUE(support::DriveIsValid(letter)) << letter;
  // Besides letters without a folder, this tries two characters that are no letters. '@' comes
  // just before 'A' in ASCII, so a drive number worked out by subtraction would be -1.
  for (const char letter : {'e', 'Q', 'z', '1', '@'}) EXPECT_FALSE(support::DriveIsValid(letter)) << letter;
  // Drives count from A: as 0, so 2 is C:. Testing other drives must not leave one of them
  // selected.
  EXPECT_EQ(2, platform::DosCurrentDisk());
  EXPECT_EQ(42, LastDosError);
}

TEST_F(FileTest, AttributesReadBackAsSet) {
  WriteHostFile(OnC("FILE.TXT"), "x");
  // The single bits come first, then 0x27, which is all four together, and last 0x00 again, to
  // show that bits already set can be cleared.
  for (const std::uint8_t attributes : std::initializer_list<std::uint8_t>{0x00, 0x01, 0x02, 0x04, 0x20, 0x27, 0x00}) {
    support::FileSetAttributes("C:\\FILE.TXT", attributes);
    EXPECT_LAST_DOS_ERROR(0);
    // 0xFF is not among the values tried, so an output that was never filled in cannot pass for a
    // match.
    std::uint8_t read = 0xFF;
    ASSERT_DOS_CODE(0, platform::DosGetAttributes("C:\\FILE.TXT", read));
    EXPECT_EQ(attributes, read);
  }
  support::FileSetAttributes("C:\\NOSUCH.TXT", 0);
  EXPECT_LAST_DOS_ERROR(2);
  // 0x10 is the directory bit, which cannot be given to an ordinary file; creating a file with it
  // is refused with 5 as well.
  support::FileSetAttributes("C:\\FILE.TXT", 0x10);
  EXPECT_LAST_DOS_ERROR(5);
}

TEST_F(FileTest, ReadOnlyIsEnforcedEvenForTheSuperUser) {
  WriteHostFile(OnC("RO.TXT"), "keep");
  support::FileSetAttributes("C:\\RO.TXT", support::AttributeReadOnly);
  struct stat status {};
  ASSERT_EQ(0, stat(OnC("RO.TXT").c_str(), &status));
  // 0222 masks the write permission of owner, group and others; the read-only attribute must have
  // taken away all three.
  EXPECT_EQ(0u, status.st_mode & 0222);
  // The host lets root open a file for writing whatever its permission bits say, so this refusal
  // must come from the layer's own check of the attribute.
  EXPECT_EQ(support::NoFile, support::FileOpen("C:\\RO.TXT", support::OpenReadWrite));
  EXPECT_LAST_DOS_ERROR(5);
  EXPECT_EQ(support::NoFile, support::FileCreate("C:\\RO.TXT", 0));
  EXPECT_LAST_DOS_ERROR(5);
  // On a POSIX host, removing a file depends on the permissions of its folder, not on those of the
  // file, so delete needs a check of its own too.
  EXPECT_DOS_CODE(5, support::FileDelete("C:\\RO.TXT"));
  EXPECT_EQ("keep", ReadHostFile(OnC("RO.TXT")));
  const FileHandle reader = support::FileOpen("C:\\RO.TXT", support::OpenRead);
  EXPECT_NE(support::NoFile, reader);
  EXPECT_EQ(0, support::FileClose(reader));
}

// The super-user may write any file; an ordinary user only one with write permission, and the
// kept attribute bits of a file count as writing it. Drops the powers that set root apart.
void DropFilePowers() {
  // Process id 0 means the caller itself. Version 3 of the interface passes 64 capability bits as
  // two 32-bit halves, which is why data has two elements.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return;
  // All three capabilities have numbers below 32 and so lie in the first half. Only the effective
  // set is reduced.
  data[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH | 1u << CAP_FOWNER);
  (void)syscall(SYS_capset, &header, data);
}

// Sets each attribute byte in turn on a file; exits 0 when each reads back as set.
[[noreturn]] void SetAttributesAsAnOrdinaryUser(const char* path) {
  DropFilePowers();
  // The second, third, fourth and last steps start from a file that is already read-only. They
  // show that other bits can be changed on it and that the read-only bit can be removed without
  // root's powers.
  for (const std::uint8_t attributes : std::initializer_list<std::uint8_t>{0x01, 0x03, 0x21, 0x00, 0x01, 0x20}) {
    support::FileSetAttributes(path, attributes);
    std::uint8_t read = 0xFF;
    const platform::DosError error = platform::DosGetAttributes(path, read);
    if (LastDosError != 0 || error != 0 || read != attributes) {
      std::fprintf(stderr, "set %02X: LastDosError %u, read back %02X\n", attributes, LastDosError, read);
      // _Exit skips destructors and exit handlers, so the child process does not run cleanup that
      // belongs to the parent.
      std::_Exit(1);
    }
  }
  std::_Exit(0);
}

TEST_F(FileTest, ReadOnlyFileTakesOtherAttributesAndLosesItAgainForAnOrdinaryUser) {
  WriteHostFile(OnC("RO.TXT"), "x");
  // The statement runs in a child process, so the dropped capabilities are lost there only and
  // later tests keep theirs.
  EXPECT_EXIT(SetAttributesAsAnOrdinaryUser("C:\\RO.TXT"), ::testing::ExitedWithCode(0), "");
}

// Read-only governs later opens, not the handle that the create returns. Otherwise a file could
// not be made read-only and filled in one go.
TEST_F(FileTest, CreateWithReadOnlyStillWritesThroughItsHandle) {
  const FileHandle handle = support::FileCreate("C:\\NEW.TXT", support::AttributeReadOnly | support::AttributeHidden);
  ASSERT_NE(support::NoFile, handle);
  EXPECT_EQ(3, support::FileWrite(handle, "abc", 3));
  EXPECT_EQ(0, support::FileClose(handle));
  std::uint8_t read = 0;
  ASSERT_DOS_CODE(0, platform::DosGetAttributes("C:\\NEW.TXT", read));
  EXPECT_EQ(support::AttributeReadOnly | support::AttributeHidden, read);
  EXPECT_EQ("abc", ReadHostFile(OnC("NEW.TXT")));
}

TEST_F(FileTest, SetAttributesActsOnThePathCutTo79Characters) {
  // "C:\\" + eight "AAAAAAAA\\" (75 characters) + "F.TX" = 79; the whole path goes on.
  std::string dos = "C:\\";
  std::string host = "c/";
  for (int level = 0; level < 8; ++level) {
    dos += "AAAAAAAA\\";
    host += "AAAAAAAA/";
  }
  dos += "F.TX";
  ASSERT_EQ(79u, dos.size());
  // The file exists only under the 79-character name. The full path would lead into a folder F.TXT
  // that was never made, so the call can succeed only if it cuts the path first.
  WriteHostFile(Prefix(host + "F.TX"), "x");
  const std::string path = dos + "T\\" + std::string(19, 'Z');
  ASSERT_EQ(100u, path.size());
  support::FileSetAttributes(path.c_str(), support::AttributeHidden);
  EXPECT_LAST_DOS_ERROR(0);
  std::uint8_t read = 0;
  ASSERT_DOS_CODE(0, platform::DosGetAttributes(dos.c_str(), read));
  EXPECT_EQ(support::AttributeHidden, read);
}

TEST_F(FileTest, TimeStampRoundTripsAndAnUnopenableFileKeepsItsOwn) {
  WriteHostFile(OnC("STAMP.TXT"), "x");
  // 15 August 1995 14:30:44 in DOS form.
  const std::uint16_t date = (1995 - 1980) << 9 | 8 << 5 | 15;
  // Seconds are stored in steps of two, so 44 is kept as 22 and an odd second could not
  // round-trip. The fields add up to 28672 + 960 + 22 = 29654.
  const std::uint16_t time = 14 << 11 | 30 << 5 | 44 / 2;
  LastDosError = 99;
  // The packed stamp holds the date in its upper 16 bits and the time in its lower 16.
  support::FileSetTimeStamp("C:\\STAMP.TXT", static_cast<std::uint32_t>(date) << 16 | time);
  EXPECT_LAST_DOS_ERROR(0);
  platform::DosHandle handle = -1;
  ASSERT_DOS_CODE(0, platform::DosOpenFile("C:\\STAMP.TXT", 0, handle));
  std::uint16_t readTime = 0, readDate = 0;
  EXPECT_DOS_CODE(0, platform::DosGetFileTime(handle, readTime, readDate));
  EXPECT_EQ(date, readDate);
  EXPECT_EQ(time, readTime);
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));

  // FileSetAttributes reports code 2 for the same missing file, but here the failure is silent and
  // even the old LastDosError stays.
  LastDosError = 99;
  support::FileSetTimeStamp("C:\\NOSUCH.TXT", 0);
  EXPECT_EQ(99, LastDosError);  // nothing reported
}

}  // namespace
