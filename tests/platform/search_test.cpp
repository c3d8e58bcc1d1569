// tests/platform/search_test.cpp: find first / find next: 8.3 wildcard rules, attribute masks, names DOS can see, the
// snapshot taken when a search starts, and the bounded table of searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "tests/common/host_fixture.h"

namespace {

// Builds one folder of known files, C:\DIR, and offers a loop that collects the result of a whole
// search, so that most tests compare lists of names.
class SearchTest : public testhost::HostTest {
 protected:
  // Each file holds four bytes, which the size check relies on. The last three names have no 8.3
  // form, x.html because its extension has four letters. Host names mix upper and lower case on
  // purpose, as searches report upper case.
  void SetUp() override {
    HostTest::SetUp();
    for (const char* name : {"README", "setup.exe", "SETUP.INF", "A.TXT", "B.TXT", "hidden.sys", "ro.txt",
                             "a long name.txt", "toolongname.txt", "x.html"}) {
      WriteHostFile(OnC("DIR/") + name, "1234");
    }
    MakeHostFolder("c/DIR/SUB");
    ASSERT_DOS_CODE(0, platform::DosSetAttributes("C:\\DIR\\HIDDEN.SYS", platform::AttrHidden | platform::AttrSystem));
    ASSERT_DOS_CODE(0, platform::DosSetAttributes("C:\\DIR\\RO.TXT", platform::AttrReadOnly));
  }
  // Every name a search of the pattern reports, in order.
  std::vector<std::string> Found(const char* pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    platform::FindRecord record{};
    // The search writes each match into the transfer area, so the record must be set before
    // DosFindFirst.
    platform::DosSetTransferArea(&record);
    // Any error ends the loop. A missing directory thus gives the same empty list as a pattern
    // without matches, and tests that care about the code call DosFindFirst themselves.
    for (platform::DosError error = platform::DosFindFirst(pattern, mask); error == platform::DosOk;
         error = platform::DosFindNext()) {
      names.push_back(record.name);
    }
    return names;
  }
  using Names = std::vector<std::string>;
};

TEST_F(SearchTest, WildcardsFollowTheEightThreeRules) {
  struct Case {
    const char* pattern;
    Names names;
  };
  // The lists are compared in order, so the rows also check that names come sorted, with the dot
  // entries first. In S*.?N? the N must be the second letter of the extension, which fits INF but
  // not EXE.
  const Case cases[] = {
      {"C:\\DIR\\*.TXT", {"A.TXT", "B.TXT", "RO.TXT"}},
      {"C:\\DIR\\*", {".", "..", "README", "SUB"}},  // "*" takes no extension
      {"C:\\DIR\\SETUP.*", {"SETUP.EXE", "SETUP.INF"}},
      {"C:\\DIR\\?.TXT", {"A.TXT", "B.TXT"}},
      {"C:\\DIR\\S*.?N?", {"SETUP.INF"}},
      {"c:\\dir\\setup.exe", {"SETUP.EXE"}},
      {"C:\\DIR\\SETUPXYZW.EXE", {}},  // no dropping to SETUP.EXE
  };
  for (const Case& c : cases) {
    // Mask 0x37 holds every attribute bit up to 0x20 except 0x08, the volume label, so hidden
    // files, system files and directories are all reported.
    EXPECT_EQ(c.names, Found(c.pattern, 0x37)) << c.pattern;
  }
}

TEST_F(SearchTest, HostNamesWithoutEightThreeFormAreNotSeen) {
  const Names all = Found("C:\\DIR\\*.*", 0x37);
  for (const char* unseen : {"A LONG NAME.TXT", "TOOLONGNAME.TXT", "X.HTML"}) {
    EXPECT_EQ(all.end(), std::find(all.begin(), all.end(), unseen)) << unseen;
  }
}

TEST_F(SearchTest, OverlongUtf8NamesAreNotSeen) {
  // The bytes C0 AE are an overlong UTF-8 form of the dot. Decoded carelessly, this file name
  // would become ".." and show up as a second parent entry.
  WriteHostFile(OnC("DIR/SUB/\xC0\xAE\xC0\xAE"), "disguised dot dot");
  EXPECT_EQ((Names{".", ".."}), Found("C:\\DIR\\SUB\\*.*", 0x37));
}

TEST_F(SearchTest, AttributeMaskSelectsHiddenSystemAndDirectories) {
  struct Case {
    std::uint8_t mask;
    bool hidden;
    bool directory;
  };
  // HIDDEN.SYS is both hidden and system, so 0x06 carries both bits. The read-only bit does not
  // filter: RO.TXT and README must appear for each mask in the table.
  const Case cases[] = {{0x00, false, false}, {0x01, false, false}, {0x06, true, false},
                        {0x10, false, true},  {0x37, true, true},   {0x3F, true, true}};
  for (const Case& c : cases) {
    const Names names = Found("C:\\DIR\\*.*", c.mask);
    const auto has = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    EXPECT_EQ(c.hidden, has("HIDDEN.SYS")) << int{c.mask};
    EXPECT_EQ(c.directory, has("SUB")) << int{c.mask};
    EXPECT_TRUE(has("RO.TXT")) << int{c.mask};
    EXPECT_TRUE(has("README")) << int{c.mask};
  }
  EXPECT_EQ(Names{}, Found("C:\\DIR\\*.*", 0x08));  // volume labels only: the host has none
}

TEST_F(SearchTest, RecordCarriesAttributeSizeAndTime) {
  platform::FindRecord record{};
  platform::DosSetTransferArea(&record);
  ASSERT_DOS_CODE(0, platform::DosFindFirst("C:\\DIR\\RO.TXT", 0x37));
  EXPECT_EQ(platform::AttrReadOnly, record.attribute);
  EXPECT_EQ(4u, platform::FindRecordSize(record));
  EXPECT_GE(platform::FindRecordDate(record) >> 9, 0);
  // A directory can be found by its plain name, without wildcards, if the mask allows directories.
  ASSERT_DOS_CODE(0, platform::DosFindFirst("C:\\DIR\\SUB", 0x37));
  EXPECT_EQ(platform::AttrDirectory, record.attribute);
}

TEST_F(SearchTest, TheRootHasNoDotEntries) {
  const Names names = Found("C:\\*.*", 0x37);
  EXPECT_EQ(Names{"DIR"}, names);
}

TEST_F(SearchTest, NoMatchIs18AndAMissingDirectoryIs3) {
  platform::FindRecord record{};
  platform::DosSetTransferArea(&record);
  EXPECT_DOS_CODE(18, platform::DosFindFirst("C:\\DIR\\*.XYZ", 0x37));
  // A search that matched nothing leaves nothing to continue, so the next call reports the end as
  // well.
  EXPECT_DOS_CODE(18, platform::DosFindNext());
  EXPECT_DOS_CODE(3, platform::DosFindFirst("C:\\NOSUCH\\*.*", 0x37));
  // README is a file, and a file used as a directory counts as a missing path, just like an
  // unknown folder or drive.
  EXPECT_DOS_CODE(3, platform::DosFindFirst("C:\\DIR\\README\\*.*", 0x37));
  EXPECT_DOS_CODE(3, platform::DosFindFirst("Q:\\*.*", 0x37));
}

TEST_F(SearchTest, DeletingWhileSearchingNeitherSkipsNorRepeats) {
  // A multiset keeps duplicates, so a name reported twice would make the comparison fail just as a
  // skipped one would.
  std::multiset<std::string> seen;
  platform::FindRecord record{};
  platform::DosSetTransferArea(&record);
  for (platform::DosError error = platform::DosFindFirst("C:\\DIR\\*.*", 0x00); error == platform::DosOk;
       error = platform::DosFindNext()) {
    seen.insert(record.name);
    (void)platform::DosDeleteFile((std::string("C:\\DIR\\") + record.name).c_str());
  }
  const std::multiset<std::string> expected{"A.TXT", "B.TXT", "README", "RO.TXT", "SETUP.EXE", "SETUP.INF"};
  EXPECT_EQ(expected, seen);
  // The read-only file was reported but could not be deleted; the loop ignores that refusal and
  // goes on. HIDDEN.SYS and SUB are not expected, since mask 0 leaves them out.
  EXPECT_TRUE(HostExists(OnC("DIR/ro.txt")));
  EXPECT_FALSE(HostExists(OnC("DIR/README")));
}

TEST_F(SearchTest, SearchesOnTwoRecordsAreIndependent) {
  platform::FindRecord first{}, second{};
  platform::DosSetTransferArea(&first);
  ASSERT_DOS_CODE(0, platform::DosFindFirst("C:\\DIR\\*.TXT", 0x37));
  platform::DosSetTransferArea(&second);
  ASSERT_DOS_CODE(0, platform::DosFindFirst("C:\\DIR\\SETUP.*", 0x37));
  // The position of a search goes with its record. Switching the transfer area back continues the
  // first search at its second match, whatever was searched in between.
  platform::DosSetTransferArea(&first);
  ASSERT_DOS_CODE(0, platform::DosFindNext());
  EXPECT_STREQ("B.TXT", first.name);
  platform::DosSetTransferArea(&second);
  ASSERT_DOS_CODE(0, platform::DosFindNext());
  EXPECT_STREQ("SETUP.INF", second.name);
}

TEST_F(SearchTest, ANewSearchOnTheSameRecordReplacesTheOld) {
  platform::FindRecord record{};
  platform::DosSetTransferArea(&record);
  ASSERT_DOS_CODE(0, platform::DosFindFirst("C:\\DIR\\*.TXT", 0x37));
  ASSERT_DOS_CODE(0, platform::DosFindFirst("C:\\DIR\\SETUP.*", 0x37));
  ASSERT_DOS_CODE(0, platform::DosFindNext());
  EXPECT_STREQ("SETUP.INF", record.name);
  // SETUP.* has two matches, and both have been given. The end comes here without falling back to
  // the *.TXT search that was replaced.
  EXPECT_DOS_CODE(18, platform::DosFindNext());
}

TEST_F(SearchTest, UnfinishedSearchesAreBoundedAndTheYoungestSurvive) {
  // Each search takes only the first of three matches, so all 200 stay unfinished and compete for
  // places in the table. The vector has its full size from the start, so the records keep their
  // addresses.
  std::vector<platform::FindRecord> records(200);
  for (platform::FindRecord& record : records) {
    platform::DosSetTransferArea(&record);
    ASSERT_DOS_CODE(0, platform::DosFindFirst("C:\\DIR\\*.TXT", 0x37));
  }
  platform::DosSetTransferArea(&records.front());
  EXPECT_DOS_CODE(18, platform::DosFindNext());  // evicted long ago
  platform::DosSetTransferArea(&records.back());
  ASSERT_DOS_CODE(0, platform::DosFindNext());
  EXPECT_STREQ("B.TXT", records.back().name);
}

}  // namespace
