// tests/win32/setup_run_test.cpp: SETUP.EXE end to end on Windows (under Wine on a virtual
// display): packages are packed from the built SETUP.EXE with the project's own writer and run
// as the user would run them. The installer is CHILD.EXE packed as SETUPMN.EXE: it records its
// command line, its folder's files, and waits as SETUPCHD.TXT tells it.
// Arguments: the path of SETUP.EXE and of CHILD.EXE.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "archive/pe_image.h"
#include "bootstrap/resources.h"
#include "pack/archive_writer.h"
#include "pack/package.h"
#include "pack/version_info.h"
#include "platform/dialog_template.h"
#include "platform/windows.h"
#include "platform/win32/dialog_convert.h"

namespace {

// Both paths are set by main before the tests run. They stay empty when arguments are missing, and
// SetUp then fails each test with the usage line.
std::string setupProgram;  // argv[1]
std::string childProgram;  // argv[2]

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty result, just like an empty file; SetUp relies on
// this to notice a missing program.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A missing file gives no lines, so the tests check the count before they index into the result.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True for folders as well as files; the check that the temporary directory is gone depends on
// that.
bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string SystemDirectory() {
  char system[MAX_PATH] = {};
  ::GetSystemDirectoryA(system, MAX_PATH);
  return system;
}

// Bytes that the encoder cannot shrink, so that unpacking takes a while.
Bytes NoiseBytes(std::size_t size) {
  Bytes bytes(size);
  // The fixed start value gives the same bytes in every run. The top byte of the state is used
  // because the low bits of such a generator repeat quickly: with an odd factor and an odd addend
  // the lowest bit merely alternates.
  std::uint32_t state = 0x12345678u;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

// What the test sees of one run of SETUP.EXE.
struct RunResult {
  bool ended = false;
  ::DWORD exitCode = 0xFFFFFFFF;
  bool windowSeen = false;
  bool windowCentred = false;
  std::string windowText;
  std::vector<std::string> boxTexts;  // the texts of the "Setup" boxes, each closed by the test
};

// Carries the question into the EnumWindows callback and the answer back out, through the
// callback's LPARAM. If nothing matches, found stays null.
struct WindowSearch {
  ::DWORD process;
  const char* caption;  // the window text asked for
  ::HWND found;
};

::BOOL CALLBACK FindProcessWindow(::HWND window, ::LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  ::DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  char className[64] = {}, text[128] = {};
  ::GetClassNameA(window, className, sizeof className);
  ::GetWindowTextA(window, text, sizeof text);
  // #32770 is the window class of Windows dialogs. The caption must match exactly, which tells the
  // two kinds apart: the progress window has an empty caption and a message box has "Setup".
  if (owner == search->process && std::string(className) == "#32770" && std::string(text) == search->caption &&
      ::IsWindowVisible(window)) {
    search->found = window;
    // FALSE ends the enumeration, so the first match is the answer.
    return FALSE;
  }
  return TRUE;
}

::HWND ProcessWindow(::DWORD process, const char* caption) {
  WindowSearch search{process, caption, nullptr};
  ::EnumWindows(FindProcessWindow, reinterpret_cast<::LPARAM>(&search));
  return search.found;
}

// The text of a dialog's first static that shows one (the icon static shows none).
::BOOL CALLBACK FirstStaticText(::HWND child, ::LPARAM data) {
  char className[32] = {}, text[256] = {};
  ::GetClassNameA(child, className, sizeof className);
  ::GetWindowTextA(child, text, sizeof text);
  if (std::string(className) == "Static" && text[0] != '\0') {
    *reinterpret_cast<std::string*>(data) = text;
    return FALSE;
  }
  return TRUE;
}

// Watches a started SETUP.EXE until it ends (at most `limit` ms): notes its progress window and
// closes each message box it shows, after reading its text.
void Watch(const ::PROCESS_INFORMATION& started, ::DWORD limit, RunResult& result) {
  // Each round counts as 10 ms, the length of its wait, so a limit of 60000 means 6000 rounds. The
  // window searches and the pause after a box are not counted.
  for (::DWORD waited = 0; waited < limit; waited += 10) {
    // This wait is also the pause between two looks at the windows, and it returns at once when
    // the process ends.
    if (::WaitForSingleObject(started.hProcess, 10) == WAIT_OBJECT_0) {
      result.ended = true;
      ::GetExitCodeProcess(started.hProcess, &result.exitCode);
      return;
    }
    // Only the first sighting is measured; later rounds leave the noted position and text alone.
    if (const ::HWND progress = ProcessWindow(started.dwProcessId, ""); progress != nullptr && !result.windowSeen) {
      result.windowSeen = true;
      ::RECT rect{};
      ::GetWindowRect(progress, &rect);
      const long width = rect.right - rect.left, height = rect.bottom - rect.top;
      // Whole-number halves on both axes: on a screen 1024 wide, a window 301 wide must start at
      // 361. The caller must therefore expect the window to be centred on the whole screen and not
      // on the work area.
      result.windowCentred =
          rect.left == (::GetSystemMetrics(0) - width) / 2 && rect.top == (::GetSystemMetrics(1) - height) / 2;
      ::EnumChildWindows(progress, FirstStaticText, reinterpret_cast<::LPARAM>(&result.windowText));
    }
    if (const ::HWND box = ProcessWindow(started.dwProcessId, "Setup"); box != nullptr) {
      // The OK press is posted and not sent, so it returns before the box has closed. The pause of
      // 200 ms after it keeps the next round from finding the same box and recording its text
      // twice, which would break the tests that expect exactly one.
      std::string text;
      ::EnumChildWindows(box, FirstStaticText, reinterpret_cast<::LPARAM>(&text));
      result.boxTexts.push_back(text);
      ::PostMessageW(box, 0x0111, platform::IDOK, 0);  // WM_COMMAND: OK pressed
      ::Sleep(200);
    }
  }
}

// On success the caller owns the process and thread handles in `started` and must close both.
bool Start(const std::string& package, const std::string& arguments, ::PROCESS_INFORMATION& started) {
  // The path is quoted and the arguments follow one blank exactly as given. Without arguments
  // nothing follows the closing quote, which one test relies on when it looks at the end of the
  // installer's line.
  std::string line = "\"" + package + "\"" + (arguments.empty() ? "" : " " + arguments);
  // The package's own folder becomes the current directory of the run. The path must hold a
  // backslash, as InFolder's paths do.
  const std::string folder = package.substr(0, package.rfind('\\'));
  ::STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  return ::CreateProcessA(package.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                          &started) != 0;
}

class SetupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(setupProgram.empty()) << "usage: win32_setup_tests SETUP.EXE CHILD.EXE";
    stub_ = ReadBytes(setupProgram);
    child_ = ReadBytes(childProgram);
    ASSERT_FALSE(stub_.empty()) << "cannot read " << setupProgram;
    ASSERT_FALSE(child_.empty()) << "cannot read " << childProgram;
    // GetTempFileName reserves its name by creating an empty file. That file has to go before a
    // folder can take the name.
    char temporary[MAX_PATH] = {}, folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temporary);
    ::GetTempFileNameA(temporary, "PKG", 0, folder);
    ::DeleteFileA(folder);
    ASSERT_TRUE(::CreateDirectoryA(folder, nullptr));
    folder_ = folder;
    // Noted before any run, because a run may install the library. TearDown removes the library
    // only if it was missing at this point.
    ctl3dExisted_ = Exists(Ctl3d());
  }
  void TearDown() override {
    if (!ctl3dExisted_) ::DeleteFileA(Ctl3d().c_str());
    // RemoveDirectory succeeds only on an empty folder, so a file that was not named through
    // InFolder would keep the folder on the disk.
    for (const std::string& file : made_) ::DeleteFileA(file.c_str());
    ::RemoveDirectoryA(folder_.c_str());
  }

  std::string Ctl3d() const { return SystemDirectory() + "\\CTL3DV2.DLL"; }
  // Naming a file here also books it for deletion, so it is called for files that others write
  // too, such as the installer's record. Naming one twice does no harm: the second deletion finds
  // nothing.
  std::string InFolder(const std::string& name) {
    made_.push_back(folder_ + "\\" + name);
    return made_.back();
  }

  // The members of a sound package whose installer records into `record` and waits `sleep` ms.
  std::vector<pack::Member> Members(const std::string& record, unsigned sleep) const {
    std::vector<pack::Member> members;
    // The installer must stay the first member: the test for a package without one erases the
    // first entry.
    members.push_back(pack::MakeMember("SETUPMN.EXE", child_));
    // SETUP.EXE does not pass --record or --sleep on its own, so the installer finds its orders in
    // this file beside it. The record path is a full one, since a relative one would depend on the
    // installer's current directory.
    members.push_back(
        pack::MakeMember("SETUPCHD.TXT", TextBytes("record " + record + "\nsleep " + std::to_string(sleep) + "\n")));
    members.push_back(pack::MakeMember("SETUP.INF", TextBytes("[setup]\r\n")));
    members.push_back(pack::MakeMember("BBRD1.BMP", TextBytes("BM picture")));
    members.push_back(pack::MakeMember("CTL3DV2.DLL", TextBytes("the controls library")));
    // Matches neither SETUP*.* nor BBRD*.BMP, so it must not turn up among the unpacked files.
    members.push_back(pack::MakeMember("README.TXT", TextBytes("not unpacked")));
    return members;
  }

  // Packs the members behind SETUP.EXE into a package file of the folder.
  bool Pack(const std::vector<pack::Member>& members, const std::string& name, pack::ConfigFields& fields,
            bool external = false) {
    // Returns false if writing the archive, building the package or saving a file fails. On
    // success `fields` holds the positions inside the new package, which the tests compare with
    // /S: or use to damage chosen bytes.
    const pack::WrittenArchive archive = pack::WriteArchive(members);
    if (!archive.error.empty()) return false;
    Bytes package;
    const std::vector<Bytes> archives = {archive.volumes[0]};
    // With `external` the package is built without any archive, and the same archive bytes go into
    // SETUPMN.ARV beside it.
    if (pack::BuildPackage(stub_, external ? std::span<const Bytes>() : archives, package, &fields) !=
        pack::PackageStatus::Ok) {
      return false;
    }
    if (external && !WriteBytes(InFolder("SETUPMN.ARV"), archive.volumes[0])) return false;
    return WriteBytes(InFolder(name), package);
  }

  RunResult Run(const std::string& package, const std::string& arguments, ::DWORD limit = 60000) {
    RunResult result;
    ::PROCESS_INFORMATION started{};
    // A failed start returns the defaults, so the caller's check of `ended` catches it in the same
    // way as a run that took too long.
    if (!Start(package, arguments, started)) return result;
    Watch(started, limit, result);
    // A run over the limit is killed so that it does not outlive its test; `ended` stays false and
    // tells the test about it.
    if (!result.ended) ::TerminateProcess(started.hProcess, 1);
    ::CloseHandle(started.hProcess);
    ::CloseHandle(started.hThread);
    return result;
  }

  Bytes stub_, child_;
  std::string folder_;
  std::vector<std::string> made_;
  bool ctl3dExisted_ = false;
};

