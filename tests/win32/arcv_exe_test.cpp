// tests/win32/arcv_exe_test.cpp: arcv.exe as a Windows user runs it (under Wine): archives and a
// package made with the project's own writer and SETUP.EXE are listed, tested and extracted,
// damaged ones are refused with the host's exit codes, and no stored name, however hostile on
// Windows (devices, streams, drive-relative names, trailing dots), lands outside DIR.
// Arguments: the path of arcv.exe and of SETUP.EXE.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/package.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::wstring arcvProgram;  // argv[1]
std::string setupProgram;  // argv[2]

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

Bytes ArchiveOf(const std::vector<pack::Member>& members) {
  const pack::WrittenArchive written = pack::WriteArchive(members);
  EXPECT_EQ(written.error, "");
  return written.volumes.empty() ? Bytes() : written.volumes[0];
}

pack::Member Member(const std::string& name, const std::string& content) {
  pack::Member member = pack::MakeMember(name, TextBytes(content));
  member.timeStamp = pack::PackDosDateTime(1995, 8, 15, 14, 30, 44);
  return member;
}

struct ArcvRun {
  ::DWORD exitCode = 0xFFFFFFFF;
  std::string out, err;
};

// Every entry below a folder, relative to it with '/' separators, sorted.
std::vector<std::string> EntriesBelow(const fs::path& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(fs::relative(it->path(), folder).generic_string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool Holds(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

class ArcvExe : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = fs::temp_directory_path() / (std::string("arcv-exe-") + test->name());
    RemoveTree(Verbatim(work_).wstring());
    fs::create_directories(work_);
  }
  void TearDown() override { RemoveTree(Verbatim(work_).wstring()); }

  // Removes a folder and all below it by "\\?\" paths (std::filesystem's remove_all does not
  // reach below MAX_PATH under Wine).
  static void RemoveTree(const std::wstring& path) {
    ::WIN32_FIND_DATAW entry{};
    const ::HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != InvalidWindowsHandle) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring below = path + L"\\" + name;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveTree(below);
        } else {
          ::SetFileAttributesW(below.c_str(), FILE_ATTRIBUTE_NORMAL);
          ::DeleteFileW(below.c_str());
        }
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(path.c_str());
  }

  // The "\\?\" form of a path, which Windows takes at any length.
  static fs::path Verbatim(const fs::path& path) {
    return fs::path(L"\\\\?\\" + fs::absolute(path).make_preferred().wstring());
  }

  fs::path Work(const std::string& name = {}) const { return name.empty() ? work_ : work_ / fs::u8path(name); }

  // Runs arcv.exe with the words in `folder`, stdin from `input` (a file of the work folder, or
  // none), stdout and stderr to files.
  ArcvRun Arcv(const std::vector<std::string>& words, const fs::path& folder = {}, const std::string& input = {}) {
    std::wstring line = L"\"" + arcvProgram + L"\"";
    for (const std::string& word : words) line += L" \"" + fs::u8path(word).wstring() + L"\"";
    ::SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const fs::path outPath = Work("stdout.txt"), errPath = Work("stderr.txt");
    const ::HANDLE out =
        ::CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    const ::HANDLE err =
        ::CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    const ::HANDLE in = ::CreateFileW(input.empty() ? L"NUL" : Work(input).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
    ::STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    ::PROCESS_INFORMATION started{};
    const std::wstring where = (folder.empty() ? work_ : folder).wstring();
    ArcvRun run;
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, where.c_str(), &startup, &started)) {
      ::WaitForSingleObject(started.hProcess, 120000);
      ::GetExitCodeProcess(started.hProcess, &run.exitCode);
      ::CloseHandle(started.hThread);
      ::CloseHandle(started.hProcess);
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    ::CloseHandle(in);
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return run;
  }

  fs::path work_;
};

