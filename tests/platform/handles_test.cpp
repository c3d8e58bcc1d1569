// tests/platform/handles_test.cpp: DOS handles: numbering, the table's limit, access and sharing modes between the
// handles of the process, write of zero bytes, and names found case-blind and created as given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "tests/common/host_fixture.h"

namespace {

class HandlesTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteHostFile(OnC("SHARED.BIN"), "0123456789");
  }
};

TEST_F(HandlesTest, HandlesAreSmallNumbersFromFiveAndRunOut) {
  std::vector<platform::DosHandle> handles;
  platform::DosError error = platform::DosOk;
  // Bounded: a table that never runs out ends the loop with DosOk, which fails below.
  for (int opened = 0; opened < 1000; ++opened) {
    platform::DosHandle handle = -1;
    error = platform::DosOpenFile("C:\\SHARED.BIN", 0x40, handle);
    if (error != platform::DosOk) break;
    handles.push_back(handle);
  }
  EXPECT_DOS_CODE(4, error);
  ASSERT_FALSE(handles.empty());
  EXPECT_EQ(5, handles.front());
  EXPECT_LT(handles.back(), 256);
  for (const platform::DosHandle handle : handles) EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  EXPECT_DOS_CODE(6, platform::DosCloseFile(handles.front()));
}

TEST_F(HandlesTest, SharingModesBetweenHandles) {
  struct Case {
    std::uint8_t first;
    std::uint8_t second;
    std::uint16_t code;
  };
  const Case cases[] = {
      {0x20, 0x20, 0},   // read deny-write twice: the archive reader's way
      {0x20, 0x22, 32},  // a writer against deny-write
      {0x12, 0x20, 32},  // deny-all against anything
      {0x20, 0x12, 32},  // deny-all cannot open over a reader
      {0x40, 0x42, 0},   // deny-none both
      {0x30, 0x40, 32},  // deny-read against a reader
      {0x31, 0x42, 32},  // a reader's deny-none open against a deny-read writer
      {0x31, 0x41, 0},   // writers only, one denying reads
      {0x02, 0x00, 0},   // compatibility opens share with each other
      {0x02, 0x40, 32},  // compatibility against a sharing mode
  };
  for (const Case& c : cases) {
    platform::DosHandle first = -1, second = -1;
    ASSERT_DOS_CODE(0, platform::DosOpenFile("C:\\SHARED.BIN", c.first, first));
    EXPECT_DOS_CODE(c.code, platform::DosOpenFile("C:\\shared.bin", c.second, second))
        << std::hex << "0x" << int{c.first} << " then 0x" << int{c.second};
    if (c.code == 0) {
      EXPECT_DOS_CODE(0, platform::DosCloseFile(second));
    }
    EXPECT_DOS_CODE(0, platform::DosCloseFile(first));
  }
}