// The bytes of a resource of a program file, by type and number; empty when it has none.
Bytes ResourceOf(::HMODULE module, ::WORD type, ::WORD id) {
  const ::HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  if (found == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(::LockResource(::LoadResource(module, found)));
  // The locked bytes belong to the loaded module, so they are copied and remain valid after
  // FreeLibrary.
  return bytes == nullptr ? Bytes{} : Bytes(bytes, bytes + ::SizeofResource(module, found));
}

TEST_F(SetupRunTest, TheProgramCarriesItsResourcesAndOneConfigBlock) {
  const std::string marker = "S~S~";
  // The search ends three bytes before the end, so that each start leaves four bytes to compare:
  // in a file of 10 bytes the starts are 0 to 6.
  EXPECT_EQ(1,
            std::count_if(stub_.begin(), stub_.end() - 3,
                          [&](const std::uint8_t& first) { return std::equal(marker.begin(), marker.end(), &first); }))
      << "the ConfigBlock's marker must stand exactly once in SETUP.EXE";
  // Loaded as data only: the resources can be read, but no code of SETUP.EXE runs.
  const ::HMODULE module = ::LoadLibraryExA(setupProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, module) << "cannot read the resources of " << setupProgram;
  for (const platform::Resource& resource : bootstrap::ProgramResources()) {
    SCOPED_TRACE(std::to_string(resource.type) + "/" + std::to_string(resource.id));
    Bytes expected(resource.bytes.begin(), resource.bytes.end());
    // The table's dialogs are not in the form that Windows loads, so they go through the project's
    // own conversion before the comparison. Other resources must match byte for byte.
    if (resource.type == platform::RT_DIALOG) {
      static platform::DialogTemplate dialog;
      ASSERT_TRUE(platform::ReadDialogTemplate(resource.bytes, dialog));
      expected = platform::Win32DialogTemplate(dialog);
    }
    EXPECT_EQ(expected, ResourceOf(module, resource.type, resource.id)) << "made from the resource table's bytes";
  }
  ::FreeLibrary(module);
}

// Windows' own reader of version resources (version.dll) finds the texts pack writes into the
// fixed-size fields, and the fixed product version; the manifest asks for administrators.
TEST_F(SetupRunTest, WindowsReadsTheVersionTextsPackWrites) {
  Bytes stub = stub_;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  ASSERT_TRUE(archive::FindPeResource(archive::MemoryReader(stub), pack::VersionResourceType, pack::VersionResourceId,
                                      offset, size));
  const std::span<std::uint8_t> resource = std::span(stub).subspan(offset, size);
  ASSERT_EQ(pack::PatchVersionText(resource, pack::VersionText::ProductName, "D\xC3\xA9mo Product"),
            pack::VersionPatch::Ok);
  ASSERT_EQ(pack::PatchVersionText(resource, pack::VersionText::ProductVersion, "2.1.3"), pack::VersionPatch::Ok);
  const std::string path = InFolder("VERSION.EXE");
  ASSERT_TRUE(WriteBytes(path, stub));

  ::DWORD ignored = 0;
  const ::DWORD length = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(length, 0u) << "Windows finds no version resource";
  std::vector<char> info(length);
  ASSERT_TRUE(::GetFileVersionInfoA(path.c_str(), 0, length, info.data()));
  const auto text = [&info](const wchar_t* key) {
    void* value = nullptr;
    ::UINT units = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (!::VerQueryValueW(info.data(), query.c_str(), &value, &units) || value == nullptr) return std::wstring(L"?");
    return std::wstring(static_cast<const wchar_t*>(value));  // up to the first zero
  };
  EXPECT_EQ(text(L"ProductName"), L"D\u00e9mo Product");
  EXPECT_EQ(text(L"ProductVersion"), L"2.1.3");
  EXPECT_EQ(text(L"CompanyName"), L"the setup16 authors");
  EXPECT_EQ(text(L"OriginalFilename"), L"SETUP.EXE");
  void* fixed = nullptr;
  ::UINT fixedSize = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &fixed, &fixedSize));
  const auto* versions = static_cast<const ::VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(versions->dwProductVersionMS, 0x00020001u);
  EXPECT_EQ(versions->dwProductVersionLS, 0x00030000u);

  const ::HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, module);
  const Bytes manifest = ResourceOf(module, pack::ManifestResourceType, pack::ManifestResourceId);
  ::FreeLibrary(module);
  EXPECT_NE(std::string(manifest.begin(), manifest.end()).find("level=\"requireAdministrator\""), std::string::npos);
}