const std::vector<pack::Member>& DemoMembers() {
  static const std::vector<pack::Member> members = {
      Member("SETUPMN.EXE", "the installer"), Member("SETUP.INF", "[setup]\r\n"),
      Member("README.TXT", std::string(20000, 'r') + "the end"), Member("sub\\NOTES.TXT", "notes")};
  return members;
}

TEST_F(ArcvExe, ListsTestsAndExtractsAPackageAndAnArchive) {
  const Bytes archive = ArchiveOf(DemoMembers());
  WriteBytes(Work("demo.arv"), archive);
  Bytes package;
  ASSERT_EQ(pack::BuildPackage(ReadBytes(setupProgram), std::vector<Bytes>{archive}, package), pack::PackageStatus::Ok);
  WriteBytes(Work("SETUP.EXE"), package);
  for (const char* file : {"demo.arv", "SETUP.EXE"}) {
    SCOPED_TRACE(file);
    ArcvRun list = Arcv({"list", file});
    EXPECT_EQ(list.exitCode, 0u) << list.err;
    EXPECT_NE(list.out.find("README.TXT"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("4 members"), std::string::npos) << list.out;
    ArcvRun test = Arcv({"test", "--json", file});
    EXPECT_EQ(test.exitCode, 0u) << test.err;
    EXPECT_NE(test.out.find("\"name\":\"sub\\\\NOTES.TXT\""), std::string::npos) << test.out;
    ArcvRun info = Arcv({"info", file});
    EXPECT_EQ(info.exitCode, 0u) << info.err;
  }
  ArcvRun extract = Arcv({"extract", "SETUP.EXE", "-d", "out"});
  EXPECT_EQ(extract.exitCode, 0u) << extract.err;
  EXPECT_EQ(ReadText(Work("out/README.TXT")), std::string(20000, 'r') + "the end");
  EXPECT_EQ(ReadText(Work("out/sub/NOTES.TXT")), "notes");
  // Kept, not replaced, without -o; exit 1 as on the host.
  ArcvRun again = Arcv({"extract", "demo.arv", "-d", "out"});
  EXPECT_EQ(again.exitCode, 1u) << again.err;
  EXPECT_NE(again.err.find("exists; kept"), std::string::npos) << again.err;
  // The member to stdout, byte for byte (no CR added), and an archive from stdin.
  ArcvRun member = Arcv({"extract", "-p", "demo.arv", "SETUP.INF"});
  EXPECT_EQ(member.out, "[setup]\r\n");
  ArcvRun piped = Arcv({"list", "-"}, {}, "demo.arv");
  EXPECT_EQ(piped.exitCode, 0u) << piped.err;
  EXPECT_NE(piped.out.find("4 members"), std::string::npos) << piped.out;
}

TEST_F(ArcvExe, DamagedArchivesAnswerTheHostsExitCodes) {
  Bytes archive = ArchiveOf(DemoMembers());
  WriteBytes(Work("short.arv"),
             Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(archive.size() / 2)));
  archive[archive.size() - 3] ^= 0x55;  // in the last member's data: its CRC fails
  WriteBytes(Work("flipped.arv"), archive);
  WriteBytes(Work("none.arv"), TextBytes("no archive here"));
  struct Case {
    std::string file;
    ::DWORD exitCode;
  };
  for (const Case& c : {Case{"short.arv", 2}, Case{"flipped.arv", 2}, Case{"none.arv", 3}, Case{"missing.arv", 3}}) {
    SCOPED_TRACE(c.file);
    ArcvRun test = Arcv({"test", c.file});
    EXPECT_NE(test.exitCode, 0u) << test.err;
    EXPECT_EQ(test.exitCode, c.exitCode) << test.err;
    ArcvRun extract = Arcv({"extract", c.file, "-d", "out"});
    EXPECT_NE(extract.exitCode, 0u) << extract.err;
    for (const std::string& entry : EntriesBelow(Work("out")))
      EXPECT_EQ(entry.find("~ARV"), std::string::npos) << entry;
  }
}

