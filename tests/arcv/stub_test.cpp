// tests/arcv/stub_test.cpp: where arcv pack finds its stub without --stub: by the path from arcv's own folder to
// libexec/setup16/SETUP, wherever the whole tree was moved, else SETUP beside arcv; --stub wins.
// The Windows stub SETUP.EXE beside it is taken by default where it is; --target chooses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

namespace fs = std::filesystem;

class ArcvStub : public ArcvTest {
 protected:
  // Copies arcv to `relative` below the work folder and returns its path.
  std::string PlaceArcv(const std::string& relative) const {
    const std::string path = Work(relative);
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(ARCV_BINARY, path);
    return path;
  }
  void PlaceFile(const std::string& path, const std::string& content) const {
    fs::create_directories(fs::path(path).parent_path());
    WriteText(path, content);
  }
};

TEST_F(ArcvStub, PackFindsTheStubWhereverTheTreeLies) {
  const std::string stub = ReadText(ARCV_STUB);
  const std::string junk(600, 'x');  // a file that is no stub: pack refuses it (exit 3)
  struct Case {
    const char* what;
    const char* arcv;       // where arcv lies, below the work folder
    const char* installed;  // content of the stub at the installed place ("" none)
    const char* beside;     // content of SETUP beside arcv ("" none)
    bool givenJunk;         // --stub names a file that is no stub
    int exitCode;
  };
  const Case cases[] = {
      {"installed tree", "one/bin/arcv", "stub", "", false, 0},
      {"the tree moved elsewhere", "moved/deeper/bin/arcv", "stub", "", false, 0},
      {"only SETUP beside arcv", "flat/arcv", "", "stub", false, 0},
      {"the installed place before the one beside", "both/bin/arcv", "stub", "junk", false, 0},
      {"--stub before the installed place", "given/bin/arcv", "stub", "", true, 3},
      {"no stub at all", "none/bin/arcv", "", "", false, 3},
  };
  PlaceFile(Work("in/setup.inf"), "[setup]\r\n");
  PlaceFile(Work("in/setupmn.exe"), "#!/bin/sh\n");
  PlaceFile(Work("junk.exe"), junk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string arcv = PlaceArcv(c.arcv);
    const fs::path folder = fs::path(arcv).parent_path();
    const std::string installed = (folder / SETUP16_STUB_FROM_ARCV).lexically_normal().string();
    if (*c.installed != '\0') PlaceFile(installed, c.installed == std::string("stub") ? stub : junk);
    if (*c.beside != '\0') PlaceFile((folder / "SETUP").string(), c.beside == std::string("stub") ? stub : junk);
    std::vector<std::string> args = {"pack", "-o", "out.exe", "in/setup.inf", "in/setupmn.exe"};
    if (c.givenJunk) args.insert(args.end(), {"--stub", "junk.exe"});
    fs::remove(Work("out.exe"));
    ArcvRun pack = RunProgram(arcv, Work(), args);
    EXPECT_EQ(pack.exitCode, c.exitCode) << pack.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(ReadText(Work("out.exe")).substr(0, 64), stub.substr(0, 64));
    } else if (!c.givenJunk) {
      EXPECT_EQ(pack.err, "arcv: " + installed + ": the bootstrap program is missing (give it with --stub STUB) (2)\n");
    }
  }
}

TEST_F(ArcvStub, TheWindowsStubIsTheDefaultWhereItIsInstalled) {
  const std::string host = ReadText(ARCV_STUB);
  // A Windows program's first bytes (MZ, a PE header for an i386) with a stub's block behind.
  std::string windows(0x40, '\0');
  windows[0] = 'M';
  windows[1] = 'Z';
  windows[0x3C] = 0x40;
  windows += std::string("PE\0\0\x4C\x01", 6) + host;
  PlaceFile(Work("in/setup.inf"), "[setup]\r\n");
  PlaceFile(Work("in/setupmn.exe"), "#!/bin/sh\n");
  const std::string both = PlaceArcv("both/bin/arcv");
  const std::string hostOnly = PlaceArcv("host/bin/arcv");
  for (const std::string& arcv : {both, hostOnly}) {
    PlaceFile((fs::path(arcv).parent_path() / SETUP16_STUB_FROM_ARCV).lexically_normal().string(), host);
  }
  const std::string windowsPath =
      (fs::path(both).parent_path() / (std::string(SETUP16_STUB_FROM_ARCV) + ".EXE")).lexically_normal().string();
  PlaceFile(windowsPath, windows);
  struct Case {
    const char* what;
    std::string arcv;
    const char* target;  // "" none
    int exitCode;
    const std::string* stub;  // what the package starts with
  };
  const Case cases[] = {
      {"both installed, no --target", both, "", 0, &windows},
      {"both installed, --target host", both, "host", 0, &host},
      {"both installed, --target windows", both, "windows", 0, &windows},
      {"the host stub alone, no --target", hostOnly, "", 0, &host},
      {"the host stub alone, --target windows", hostOnly, "windows", 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"pack", "-o", "out.exe", "in/setup.inf", "in/setupmn.exe"};
    if (*c.target != '\0') args.push_back(std::string("--target=") + c.target);
    fs::remove(Work("out.exe"));
    const ArcvRun pack = RunProgram(c.arcv, Work(), args);
    EXPECT_EQ(pack.exitCode, c.exitCode) << pack.err;
    if (c.stub != nullptr) EXPECT_EQ(ReadText(Work("out.exe")).substr(0, 80), c.stub->substr(0, 80));
    else EXPECT_NE(pack.err.find("the Windows stub is not installed with arcv"), std::string::npos) << pack.err;
  }
}

}  // namespace
}  // namespace arcvtest