TEST_F(SetupRunTest, UnpacksInstallsStartsTheInstallerAndCleansUp) {
  const std::string record = InFolder("RECORD.TXT");
  std::vector<pack::Member> members = Members(record, 0);
  // A large member keeps the progress window up long enough to be seen.
  members.push_back(pack::MakeMember("SETUPBIG.DAT", NoiseBytes(48u << 20), pack::Storage::Stored));
  pack::ConfigFields fields{};
  ASSERT_TRUE(Pack(members, "SETUP.EXE", fields));
  if (ctl3dExisted_) ::DeleteFileA(Ctl3d().c_str());

  // The double blank and the quotes show whether the arguments reach the installer unchanged;
  // splitting and joining them again would lose one of the blanks.
  const RunResult result = Run(folder_ + "\\SETUP.EXE", "one  \"two three\"");
  ASSERT_TRUE(result.ended) << "SETUP.EXE did not end within 60 s";
  EXPECT_EQ(0u, result.exitCode);
  EXPECT_TRUE(result.boxTexts.empty()) << "a box: " << (result.boxTexts.empty() ? "" : result.boxTexts[0]);
  EXPECT_TRUE(result.windowSeen) << "no progress window while 48 MiB were unpacked";
  EXPECT_TRUE(result.windowCentred);
  EXPECT_EQ("Starting setup, please wait.", result.windowText);

  const std::vector<std::string> lines = Lines(record);
  ASSERT_GE(lines.size(), 2u) << "the installer left no record";
  // The installer's exact command line: its path, /F: with this program's file name, /S: with
  // the block position, and the user's arguments as given.
  const std::regex expected(
      R"(([A-Z]:\\[^ ]+\\[0-9A-F]{8}\.TMP)\\SETUPMN\.EXE /F:SETUP\.EXE /S:([0-9]+) one  "two three")");
  std::smatch match;
  // Group 1 is the temporary directory and group 2 the block position. The match points into
  // lines[0], so `lines` must stay unchanged while the groups are read. The pattern allows no
  // blank in the directory's path.
  ASSERT_TRUE(std::regex_match(lines[0], match, expected)) << lines[0];
  EXPECT_EQ(std::to_string(fields.blockPosition), match[2].str());
  const std::string temporaryDirectory = match[1].str();
  const std::vector<std::string> files(lines.begin() + 2, lines.end());
  // In the order in which the child sorts them, by character code: SETUP.INF stands before
  // SETUPBIG.DAT because the dot sorts before B. CTL3DV2.DLL and README.TXT must be absent.
  const std::vector<std::string> unpacked = {"BBRD1.BMP", "SETUP.INF", "SETUPBIG.DAT", "SETUPCHD.TXT", "SETUPMN.EXE"};
  EXPECT_EQ(unpacked, files) << "the members of SETUP*.* and BBRD*.BMP, nothing else";
  EXPECT_FALSE(Exists(temporaryDirectory)) << temporaryDirectory << " is left behind";
  EXPECT_EQ(TextBytes("the controls library"), ReadBytes(Ctl3d())) << "CTL3DV2.DLL was missing and is installed";
}