// A split archive: the later volumes are found beside the first, case-blind, and read on.
TEST_F(ArcvExe, ReadsEveryVolumeOfASplitArchive) {
  std::vector<pack::Member> members;
  for (int i = 0; i < 12; ++i) {
    std::string content;
    for (int line = 0; line < 400; ++line)
      content += "file " + std::to_string(i) + " line " + std::to_string(line) + "\n";
    pack::Member member = Member("FILE" + std::to_string(i) + ".TXT", content);
    member.storage = pack::Storage::Stored;
    members.push_back(member);
  }
  pack::ArchiveOptions options;
  options.maxVolumeSize = 16000;
  const pack::WrittenArchive written = pack::WriteArchive(members, options);
  ASSERT_EQ(written.error, "");
  ASSERT_GT(written.volumes.size(), 2u);
  WriteBytes(Work("disk.arv"), written.volumes[0]);
  for (std::size_t v = 1; v < written.volumes.size(); ++v) {
    WriteBytes(Work("DISK.A0" + std::to_string(v + 1)), written.volumes[v]);
  }
  ArcvRun test = Arcv({"test", "disk.arv"});
  EXPECT_EQ(test.exitCode, 0u) << test.err;
  EXPECT_NE(test.out.find("All 12 members OK"), std::string::npos) << test.out;
  ArcvRun extract = Arcv({"extract", "disk.arv", "-d", "out"});
  EXPECT_EQ(extract.exitCode, 0u) << extract.err;
  for (const pack::Member& member : members) {
    EXPECT_EQ(ReadText(Work("out/" + member.name)), std::string(member.data.begin(), member.data.end())) << member.name;
  }
}

// The names of the host's suite and those only Windows makes dangerous.
const std::vector<std::string> HostileNames = {
    "..\\..\\escape1.txt",
    "\\rooted.txt",
    "C:\\drive.txt",
    "C:x.txt",
    "C:..\\drive2.txt",
    "a/../../slash.txt",
    "\\\\server\\share\\unc.txt",
    "CON",
    "NUL.TXT",
    "com1.log",
    "LPT1.a.b",
    "dir\\aux.c",
    "AUX",
    "a.txt:b",
    "b.txt::$DATA",
    "trail.",
    "space ",
    "dots...",
    "Case.TXT",
    "CASE.txt",
    "..",
    "CONIN$",
    "dir.\\x.txt",
    "sub\\.\\ok.txt",
    "",
};

TEST_F(ArcvExe, HostileNamesStayInsideTheFolder) {
  std::vector<pack::Member> members;
  for (std::size_t i = 0; i < HostileNames.size(); ++i) {
    members.push_back(Member(HostileNames[i], "member " + std::to_string(i)));
  }
  WriteBytes(Work("evil.arv"), ArchiveOf(members));
  fs::create_directories(Work("box"));
  struct Case {
    std::vector<std::string> options;
    ::DWORD exitCode;  // -n keeps the second of the names that collide case-blind: exit 1
  };
  for (const Case& c : {Case{{"-o"}, 0}, Case{{"-j", "-L", "-o"}, 0}, Case{{"-n"}, 1}}) {
    const std::vector<std::string>& options = c.options;
    std::vector<std::string> words = {"x", "../evil.arv", "-d", "dir"};
    words.insert(words.end(), options.begin(), options.end());
    ArcvRun run = Arcv(words, Work("box"));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::vector<std::string> entries = EntriesBelow(Work("box"));
    for (const std::string& entry : entries) {
      SCOPED_TRACE(entry);
      EXPECT_EQ(entry.rfind("dir", 0), 0u);
      EXPECT_EQ(entry.find("~ARV"), std::string::npos);
      EXPECT_EQ(entry.find(':'), std::string::npos);  // no stream, no drive
      EXPECT_NE(entry.back(), '.');
      EXPECT_NE(entry.back(), ' ');
    }
    for (const std::string& entry : EntriesBelow(Work())) {
      EXPECT_TRUE(entry == "evil.arv" || entry.rfind("box", 0) == 0) << entry;
    }
    if (options[0] == "-o") {
      for (const char* expected : {"dir/escape1.txt", "dir/rooted.txt", "dir/drive.txt", "dir/_CON", "dir/_NUL.TXT",
                                   "dir/_com1.log", "dir/dir/_aux.c", "dir/_AUX", "dir/sub/ok.txt"}) {
        EXPECT_TRUE(Holds(entries, expected)) << expected << "\n" << run.out << run.err;
      }
    }
    fs::remove_all(Work("box/dir"));
  }
}