// A child process that opens C:\SHARED.BIN (created when `openMode` is negative), says so on a
// pipe and keeps it open until told to end.
class OtherProcess {
 public:
  explicit OtherProcess(int openMode) {
    if (pipe(ready_) != 0 || pipe(end_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    platform::DosHandle handle = -1;
    const platform::DosError opened =
        openMode < 0 ? platform::DosCreateFile("C:\\SHARED.BIN", 0, handle)
                     : platform::DosOpenFile("C:\\SHARED.BIN", static_cast<std::uint8_t>(openMode), handle);
    const char said = opened == platform::DosOk ? 'o' : 'x';
    (void)!write(ready_[1], &said, 1);
    char ignored = 0;
    (void)!read(end_[0], &ignored, 1);
    _exit(0);
  }
  // True once the child has the file open (waits at most 10 seconds).
  bool Opened() {
    pollfd ready{ready_[0], POLLIN, 0};
    char said = 0;
    return pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(ready_[0], &said, 1) == 1 && said == 'o';
  }
  void End() {
    if (pid_ <= 0) return;
    (void)!write(end_[1], "e", 1);
    int status = 0;
    (void)waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  ~OtherProcess() {
    End();
    for (const int descriptor : {ready_[0], ready_[1], end_[0], end_[1]}) close(descriptor);
  }

 private:
  int ready_[2] = {-1, -1};
  int end_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The sharing modes hold between processes too: while another process has the file open, an
// open that either mode denies is refused (32); once it closed, the open goes through.
TEST_F(HandlesTest, SharingModesHoldAcrossProcesses) {
  constexpr int Create = -1;
  struct Case {
    const char* what;
    int otherMode;
    int mode;
    platform::DosError expected;
  };
  const Case cases[] = {
      {"two creates (compatibility mode, writing)", Create, Create, platform::DosSharingViolation},
      {"a reader after a create", Create, 0x00, platform::DosSharingViolation},
      {"a create after a reader", 0x00, Create, platform::DosSharingViolation},
      {"two readers in compatibility mode", 0x00, 0x00, platform::DosOk},
      {"two readers denying write", 0x20, 0x20, platform::DosOk},
      {"a writer after a reader denying write", 0x20, 0x41, platform::DosSharingViolation},
      {"a reader after a writer denying none", 0x41, 0x40, platform::DosOk},
      {"a reader after a writer denying read", 0x31, 0x40, platform::DosSharingViolation},
      {"a reader after an exclusive open", 0x12, 0x40, platform::DosSharingViolation},
      {"two opens denying none", 0x42, 0x42, platform::DosOk},
  };
  auto open = [](int mode, platform::DosHandle& handle) {
    return mode == Create ? platform::DosCreateFile("C:\\SHARED.BIN", 0, handle)
                          : platform::DosOpenFile("C:\\SHARED.BIN", static_cast<std::uint8_t>(mode), handle);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OtherProcess other(c.otherMode);
    ASSERT_TRUE(other.Opened()) << "the other process could not open the file";
    platform::DosHandle handle = -1;
    EXPECT_DOS_CODE(c.expected, open(c.mode, handle));
    if (c.expected == platform::DosOk) {
      EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
    }
    other.End();
    ASSERT_DOS_CODE(0, open(c.mode, handle));
    EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  }
  // A refused create leaves the other process's file as it was.
  WriteHostFile(OnC("SHARED.BIN"), "0123456789");
  OtherProcess reader(0x00);
  ASSERT_TRUE(reader.Opened());
  platform::DosHandle handle = -1;
  EXPECT_DOS_CODE(32, platform::DosCreateFile("C:\\SHARED.BIN", 0, handle));
  EXPECT_EQ("0123456789", ReadHostFile(OnC("SHARED.BIN")));
}

TEST_F(HandlesTest, AccessModeIsEnforcedPerHandle) {
  platform::DosHandle reader = -1, writer = -1;
  ASSERT_DOS_CODE(0, platform::DosOpenFile("C:\\SHARED.BIN", 0x00, reader));
  ASSERT_DOS_CODE(0, platform::DosOpenFile("C:\\SHARED.BIN", 0x01, writer));
  char byte = 0;
  std::uint16_t done = 0;
  EXPECT_DOS_CODE(5, platform::DosWriteFile(reader, "x", 1, done));
  EXPECT_DOS_CODE(5, platform::DosReadFile(writer, &byte, 1, done));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(reader));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(writer));
}

TEST_F(HandlesTest, OpenFileCannotBeDeletedOrCreatedOverInASharingMode) {
  platform::DosHandle handle = -1;
  ASSERT_DOS_CODE(0, platform::DosOpenFile("C:\\SHARED.BIN", 0x20, handle));
  EXPECT_DOS_CODE(5, platform::DosDeleteFile("C:\\SHARED.BIN"));
  platform::DosHandle created = -1;
  EXPECT_DOS_CODE(32, platform::DosCreateFile("C:\\SHARED.BIN", 0, created));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  EXPECT_DOS_CODE(0, platform::DosDeleteFile("C:\\SHARED.BIN"));
}

TEST_F(HandlesTest, WriteOfZeroBytesSetsTheLengthToThePosition) {
  platform::DosHandle handle = -1;
  ASSERT_DOS_CODE(0, platform::DosOpenFile("C:\\SHARED.BIN", 0x02, handle));
  std::uint32_t position = 0;
  ASSERT_DOS_CODE(0, platform::DosSeekFile(handle, 4, 0, position));
  std::uint16_t done = 99;
  EXPECT_DOS_CODE(0, platform::DosWriteFile(handle, nullptr, 0, done));
  EXPECT_EQ(0, done);
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  EXPECT_EQ("0123", ReadHostFile(OnC("SHARED.BIN")));
}

TEST_F(HandlesTest, NamesAreFoundCaseBlindAndCreatedAsGiven) {
  platform::DosHandle handle = -1;
  ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\MixCase.Txt", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  EXPECT_TRUE(HostExists(OnC("MixCase.Txt")));
  ASSERT_DOS_CODE(0, platform::DosOpenFile("c:\\MIXCASE.TXT", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  // Windows-1252 names: the host name is their UTF-8 form; lower and upper case meet.
  ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\CAF\xC9.TXT", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  EXPECT_TRUE(HostExists(OnC("CAF\xC3\x89.TXT")));
  EXPECT_DOS_CODE(0, platform::DosOpenFile("C:\\caf\xE9.txt", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
}

// What a folder holds is kept between lookups, yet what others do in it is seen: files made,
// renamed and deleted beside the DOS services are found (or not) as they now stand.
TEST_F(HandlesTest, NamesMadeRenamedAndDeletedByOthersAreSeen) {
  const std::string folder = MakeHostFolder("c/DIR");
  platform::DosHandle handle = -1;
  ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\DIR\\OWN.TXT", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  // Each change by another process lands a moment later than the one before: the folder's time
  // moves with it.
  auto changedLater = [&, seconds = 1000000000L]() mutable {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    seconds += 1;
    ASSERT_EQ(0, utimensat(AT_FDCWD, folder.c_str(), times, 0));
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* present;
    const char* absent;
  };
  const Step steps[] = {
      {"made", [&] { WriteHostFile(folder + "/Other.txt", "x"); }, "C:\\DIR\\OTHER.TXT", "C:\\DIR\\NONE.TXT"},
      {"renamed", [&] { std::filesystem::rename(folder + "/Other.txt", folder + "/moved.TXT"); }, "C:\\DIR\\MOVED.TXT",
       "C:\\DIR\\OTHER.TXT"},
      {"deleted", [&] { std::filesystem::remove(folder + "/OWN.TXT"); }, "C:\\DIR\\MOVED.TXT", "C:\\DIR\\OWN.TXT"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    changedLater();
    EXPECT_DOS_CODE(0, platform::DosOpenFile(step.present, 0, handle));
    EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
    EXPECT_DOS_CODE(2, platform::DosOpenFile(step.absent, 0, handle));
  }
  // The services' own changes are known at once, and the name as written wins over another case.
  ASSERT_DOS_CODE(0, platform::DosRenameFile("C:\\DIR\\MOVED.TXT", "C:\\DIR\\BACK.TXT"));
  EXPECT_DOS_CODE(2, platform::DosOpenFile("C:\\DIR\\MOVED.TXT", 0, handle));
  WriteHostFile(folder + "/back.txt", "other case");
  changedLater();
  ASSERT_DOS_CODE(0, platform::DosOpenFile("C:\\DIR\\back.txt", 0, handle));
  char read[16] = {};
  std::uint16_t done = 0;
  EXPECT_DOS_CODE(0, platform::DosReadFile(handle, read, sizeof read - 1, done));
  EXPECT_STREQ("other case", read);
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  ASSERT_DOS_CODE(0, platform::DosDeleteFile("C:\\DIR\\BACK.TXT"));
  EXPECT_FALSE(HostExists(folder + "/BACK.TXT"));
  EXPECT_TRUE(HostExists(folder + "/back.txt"));
}

TEST_F(HandlesTest, LongNamesAreCutToEightThree) {
  platform::DosHandle handle = -1;
  ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\LONGFILENAME.TEXT", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  EXPECT_TRUE(HostExists(OnC("LONGFILE.TEX")));
  EXPECT_DOS_CODE(2, platform::DosCreateFile("C:\\A.B.C", 0, handle));
  EXPECT_DOS_CODE(2, platform::DosCreateFile("C:\\NAME?.TXT", 0, handle));
}

TEST_F(HandlesTest, OnlyRegularHostFilesOpen) {
  // A pipe would hold an open (or a read) until some other program came to its other end.
  ASSERT_EQ(0, mkfifo(OnC("PIPE").c_str(), 0666));
  for (const std::uint8_t mode : std::initializer_list<std::uint8_t>{0x00, 0x01, 0x02, 0x40}) {
    platform::DosHandle handle = -1;
    EXPECT_DOS_CODE(5, platform::DosOpenFile("C:\\PIPE", mode, handle)) << int{mode};
  }
  platform::DosHandle handle = -1;
  EXPECT_DOS_CODE(5, platform::DosCreateFile("C:\\PIPE", 0, handle));
}

}  // namespace

// Reads and seeks give the file's own bytes and positions in every open mode, wherever a read
// starts and ends: across the 4, 8, 32 and 64 KB marks where a reader's read-ahead would end, at
// the end of the file, past it, and larger than any read-ahead.
TEST_F(HandlesTest, ReadsAndSeeksGiveTheFilesBytesInEveryMode) {
  std::string content(100000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  WriteHostFile(OnC("BIG.BIN"), content);
  struct Step {
    std::int32_t offset;
    std::uint8_t origin;
    std::uint16_t count;
  };
  const std::vector<Step> steps = {
      {0, 0, 16},      {0, 1, 1},     {0, 1, 4079},     {0, 1, 40},     {32760, 0, 8},    {0, 1, 1},
      {32767, 0, 2},   {-3, 1, 6},    {30000, 0, 5000}, {0, 1, 32768},  {5, 0, 40000},    {65530, 0, 12},
      {0, 0, 65535},   {0, 1, 65535}, {-5, 2, 10},      {0, 1, 10},     {-100000, 2, 3},  {99990, 0, 100},
      {200000, 0, 10}, {8191, 0, 0},  {0, 1, 1},        {-1, 1, 32769}, {98303, 0, 2000}, {1, 2, 1},
  };
  for (const std::uint8_t mode : std::initializer_list<std::uint8_t>{0x00, 0x10, 0x20, 0x40, 0x12}) {
    SCOPED_TRACE(int{mode});
    platform::DosHandle handle = -1;
    ASSERT_DOS_CODE(0, platform::DosOpenFile("C:\\BIG.BIN", mode, handle));
    long long at = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = steps[i];
      const long long base = step.origin == 0 ? 0 : step.origin == 1 ? at : static_cast<long long>(content.size());
      std::uint32_t position = 0;
      ASSERT_DOS_CODE(0, platform::DosSeekFile(handle, step.offset, step.origin, position));
      at = base + step.offset;
      EXPECT_EQ(at, position);
      std::string got(step.count, '\0');
      std::uint16_t done = 0;
      ASSERT_DOS_CODE(0, platform::DosReadFile(handle, got.data(), step.count, done));
      const std::size_t from = std::min(static_cast<std::size_t>(at), content.size());
      const std::string wanted = content.substr(from, step.count);
      EXPECT_EQ(wanted.size(), done);
      got.resize(done);
      EXPECT_TRUE(got == wanted);
      at += done;
    }
    EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  }
}

// A reader that another handle may write under sees every write at once; one that denies
// writing keeps every writer away, so what it has read ahead stays true.
TEST_F(HandlesTest, AReaderSeesWritesOfHandlesItLetsWrite) {
  struct Case {
    std::uint8_t reader;
    std::uint8_t writer;
    platform::DosError writerOpen;
  };
  const Case cases[] = {{0x00, 0x02, 0}, {0x40, 0x41, 0}, {0x40, 0x42, 0}, {0x20, 0x41, 32}, {0x10, 0x41, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.reader});
    WriteHostFile(OnC("SHARED.BIN"), "0123456789");
    platform::DosHandle reader = -1, writer = -1;
    ASSERT_DOS_CODE(0, platform::DosOpenFile("C:\\SHARED.BIN", c.reader, reader));
    char first[3] = {};
    std::uint16_t done = 0;
    ASSERT_DOS_CODE(0, platform::DosReadFile(reader, first, 2, done));
    EXPECT_STREQ("01", first);
    ASSERT_DOS_CODE(c.writerOpen, platform::DosOpenFile("C:\\SHARED.BIN", c.writer, writer));
    const bool written = c.writerOpen == platform::DosOk;
    if (written) {
      std::uint32_t position = 0;
      ASSERT_DOS_CODE(0, platform::DosSeekFile(writer, 2, 0, position));
      ASSERT_DOS_CODE(0, platform::DosWriteFile(writer, "ab", 2, done));
      ASSERT_DOS_CODE(0, platform::DosWriteFile(writer, "XYZ", 3, done));
    }
    char rest[16] = {};
    ASSERT_DOS_CODE(0, platform::DosReadFile(reader, rest, sizeof rest - 1, done));
    EXPECT_STREQ(written ? "abXYZ789" : "23456789", rest);
    if (written) {
      EXPECT_DOS_CODE(0, platform::DosCloseFile(writer));
    }
    EXPECT_DOS_CODE(0, platform::DosCloseFile(reader));
  }
}

// A DOS date and time is local time under the time zone of the moment it is set: the same
// stamp twice, another stamp, and the same ones again under another zone.
TEST_F(HandlesTest, FileTimesAreLocalTimeUnderTheZoneOfTheMoment) {
  const char* const saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  struct Step {
    const char* zone;
    int year, month, day, hour, minute, second;
  };
  const Step steps[] = {
      {"UTC0", 1995, 8, 15, 14, 30, 44}, {"UTC0", 1995, 8, 15, 14, 30, 44}, {"UTC0", 2001, 1, 2, 3, 4, 6},
      {"EST5", 2001, 1, 2, 3, 4, 6},     {"EST5", 1995, 8, 15, 14, 30, 44}, {"UTC0", 1995, 8, 15, 14, 30, 44},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.zone) + " " + std::to_string(step.year));
    setenv("TZ", step.zone, 1);
    tzset();
    tm local{};
    local.tm_year = step.year - 1900;
    local.tm_mon = step.month - 1;
    local.tm_mday = step.day;
    local.tm_hour = step.hour;
    local.tm_min = step.minute;
    local.tm_sec = step.second;
    local.tm_isdst = -1;
    const time_t expected = mktime(&local);
    const auto date = static_cast<std::uint16_t>((step.year - 1980) << 9 | step.month << 5 | step.day);
    const auto time = static_cast<std::uint16_t>(step.hour << 11 | step.minute << 5 | step.second / 2);
    platform::DosHandle handle = -1;
    ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\STAMP.TXT", 0, handle));
    ASSERT_DOS_CODE(0, platform::DosSetFileTime(handle, time, date));
    ASSERT_DOS_CODE(0, platform::DosCloseFile(handle));
    struct stat status {};
    ASSERT_EQ(0, stat(OnC("STAMP.TXT").c_str(), &status));
    EXPECT_EQ(expected, status.st_mtime);
  }
  if (saved != nullptr) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// Creating only what is new: a free name is made; a file, a folder or a link of that name is
// left as it is and answers 80.
TEST_F(HandlesTest, ACreateOfANewFileLeavesWhatHasTheNameAlone) {
  MakeHostFolder("c/FOLDER");
  ASSERT_EQ(0, symlink(OnC("SHARED.BIN").c_str(), OnC("LINK.BIN").c_str()));
  struct Case {
    const char* path;
    platform::DosError expected;
  };
  const Case cases[] = {
      {"C:\\NEW.BIN", 0}, {"C:\\shared.bin", 80}, {"C:\\FOLDER", 80}, {"C:\\LINK.BIN", 80}, {"C:\\NEW.BIN", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::DosHandle handle = -1;
    EXPECT_DOS_CODE(c.expected, platform::HostCreateNewFile(c.path, 0, handle));
    if (c.expected == platform::DosOk) {
      EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
    }
    EXPECT_EQ("0123456789", ReadHostFile(OnC("SHARED.BIN")));
  }
  EXPECT_TRUE(HostExists(OnC("NEW.BIN")));
}