TEST_F(SetupRunTest, AnInstalledControlsLibraryIsLeftAsItIs) {
  const std::string record = InFolder("RECORD.TXT");
  pack::ConfigFields fields{};
  ASSERT_TRUE(Pack(Members(record, 0), "SETUP.EXE", fields));
  const Bytes installed = TextBytes("an older library");
  if (!ctl3dExisted_) {
    ASSERT_TRUE(WriteBytes(Ctl3d(), installed));
  }
  const Bytes before = ReadBytes(Ctl3d());
  const RunResult result = Run(folder_ + "\\SETUP.EXE", "");
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(before, ReadBytes(Ctl3d()));
  const std::vector<std::string> lines = Lines(record);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(' ', lines[0].back()) << "without arguments the line ends in the blank after /S:";
}

TEST_F(SetupRunTest, ASecondRunWhileAnInstallerRunsRenamesItsInstaller) {
  const std::string firstRecord = InFolder("FIRST.TXT");
  const std::string secondRecord = InFolder("SECOND.TXT");
  pack::ConfigFields fields{};
  // The first installer sleeps 6 s so that it is still running when the second package looks for
  // one.
  ASSERT_TRUE(Pack(Members(firstRecord, 6000), "FIRST.EXE", fields));
  ASSERT_TRUE(Pack(Members(secondRecord, 0), "SECOND.EXE", fields));
  ::PROCESS_INFORMATION first{};
  ASSERT_TRUE(Start(folder_ + "\\FIRST.EXE", "", first));
  // The child writes its record before it sleeps, so the file's appearance means that the
  // installer is running. 300 rounds of 100 ms make the 30 s.
  for (int waited = 0; waited < 300 && !Exists(firstRecord); ++waited) ::Sleep(100);
  ASSERT_TRUE(Exists(firstRecord)) << "the first installer did not start within 30 s";
  const RunResult second = Run(folder_ + "\\SECOND.EXE", "");
  EXPECT_TRUE(second.ended);
  // The first run is waited for as well, since its package lies in the folder that TearDown
  // empties and a running program's file cannot be deleted.
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first.hProcess, 60000)) << "the first run did not end";
  ::CloseHandle(first.hProcess);
  ::CloseHandle(first.hThread);
  const std::vector<std::string> lines = Lines(secondRecord);
  ASSERT_FALSE(lines.empty()) << "the second installer left no record";
  // The second installer has eight hexadecimal digits as its name in place of SETUPMN, while /F:
  // still names the package. The pattern ends in a blank because no arguments were given.
  const std::regex renamed(R"([A-Z]:\\[^ ]+\\[0-9A-F]{8}\.TMP\\[0-9A-F]{8}\.EXE /F:SECOND\.EXE /S:[0-9]+ )");
  EXPECT_TRUE(std::regex_match(lines[0], renamed)) << lines[0];
  // SETUPMN.EXE has 11 characters; the first installer must have kept its name.
  EXPECT_EQ("SETUPMN.EXE", Lines(firstRecord)[0].substr(Lines(firstRecord)[0].find("SETUPMN"), 11));
}