// Names outside every ANSI code page, and a folder deeper than MAX_PATH (reached below DIR by
// "\\?\" paths).
TEST_F(ArcvExe, UnicodeNamesAndDeepFolders) {
  const std::string unicode = "d\xc3\xa9j\xc3\xa0 vu \xe2\x82\xac \xe4\xb8\xad";
  std::string deep = unicode;
  for (int i = 0; i < 12; ++i) deep += "/a folder name long enough " + std::to_string(i);
  const fs::path verbatim = Verbatim(Work(deep));
  fs::create_directories(verbatim);
  WriteBytes(Work(unicode + "/\xe4\xb8\xad.arv"), ArchiveOf(DemoMembers()));
  const std::string archive = unicode + "/\xe4\xb8\xad.arv";
  ArcvRun list = Arcv({"list", archive});
  EXPECT_EQ(list.exitCode, 0u) << list.err;
  EXPECT_NE(list.out.find("Archive " + archive), std::string::npos) << list.out;
  ArcvRun run = Arcv({"extract", archive, "-d", deep});
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(ReadText(verbatim / "sub" / "NOTES.TXT"), "notes");
  EXPECT_EQ(ReadText(verbatim / "README.TXT").size(), 20007u);
  std::string windowsForm = archive;  // as a Windows user types it
  std::replace(windowsForm.begin(), windowsForm.end(), '/', '\\');
  ArcvRun backslashes = Arcv({"test", windowsForm});
  EXPECT_EQ(backslashes.exitCode, 0u) << backslashes.err;
}

TEST_F(ArcvExe, CreatesAndPacksWithSeveralJobs) {
  WriteBytes(Work("one.txt"), TextBytes(std::string(100000, 'a')));
  WriteBytes(Work("two.txt"), TextBytes("two"));
  ArcvRun create = Arcv({"create", "made.arv", "one.txt", "two.txt", "--jobs", "3"});
  EXPECT_EQ(create.exitCode, 0u) << create.err;
  ArcvRun test = Arcv({"test", "made.arv"});
  EXPECT_EQ(test.exitCode, 0u) << test.err << test.out;
  // A folder of a name outside the ANSI code page is read.
  fs::create_directories(Work("\xe4\xb8\xad folder"));
  WriteBytes(Work("\xe4\xb8\xad folder/EURO.TXT"), TextBytes("euro"));
  ArcvRun unicode = Arcv({"create", "u.arv", "\xe4\xb8\xad folder", "--json"});
  EXPECT_EQ(unicode.exitCode, 0u) << unicode.err;
  ArcvRun back = Arcv({"extract", "-p", "u.arv", "*.*"});
  EXPECT_EQ(back.exitCode, 0u) << back.err;
  EXPECT_EQ(back.out, "euro");
  WriteBytes(Work("setupmn.exe"), TextBytes("MZ the installer"));
  ArcvRun pack = Arcv({"pack", "-o", "PKG.EXE", "--stub", setupProgram, "setupmn.exe", "two.txt"});
  EXPECT_EQ(pack.exitCode, 0u) << pack.err;
  ArcvRun listed = Arcv({"list", "PKG.EXE"});
  EXPECT_EQ(listed.exitCode, 0u) << listed.err;
  EXPECT_NE(listed.out.find("setupmn.exe"), std::string::npos) << listed.out;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc >= 3) {
    arcvProgram = fs::absolute(argv[1]).wstring();
    setupProgram = fs::absolute(argv[2]).string();
  }
  return RUN_ALL_TESTS();
}