// WM_QUIT while the installer runs (a console control event comes to the same) ends the wait
// only once the installer has ended: its files are still there when it looks at them last, and
// only then is the temporary directory removed. No box.
TEST_F(SetupRunTest, AQuitWhileTheInstallerRunsWaitsForItsEnd) {
  const std::string record = InFolder("RECORD.TXT");
  const std::string after = InFolder("AFTER.TXT");
  std::vector<pack::Member> members = Members(record, 3000);
  members[1] = pack::MakeMember("SETUPCHD.TXT", TextBytes("record " + record + "\nsleep 3000\nafter " + after + "\n"));
  pack::ConfigFields fields{};
  ASSERT_TRUE(Pack(members, "SETUP.EXE", fields));
  ::PROCESS_INFORMATION started{};
  ASSERT_TRUE(Start(folder_ + "\\SETUP.EXE", "", started));
  for (int waited = 0; waited < 300 && !Exists(record); ++waited) ::Sleep(100);
  ASSERT_TRUE(Exists(record)) << "the installer did not start within 30 s";
  EXPECT_TRUE(::PostThreadMessageW(started.dwThreadId, 0x0012, 0, 0));  // WM_QUIT
  RunResult result;
  Watch(started, 60000, result);
  if (!result.ended) ::TerminateProcess(started.hProcess, 1);
  ::CloseHandle(started.hProcess);
  ::CloseHandle(started.hThread);
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(0u, result.exitCode);
  EXPECT_TRUE(result.boxTexts.empty());
  const std::vector<std::string> files = Lines(after);
  EXPECT_NE(files.end(), std::find(files.begin(), files.end(), "SETUP.INF")) << "the installer's files went under it";
  const std::vector<std::string> lines = Lines(record);
  ASSERT_FALSE(lines.empty());
  const std::string installer = lines[0].substr(0, lines[0].find(' '));
  EXPECT_FALSE(Exists(installer.substr(0, installer.rfind('\\')))) << "the temporary directory is left behind";
}

// Setup members whose names hold every byte from 0x80 to 0xFF (six of them in each name, after
// SETUP) come out, reach the installer, and go with the temporary directory afterwards.
TEST_F(SetupRunTest, MemberNamesWithEveryByteAbove0x7FAreUnpackedAndCleanedUp) {
  const std::string record = InFolder("RECORD.TXT");
  std::vector<pack::Member> members = Members(record, 0);
  std::vector<std::string> names;
  for (unsigned byte = 0x80; byte <= 0xFF;) {
    std::string name = "SETUP";
    for (int i = 0; i < 6; ++i) {
      if (i == 3) name += '.';
      name += static_cast<char>(byte <= 0xFF ? byte++ : 0x80);
    }
    names.push_back(name);
    members.push_back(pack::MakeMember(name, TextBytes("bytes of " + name)));
  }
  pack::ConfigFields fields{};
  ASSERT_TRUE(Pack(members, "SETUP.EXE", fields));
  const RunResult result = Run(folder_ + "\\SETUP.EXE", "");
  ASSERT_TRUE(result.ended);
  EXPECT_TRUE(result.boxTexts.empty()) << (result.boxTexts.empty() ? "" : result.boxTexts[0]);
  const std::vector<std::string> lines = Lines(record);
  ASSERT_GE(lines.size(), 2u) << "the installer left no record";
  const std::string installer = lines[0].substr(0, lines[0].find(' '));
  const std::string temporaryDirectory = installer.substr(0, installer.rfind('\\'));
  EXPECT_EQ(lines.size() - 2, 4 + names.size()) << "every member reached the installer";
  EXPECT_FALSE(Exists(temporaryDirectory)) << temporaryDirectory << " is left behind";
  if (Exists(temporaryDirectory)) {
    // Leave no directory behind for the next run of the suite (the names are found by their
    // wide form here, whatever the DOS layer makes of them).
    ::WIN32_FIND_DATAW entry{};
    const std::wstring folder(temporaryDirectory.begin(), temporaryDirectory.end());
    const ::HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != InvalidWindowsHandle) {
      do ::DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
      while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
    ::RemoveDirectoryA(temporaryDirectory.c_str());
  }
}

TEST_F(SetupRunTest, EachFailureShowsOneBoxAndEndsWithZero) {
  const std::string record = InFolder("RECORD.TXT");
  // Each Pack overwrites these fields, so a package has to be damaged before the next one is
  // built.
  pack::ConfigFields fields{};
  // The first pass fails: the archive's header is damaged.
  {
    ASSERT_TRUE(Pack(Members(record, 0), "NOTARC.EXE", fields));
    Bytes package = ReadBytes(folder_ + "\\NOTARC.EXE");
    package[fields.archiveOffset] = 'X';
    ASSERT_TRUE(WriteBytes(folder_ + "\\NOTARC.EXE", package));
  }
  // No installer among the members.
  {
    std::vector<pack::Member> members = Members(record, 0);
    members.erase(members.begin());
    ASSERT_TRUE(Pack(members, "NOINST.EXE", fields));
  }
  // A block header inside the archive is damaged: the walk stops there.
  {
    ASSERT_TRUE(Pack(Members(record, 0), "BADBLK.EXE", fields));
    Bytes package = ReadBytes(folder_ + "\\BADBLK.EXE");
    const std::string name = "BBRD1.BMP", magic = "BLCK";
    // The search starts at the archive, so the same text inside the SETUP.EXE part cannot be hit.
    // It finds the member's name, and the last BLCK before that name is taken as the header to
    // damage; an earlier BLCK would belong to a member before it.
    const auto at = std::search(package.begin() + static_cast<std::ptrdiff_t>(fields.archiveOffset), package.end(),
                                name.begin(), name.end());
    ASSERT_NE(package.end(), at);
    const auto header = std::find_end(package.begin() + static_cast<std::ptrdiff_t>(fields.archiveOffset), at,
                                      magic.begin(), magic.end());
    // find_end answers a miss with the end of its range, which here is `at` and not package.end().
    ASSERT_NE(at, header);
    *header = 'X';
    ASSERT_TRUE(WriteBytes(folder_ + "\\BADBLK.EXE", package));
  }
  const struct {
    const char* file;
    const char* text;
  } rows[] = {
      {"NOTARC.EXE", "Not an archive file"},
      {"NOINST.EXE", "File not found"},
      {"BADBLK.EXE", "Invalid block header"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const RunResult result = Run(folder_ + "\\" + row.file, "");
    ASSERT_TRUE(result.ended) << "did not end within 60 s";
    // The exit code is 0 after a failure as well, so the box is what tells a failed run from a
    // good one.
    EXPECT_EQ(0u, result.exitCode);
    ASSERT_EQ(1u, result.boxTexts.size());
    // The two lines of the message are separated by a lone carriage return, without a line feed.
    EXPECT_EQ(std::string("Unable to start installer.\rError \"") + row.text + "\".", result.boxTexts[0]);
  }
}

TEST_F(SetupRunTest, WithoutAnAppendedArchiveTheArchiveBesideItIsUsed) {
  const std::string record = InFolder("RECORD.TXT");
  pack::ConfigFields fields{};
  ASSERT_TRUE(Pack(Members(record, 0), "SETUP.EXE", fields, true));
  // An archive offset of 0 stands for a package with no archive appended.
  EXPECT_EQ(0u, fields.archiveOffset);
  RunResult result = Run(folder_ + "\\SETUP.EXE", "");
  ASSERT_TRUE(result.ended);
  EXPECT_TRUE(result.boxTexts.empty());
  EXPECT_FALSE(Lines(record).empty()) << "the installer from SETUPMN.ARV did not run";
  // Without SETUPMN.ARV the first pass cannot open the archive.
  ::DeleteFileA((folder_ + "\\SETUPMN.ARV").c_str());
  // The same package runs again, now without its archive. The record of the first run is still in
  // the folder, so this run is judged by its box and not by the record.
  result = Run(folder_ + "\\SETUP.EXE", "");
  ASSERT_TRUE(result.ended);
  ASSERT_EQ(1u, result.boxTexts.size());
  EXPECT_EQ("Unable to start installer.\rError \"File or directory access denied\".", result.boxTexts[0]);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own options out of argv, so the two paths are found at 1
  // and 2 even when a --gtest_filter came before them.
  if (argc >= 3) {
    char full[MAX_PATH] = {};
    ::GetFullPathNameA(argv[1], MAX_PATH, full, nullptr);
    // Full paths keep both programs reachable whatever the current directory is later. The buffer
    // is used again for the second path, so the first is copied out here.
    setupProgram = full;
    ::GetFullPathNameA(argv[2], MAX_PATH, full, nullptr);
    childProgram = full;
  }
  return RUN_ALL_TESTS();
}
