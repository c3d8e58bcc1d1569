// tests/libsetup16/c_api_test.cpp: the C API of libsetup16 from outside: the four kinds of
// source, locating the archive, the walk and its members, the verdicts, extraction's guarantees,
// the writer, and two readers on two threads.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/package.h"
#include "setup16/setup16.h"
#include "tests/archive/archive_test_support.h"

namespace {

namespace fs = std::filesystem;
using archive_test::Bytes;

// A folder of the test's own, removed at its end.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/setup16-lib-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    // The error_code overloads report failures without throwing, so clean-up goes on as far as it
    // can.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
      // Owner permissions are added back first, because a folder without them could not be listed
      // or emptied.
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(folder, error);
  }
  [[nodiscard]] std::string Path(const std::string& name) const { return (folder / name).string(); }
  // A failed ASSERT leaves this helper only; the calling test runs on.
  void Write(const std::string& name, const Bytes& bytes) const {
    std::FILE* file = std::fopen(Path(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
  // A missing file and an empty one both give an empty result, so tests that care about existence
  // look at Tree or fs::exists.
  [[nodiscard]] Bytes Read(const std::string& name) const {
    Bytes bytes;
    std::FILE* file = std::fopen(Path(name).c_str(), "rb");
    if (file == nullptr) return bytes;
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
  }
  // Every file and folder under the test's folder, relative.
  [[nodiscard]] std::vector<std::string> Tree(const std::string& under = "") const {
    // The iterator does not follow links to folders by default, so such a link is listed by its
    // own name and nothing behind it appears.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder / under)) {
      found.push_back(entry.path().lexically_relative(folder / under).string());
    }
    // Directory order is unspecified, so the names are sorted before tests compare them with a
    // fixed list.
    std::sort(found.begin(), found.end());
    return found;
  }
  fs::path folder;
};

Bytes Text(std::size_t size, std::uint32_t seed) { return archive_test::TextBytes(size, seed); }

pack::Member Member(const std::string& name, Bytes data, pack::Storage storage = pack::Storage::Compressed) {
  return pack::MakeMember(name, std::move(data), storage);
}

// This is for archives that fit in one volume; a test that splits calls WriteArchive itself. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value, and a
// failure yields empty bytes.
Bytes ArchiveOf(const std::vector<pack::Member>& members, const pack::ArchiveOptions& options = {}) {
  pack::WrittenArchive written = pack::WriteArchive(members, options);
  EXPECT_EQ(written.error, "");
  EXPECT_EQ(written.volumes.size(), 1u);
  return written.volumes.empty() ? Bytes{} : written.volumes[0];
}

// A stub of a program: bytes, the bootstrap's configuration block (not yet filled in), bytes.
Bytes Stub() {
  // The parts add up to 300 + 4 + 16 + 128 + 200 = 648 bytes, which is where an archive appended
  // to this stub begins.
  Bytes stub(300, 0x11);
  const Bytes block{0x53, 0x7E, 0x53, 0x7E};
  stub.insert(stub.end(), block.begin(), block.end());
  stub.insert(stub.end(), 16, 0);
  stub.insert(stub.end(), 128, 0xAA);
  stub.insert(stub.end(), 200, 0x22);
  return stub;
}

// The package is the stub followed by this one archive, so its archive offset is Stub().size().
Bytes PackageOf(const Bytes& archive) {
  Bytes package;
  const std::vector<Bytes> archives{archive};
  EXPECT_EQ(pack::BuildPackage(Stub(), archives, package), pack::PackageStatus::Ok);
  return package;
}

// The three vectors run in parallel: the same index in each describes the same member. The last
// field keeps the code that ended the walk.
struct Listed {
  std::vector<std::string> names;
  std::vector<std::uint64_t> sizes;
  std::vector<unsigned> archives;
  int end = 0;
};

// The walk starts from wherever the reader stands, which is the first member for a reader just
// opened. Names are copied, so the result does not depend on the reader afterwards.
Listed List(setup16_reader* reader) {
  Listed listed;
  const setup16_entry* entry = nullptr;
  // The assignment inside the condition keeps the last code: SETUP16_END after a full walk, or the
  // error that cut it short.
  while ((listed.end = setup16_reader_next(reader, &entry)) == SETUP16_OK) {
    listed.names.emplace_back(entry->name);
    listed.sizes.push_back(entry->size);
    listed.archives.push_back(entry->archive);
  }
  return listed;
}

// ---- Sources and locating

struct CallbackFile {
  // The test owns this object and passes its address as the opaque pointer; the flag shows whether
  // the close callback has run.
  Bytes bytes;
  std::int64_t position = 0;
  bool closed = false;
};

// Reads at most what is left, so the last read may be short and a read at the end returns 0. The
// position must lie within the bytes, since it is subtracted from their size.
ptrdiff_t CallbackRead(void* opaque, void* buffer, size_t size) {
  auto& file = *static_cast<CallbackFile*>(opaque);
  const std::size_t left = file.bytes.size() - static_cast<std::size_t>(file.position);
  const std::size_t take = std::min(size, left);
  std::memcpy(buffer, file.bytes.data() + file.position, take);
  file.position += static_cast<std::int64_t>(take);
  return static_cast<ptrdiff_t>(take);
}

// Any whence other than SEEK_SET and SEEK_CUR counts from the end, so an offset of 0 with SEEK_END
// returns the size.
int64_t CallbackSeek(void* opaque, int64_t offset, int whence) {
  auto& file = *static_cast<CallbackFile*>(opaque);
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position : std::ssize(file.bytes);
  file.position = base + offset;
  return file.position;
}

// There is nothing to free, as the object lives in the test; the call is only noted.
void CallbackClose(void* opaque) { static_cast<CallbackFile*>(opaque)->closed = true; }

TEST_F(LibraryTest, EveryKindOfSourceWalksTheSameMembers) {
  const Bytes archive =
      ArchiveOf({Member("one.txt", Text(30000, 1)), Member("two.bin", archive_test::NoiseBytes(9000, 2)),
                 Member("sub\\three.txt", Text(100, 3), pack::Storage::Stored)});
  Write("a.arv", archive);
  // Names come back with the backslash they were stored with, in the order in which the members
  // were written.
  const std::vector<std::string> expected{"one.txt", "two.bin", "sub\\three.txt"};
  CallbackFile callbacks{archive};
  const int fd = open(Path("a.arv").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The loop relies on the four kinds being consecutive values from SETUP16_SOURCE_PATH to
  // SETUP16_SOURCE_IO; the last one is taken by the default branch.
  for (int kind = SETUP16_SOURCE_PATH; kind <= SETUP16_SOURCE_IO; ++kind) {
    SCOPED_TRACE(kind);
    setup16_reader* reader = nullptr;
    int opened = SETUP16_OK;
    switch (kind) {
      case SETUP16_SOURCE_PATH: opened = setup16_reader_open_path(Path("a.arv").c_str(), nullptr, &reader); break;
      case SETUP16_SOURCE_FD: opened = setup16_reader_open_fd(fd, nullptr, &reader); break;
      case SETUP16_SOURCE_MEMORY:
        opened = setup16_reader_open_memory(archive.data(), archive.size(), nullptr, &reader);
        break;
      default: {
        // io goes out of scope before the reader is used, while the CallbackFile whose address it
        // carries lives until the end of the test.
        const setup16_io io{CallbackRead, CallbackSeek, CallbackClose, &callbacks};
        opened = setup16_reader_open_io(&io, nullptr, &reader);
      }
    }
    ASSERT_EQ(opened, SETUP16_OK);
    const Listed listed = List(reader);
    EXPECT_EQ(listed.names, expected);
    EXPECT_EQ(listed.sizes, (std::vector<std::uint64_t>{30000, 9000, 100}));
    EXPECT_EQ(listed.end, SETUP16_END);
    // The count starts at 1, so finding 0 afterwards proves that the call wrote it.
    std::uint64_t failed = 1;
    EXPECT_EQ(setup16_reader_test_all(reader, nullptr, nullptr, &failed), SETUP16_OK);
    EXPECT_EQ(failed, 0u);
    setup16_reader_close(reader);
  }
  EXPECT_TRUE(callbacks.closed);
  // The descriptor stays the caller's, its position untouched.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  // A successful close shows that closing the reader left the descriptor open.
  EXPECT_EQ(close(fd), 0);
}

TEST_F(LibraryTest, TheArchiveIsLocatedAsArcvLocatesIt) {
  const Bytes archive = ArchiveOf({Member("inside.txt", Text(500, 4))});
  // The archive sits behind 1000 filler bytes, so the search has to report an offset of exactly
  // 1000.
  Bytes junk(1000 + archive.size(), 0x33);
  std::copy(archive.begin(), archive.end(), junk.begin() + 1000);
  Bytes externalPackage;
  // With an empty list of archives the package has its configuration block filled in but carries
  // no archive of its own.
  ASSERT_EQ(pack::BuildPackage(Stub(), {}, externalPackage), pack::PackageStatus::Ok);
  struct Case {
    const char* what;
    Bytes file;
    bool besideArchive;  // SETUPMN.ARV next to it
    int open;
    int foundBy;
    std::uint64_t offset;
  };
  // The last two fields of a failing case are never compared, because the loop goes on to the next
  // case once the open has failed.
  const Case cases[] = {
      {"an archive", archive, false, SETUP16_OK, SETUP16_FOUND_START, 0},
      {"a package", PackageOf(archive), false, SETUP16_OK, SETUP16_FOUND_PACKAGE, Stub().size()},
      {"an archive behind other bytes", junk, false, SETUP16_OK, SETUP16_FOUND_SEARCH, 1000},
      {"a package whose archive lies beside it", externalPackage, true, SETUP16_OK, SETUP16_FOUND_EXTERNAL, 0},
      {"the same without the file beside it", externalPackage, false, SETUP16_E_EXTERNAL_ARCHIVE, 0, 0},
      {"no archive at all", Bytes(5000, 0x44), false, SETUP16_E_NO_ARCHIVE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("file.exe", c.file);
    std::error_code error;
    // The neighbour from an earlier case is removed each time, so only the case that asks for one
    // finds it.
    fs::remove(folder / "setupmn.arv", error);
    if (c.besideArchive) Write("setupmn.arv", archive);
    setup16_reader* reader = nullptr;
    ASSERT_EQ(setup16_reader_open_path(Path("file.exe").c_str(), nullptr, &reader), c.open);
    if (c.open != SETUP16_OK) {
      // A failed open must leave the pointer null, so there is nothing to close.
      EXPECT_EQ(reader, nullptr);
      continue;
    }
    setup16_package_info info{};
    // The caller states the size of its own struct before the call, as the library cannot tell it
    // from the pointer.
    info.struct_size = sizeof info;
    ASSERT_EQ(setup16_reader_package(reader, &info), SETUP16_OK);
    EXPECT_EQ(info.found_by, c.foundBy);
    EXPECT_EQ(info.archive_offset, c.offset);
    // Only the two ways that go through a package's configuration block report one; an archive at
    // the start or found by searching has none.
    EXPECT_EQ(info.has_config, c.foundBy == SETUP16_FOUND_PACKAGE || c.foundBy == SETUP16_FOUND_EXTERNAL ? 1 : 0);
    EXPECT_EQ(List(reader).names, std::vector<std::string>{"inside.txt"});
    setup16_reader_close(reader);
  }
  // A package in memory cannot reach the file beside it.
  setup16_reader* reader = nullptr;
  EXPECT_EQ(setup16_reader_open_memory(externalPackage.data(), externalPackage.size(), nullptr, &reader),
            SETUP16_E_EXTERNAL_ARCHIVE);
  // A path that does not exist and a path that exists but is a folder give different codes.
  EXPECT_EQ(setup16_reader_open_path(Path("missing.arv").c_str(), nullptr, &reader), SETUP16_E_NOT_FOUND);
  EXPECT_EQ(setup16_reader_open_path(folder.c_str(), nullptr, &reader), SETUP16_E_IO);
}

TEST_F(LibraryTest, ArchivesThatFollowInTheSameFileAreWalkedUnlessOneIsAsked) {
  Bytes both = ArchiveOf({Member("a1.txt", Text(100, 5)), Member("a2.txt", Text(100, 6))});
  // The size is taken before the second archive is appended, so it is the offset at which that
  // archive begins.
  const std::size_t second = both.size();
  const Bytes next = ArchiveOf({Member("b1.txt", Text(100, 7))});
  both.insert(both.end(), next.begin(), next.end());
  setup16_reader* reader = nullptr;
  ASSERT_EQ(setup16_reader_open_memory(both.data(), both.size(), nullptr, &reader), SETUP16_OK);
  Listed listed = List(reader);
  EXPECT_EQ(listed.names, (std::vector<std::string>{"a1.txt", "a2.txt", "b1.txt"}));
  // Archives are numbered from 0 in file order, and each member carries the number of the one it
  // came from.
  EXPECT_EQ(listed.archives, (std::vector<unsigned>{0, 0, 1}));
  const setup16_entry* entry = nullptr;
  // Member indexes run on across archives: with two members in the first, index 2 is the first
  // member of the second.
  ASSERT_EQ(setup16_reader_entry(reader, 2, &entry), SETUP16_OK);
  EXPECT_EQ(entry->archive_offset, second);
  EXPECT_EQ(setup16_reader_test(reader, 2), SETUP16_OK);
  setup16_reader_close(reader);

  setup16_reader_options options;
  // The options are initialised once and then changed field by field for the following opens.
  setup16_reader_options_init(&options);
  options.flags = SETUP16_OPEN_FIRST_ONLY;
  ASSERT_EQ(setup16_reader_open_memory(both.data(), both.size(), &options, &reader), SETUP16_OK);
  EXPECT_EQ(List(reader).names.size(), 2u);
  setup16_reader_close(reader);
  // This assignment replaces the earlier flag, so the walk is no longer limited to one archive; it
  // starts at the second, which is also the last.
  options.flags = SETUP16_OPEN_AT_OFFSET;
  options.offset = second;
  ASSERT_EQ(setup16_reader_open_memory(both.data(), both.size(), &options, &reader), SETUP16_OK);
  EXPECT_EQ(List(reader).names, std::vector<std::string>{"b1.txt"});
  setup16_reader_close(reader);
  // Offset 7 lies inside the first archive, where none begins. With an offset given, the reader
  // fails there and does not search on.
  options.offset = 7;
  EXPECT_EQ(setup16_reader_open_memory(both.data(), both.size(), &options, &reader), SETUP16_E_NOT_AN_ARCHIVE);
}

// ---- Members: reading and verdicts

TEST_F(LibraryTest, MembersReadBackExactlyIntoBuffersAndSinks) {
  const Bytes text = Text(70000, 8);
  const Bytes noise = archive_test::NoiseBytes(20000, 9);
  const Bytes archive = ArchiveOf({Member("text", text), Member("noise", noise, pack::Storage::Stored)});
  setup16_reader* reader = nullptr;
  ASSERT_EQ(setup16_reader_open_memory(archive.data(), archive.size(), nullptr, &reader), SETUP16_OK);
  // The buffer is exactly as large as the member, the smallest size that the call accepts.
  Bytes buffer(text.size());
  std::size_t produced = 0;
  ASSERT_EQ(setup16_reader_read(reader, 0, buffer.data(), buffer.size(), &produced), SETUP16_OK);
  EXPECT_EQ(produced, text.size());
  EXPECT_EQ(buffer, text);
  // One byte too few is refused outright; the member is not cut to fit.
  EXPECT_EQ(setup16_reader_read(reader, 0, buffer.data(), buffer.size() - 1, &produced), SETUP16_E_BUFFER_TOO_SMALL);
  Bytes sunk;
  // A lambda without captures converts to the C function pointer, so the vector has to travel
  // through opaque. Returning 0 asks for more.
  const setup16_sink_fn collect = [](void* opaque, const void* bytes, size_t count) {
    auto& into = *static_cast<Bytes*>(opaque);
    into.insert(into.end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count);
    return 0;
  };
  ASSERT_EQ(setup16_reader_read_to(reader, 1, collect, &sunk), SETUP16_OK);
  EXPECT_EQ(sunk, noise);
  // A sink that returns nonzero ends the read, and the caller gets a code of its own for that.
  const setup16_sink_fn stop = [](void*, const void*, size_t) { return 1; };
  EXPECT_EQ(setup16_reader_read_to(reader, 0, stop, nullptr), SETUP16_E_STOPPED);
  // The archive has two members, so 0 and 1 are the valid indexes.
  EXPECT_EQ(setup16_reader_test(reader, 2), SETUP16_E_INVALID_ARGUMENT);  // no such member
  setup16_reader_close(reader);
}

TEST_F(LibraryTest, VerdictsAreTheArchiveModulesInItsOrder) {
  struct Case {
    const char* what;
    std::function<void(pack::BlockImage&)> edit;
    int verdict;
  };
  // Each edit changes the block image as it is written, so the archive is otherwise well formed
  // and only the named field is wrong.
  const Case cases[] = {
      {"sound", [](pack::BlockImage&) {}, SETUP16_OK},
      {"checksum", [](pack::BlockImage& block) { block.crc ^= 1; }, SETUP16_E_CHECKSUM},
      {"no storage method", [](pack::BlockImage& block) { block.flags &= ~0x30u; }, SETUP16_E_STORAGE_METHOD},
      {"method and checksum",
       [](pack::BlockImage& block) {
         // Both faults are set in one block, and the expected verdict names the method, which
         // fixes that it is judged before the checksum.
         block.flags &= ~0x30u;
         block.crc ^= 1;
       },
       SETUP16_E_STORAGE_METHOD},
      {"size", [](pack::BlockImage& block) { block.unpackedSize += 1; }, SETUP16_E_CORRUPTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pack::ArchiveOptions options;
    // The callback holds c by reference and is used only by the ArchiveOf call of the same pass,
    // so c outlives it.
    options.editBlock = [&](pack::BlockImage& block, const pack::BlockPlace&) { c.edit(block); };
    const Bytes archive = ArchiveOf({Member("m.txt", Text(5000, 10))}, options);
    setup16_reader* reader = nullptr;
    ASSERT_EQ(setup16_reader_open_memory(archive.data(), archive.size(), nullptr, &reader), SETUP16_OK);
    EXPECT_EQ(setup16_reader_test(reader, 0), c.verdict);
    std::uint64_t failed = 0;
    EXPECT_EQ(setup16_reader_test_all(reader, nullptr, nullptr, &failed), c.verdict);
    // The archive has a single member, so the count of failures is 0 or 1 and the overall code
    // equals that member's own verdict.
    EXPECT_EQ(failed, c.verdict == SETUP16_OK ? 0u : 1u);
    setup16_reader_close(reader);
  }
}

// ---- Volumes

struct VolumeAnswers {
  // The volumes belong to the test and have to outlive any reader that was handed one of them.
  std::vector<Bytes>* volumes = nullptr;
  std::vector<unsigned> asked;
  bool decline = false;
};

// Volumes are numbered from 1 and the vector from 0, so a request for volume 2 is answered with
// element 1. Returning nonzero means that the volume cannot be had.
int NextVolume(void* opaque, unsigned volume, const char*, setup16_source* next) {
  auto& answers = *static_cast<VolumeAnswers*>(opaque);
  // The request is noted before it is answered, so declined requests are counted as well.
  answers.asked.push_back(volume);
  if (answers.decline || volume > answers.volumes->size()) return 1;
  next->kind = SETUP16_SOURCE_MEMORY;
  // Only a pointer and a size are handed over here; the bytes stay in the test's vector.
  next->data = (*answers.volumes)[volume - 1].data();
  next->size = (*answers.volumes)[volume - 1].size();
  return 0;
}

TEST_F(LibraryTest, VolumesComeFromTheCallbackOrBesideThePath) {
  const Bytes data = archive_test::NoiseBytes(50000, 11);
  pack::ArchiveOptions options;
  // 50000 bytes of noise do not shrink, so a limit of 20000 per volume spreads them over three.
  options.maxVolumeSize = 20000;
  pack::WrittenArchive written =
      pack::WriteArchive({Member("big.bin", data), Member("after.txt", Text(10, 12))}, options);
  ASSERT_EQ(written.volumes.size(), 3u);
  // Through the callback, each volume asked for once however often the member is read.
  VolumeAnswers answers;
  answers.volumes = &written.volumes;
  setup16_reader_options readerOptions;
  setup16_reader_options_init(&readerOptions);
  readerOptions.next_volume = NextVolume;
  readerOptions.next_volume_opaque = &answers;
  setup16_reader* reader = nullptr;
  ASSERT_EQ(setup16_reader_open_memory(written.volumes[0].data(), written.volumes[0].size(), &readerOptions, &reader),
            SETUP16_OK);
  const setup16_entry* entry = nullptr;
  ASSERT_EQ(setup16_reader_next(reader, &entry), SETUP16_OK);
  EXPECT_EQ(entry->first_volume, 1u);
  // The entry already names its last volume, so the walk has to have reached the end of the member
  // before it was handed out, or the span would read 1 to 1.
  EXPECT_EQ(entry->last_volume, 3u);
  Bytes buffer(data.size());
  std::size_t produced = 0;
  EXPECT_EQ(setup16_reader_read(reader, 0, buffer.data(), buffer.size(), &produced), SETUP16_OK);
  EXPECT_EQ(buffer, data);
  EXPECT_EQ(setup16_reader_test_all(reader, nullptr, nullptr, nullptr), SETUP16_OK);
  // The walk, the read and the full test all need the later volumes, yet each was requested a
  // single time and in order.
  EXPECT_EQ(answers.asked, (std::vector<unsigned>{2, 3}));
  setup16_reader_close(reader);

  // Declined: the member is cut off at the volume that was not had.
  answers = VolumeAnswers{};
  // The reader options still point at this same object, so refilling it in place is enough for the
  // next open.
  answers.volumes = &written.volumes;
  answers.decline = true;
  ASSERT_EQ(setup16_reader_open_memory(written.volumes[0].data(), written.volumes[0].size(), &readerOptions, &reader),
            SETUP16_OK);
  // The member begins in the volume at hand, so it is still listed; the step after it is the one
  // that reports the missing volume.
  ASSERT_EQ(setup16_reader_next(reader, &entry), SETUP16_OK);
  EXPECT_EQ(setup16_reader_next(reader, &entry), SETUP16_E_VOLUME_MISSING);
  EXPECT_EQ(setup16_reader_test(reader, 0), SETUP16_E_VOLUME_MISSING);
  setup16_reader_close(reader);

  // A path's volumes are the files beside it, named as the writers name them.
  Write("disk.arv", written.volumes[0]);
  // The first letter of the extension stays and the rest becomes the two-digit volume number, so
  // .arv is followed by .a02 and .a03.
  Write("disk.a02", written.volumes[1]);
  Write("disk.a03", written.volumes[2]);
  ASSERT_EQ(setup16_reader_open_path(Path("disk.arv").c_str(), nullptr, &reader), SETUP16_OK);
  EXPECT_EQ(List(reader).names, (std::vector<std::string>{"big.bin", "after.txt"}));
  EXPECT_EQ(setup16_reader_test_all(reader, nullptr, nullptr, nullptr), SETUP16_OK);
  setup16_reader_close(reader);
}

// ---- Extraction

TEST_F(LibraryTest, ExtractionNeverLeavesTheDirectory) {
  // Each name breaks a different rule: a parent step at the start, a root, a drive, a forward
  // slash, a parent step in the middle, an empty last part, and a part made of dots.
  const char* names[] = {"..\\escape.txt", "\\rooted.txt", "c:drive.txt",  "sub/slash.txt",
                         "a\\..\\b.txt",   "sub\\",        "...\\dots.txt"};
  std::vector<pack::Member> members;
  for (const char* name : names) members.push_back(Member(name, Text(50, 13)));
  const Bytes archive = ArchiveOf(members);
  fs::create_directory(folder / "out");
  setup16_reader* reader = nullptr;
  ASSERT_EQ(setup16_reader_open_memory(archive.data(), archive.size(), nullptr, &reader), SETUP16_OK);
  // Every member is tried on its own, so one refusal cannot hide that another name would have been
  // let through.
  for (std::uint64_t index = 0; index < std::size(names); ++index) {
    EXPECT_EQ(setup16_reader_extract_to(reader, index, Path("out").c_str(), 0), SETUP16_E_UNSAFE_NAME) << names[index];
  }
  setup16_reader_close(reader);
  // The listing covers the whole test folder, so it shows both that nothing escaped and that out
  // itself stayed empty.
  EXPECT_EQ(Tree(), std::vector<std::string>{"out"});
}

TEST_F(LibraryTest, ExtractionFollowsNoLinkAndLeavesNothingOnFailure) {
  pack::ArchiveOptions damaged;
  damaged.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    // Members are counted from 0, so this damages dir\\bad.txt and leaves the other three sound.
    if (place.member == 2) block.crc ^= 1;
  };
  const Bytes body = Text(9000, 14);
  const Bytes archive = ArchiveOf({Member("link\\x.txt", Text(10, 15)), Member("dir\\good.txt", body),
                                   Member("dir\\bad.txt", Text(9000, 16)), Member("dir\\kept.txt", Text(10, 17))},
                                  damaged);
  fs::create_directories(folder / "out" / "dir");
  fs::create_directory(folder / "elsewhere");
  // If the link were followed, link\\x.txt would be written into elsewhere, which is checked to be
  // empty below.
  fs::create_directory_symlink(folder / "elsewhere", folder / "out" / "link");
  // This file is in the way of the fourth member, and without the overwrite flag its old contents
  // must survive.
  Write("out/dir/kept.txt", {'o', 'l', 'd'});
  setup16_reader* reader = nullptr;
  ASSERT_EQ(setup16_reader_open_memory(archive.data(), archive.size(), nullptr, &reader), SETUP16_OK);
  std::vector<int> verdicts;
  // The callback is told of each member's outcome, good or bad, and returns 0 to let the
  // extraction go on.
  const setup16_verdict_fn note = [](void* opaque, const setup16_entry*, int code) {
    static_cast<std::vector<int>*>(opaque)->push_back(code);
    return 0;
  };
  std::uint64_t failed = 0;
  // All four members are tried although the first one fails; the overall result is the code of
  // that first failure.
  EXPECT_EQ(setup16_reader_extract_all_to(reader, Path("out").c_str(), 0, note, &verdicts, &failed),
            SETUP16_E_UNSAFE_NAME);
  EXPECT_EQ(verdicts, (std::vector<int>{SETUP16_E_UNSAFE_NAME, SETUP16_OK, SETUP16_E_CHECKSUM, SETUP16_E_EXISTS}));
  // The unsafe name, the bad checksum and the existing file each count as one failure.
  EXPECT_EQ(failed, 3u);
  // bad.txt is absent, and so is any temporary file: a member that fails its checksum leaves no
  // trace in its folder.
  EXPECT_EQ(Tree("out"), (std::vector<std::string>{"dir", "dir/good.txt", "dir/kept.txt", "link"}));
  EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
  EXPECT_EQ(Read("out/dir/good.txt"), body);
  EXPECT_EQ(Read("out/dir/kept.txt"), (Bytes{'o', 'l', 'd'}));
  // Overwriting replaces the file whole.
  EXPECT_EQ(setup16_reader_extract_to(reader, 3, Path("out").c_str(), SETUP16_EXTRACT_OVERWRITE), SETUP16_OK);
  // The new contents are 10 bytes long, against the 3 bytes of the old file.
  EXPECT_EQ(Read("out/dir/kept.txt").size(), 10u);
  setup16_reader_close(reader);
}

TEST_F(LibraryTest, ExtractedFilesCarryTimeAndReadOnlyBit) {
  pack::Member member = Member("ro.txt", Text(100, 18));
  // The lowest bit of a DOS attribute byte is the read-only bit, and 0x21 has it set.
  member.attributes = 0x21;
  // DOS times count seconds in steps of two, so an even number of seconds comes through unchanged.
  member.timeStamp = pack::PackDosDateTime(1994, 7, 15, 10, 30, 20);
  const Bytes archive = ArchiveOf({member});
  setup16_reader* reader = nullptr;
  ASSERT_EQ(setup16_reader_open_memory(archive.data(), archive.size(), nullptr, &reader), SETUP16_OK);
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // The directory is given as an open descriptor, which remains the test's to close.
  ASSERT_EQ(setup16_reader_extract_at(reader, 0, directory, 0), SETUP16_OK);
  close(directory);
  const setup16_entry* entry = nullptr;
  ASSERT_EQ(setup16_reader_entry(reader, 0, &entry), SETUP16_OK);
  struct stat status = {};
  ASSERT_EQ(stat(Path("ro.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, entry->time);
  std::tm local{};
  // A DOS time is local wall-clock time without a zone, so it is turned back with localtime_r and
  // the hour must match in whatever zone the test runs.
  ASSERT_NE(localtime_r(&entry->time, &local), nullptr);
  // tm_year counts from 1900, so 1994 is 94.
  EXPECT_EQ(local.tm_year, 94);
  EXPECT_EQ(local.tm_hour, 10);
  // The mask 0222 covers the write bits of owner, group and others; the read-only attribute has to
  // clear all three.
  EXPECT_EQ(status.st_mode & 0222, 0u);
  setup16_reader_close(reader);
}

// ---- The writer

struct Written {
  Bytes bytes;
  std::string name;
};

TEST_F(LibraryTest, WhatTheWriterWritesTheReaderReadsBack) {
  const Bytes text = Text(100000, 19);
  const Bytes noise = archive_test::NoiseBytes(30000, 20);
  // The loop relies on the parse modes being consecutive values, with SETUP16_PARSE_STORED as the
  // last.
  for (int parse = SETUP16_PARSE_BEST; parse <= SETUP16_PARSE_STORED; ++parse) {
    SCOPED_TRACE(parse);
    setup16_writer_options options;
    setup16_writer_options_init(&options);
    options.parse = parse;
    // The previous pass left a finished file under this name, which would spoil the check that
    // nothing is there before the writer finishes.
    fs::remove(folder / "w.arv");
    setup16_writer* writer = nullptr;
    ASSERT_EQ(setup16_writer_open_path(Path("w.arv").c_str(), &options, &writer), SETUP16_OK);
    setup16_member_info info;
    setup16_member_info_init(&info);
    info.name = "dir/text.txt";
    info.dos_time = pack::PackDosDateTime(2001, 2, 3, 4, 5, 6);
    ASSERT_EQ(setup16_writer_add_buffer(writer, &info, text.data(), text.size()), SETUP16_OK);
    info.name = "noise.bin";
    // Reads are by offset, so the callback keeps no position. Near the end it returns fewer bytes
    // than asked for, and exactly at the end 0.
    const setup16_read_at_fn readNoise = [](void* opaque, uint64_t offset, void* into, size_t count) {
      const auto& bytes = *static_cast<const Bytes*>(opaque);
      const std::size_t take = std::min<std::size_t>(count, bytes.size() - offset);
      std::memcpy(into, bytes.data() + offset, take);
      return static_cast<ptrdiff_t>(take);
    };
    // The cast is needed because opaque is not const; the callback only reads through it.
    ASSERT_EQ(setup16_writer_add_callback(writer, &info, noise.size(), readNoise, const_cast<Bytes*>(&noise)),
              SETUP16_OK);
    EXPECT_FALSE(fs::exists(folder / "w.arv"));  // a temporary name until the end
    unsigned volumes = 0;
    // Finishing is the step that makes the archive appear under its real name.
    ASSERT_EQ(setup16_writer_finish(writer, &volumes), SETUP16_OK);
    EXPECT_EQ(volumes, 1u);
    setup16_writer_close(writer);

    setup16_reader* reader = nullptr;
    ASSERT_EQ(setup16_reader_open_path(Path("w.arv").c_str(), nullptr, &reader), SETUP16_OK);
    const setup16_entry* entry = nullptr;
    ASSERT_EQ(setup16_reader_entry(reader, 0, &entry), SETUP16_OK);
    // The name was given with a forward slash and is stored with a backslash.
    EXPECT_STREQ(entry->name, "dir\\text.txt");
    // info was used again for the second member with only its name changed, so both members carry
    // this time.
    EXPECT_EQ(entry->dos_time, info.dos_time);
    // Text is compressible, so it ends up stored only when the parse mode asks for that.
    EXPECT_EQ(entry->method, parse == SETUP16_PARSE_STORED ? SETUP16_METHOD_STORED : SETUP16_METHOD_COMPRESSED);
    ASSERT_EQ(setup16_reader_entry(reader, 1, &entry), SETUP16_OK);
    EXPECT_EQ(entry->method, SETUP16_METHOD_STORED);  // packing noise does not make it smaller
    Bytes back(text.size());
    std::size_t produced = 0;
    EXPECT_EQ(setup16_reader_read(reader, 0, back.data(), back.size(), &produced), SETUP16_OK);
    EXPECT_EQ(back, text);
    // The buffer is cut from 100000 to 30000 bytes, so that comparing whole vectors covers the
    // second member and nothing left over from the first.
    back.resize(noise.size());
    EXPECT_EQ(setup16_reader_read(reader, 1, back.data(), back.size(), &produced), SETUP16_OK);
    EXPECT_EQ(back, noise);
    setup16_reader_close(reader);
  }
}

TEST_F(LibraryTest, TheWriterPacksAStubAndSplitsVolumes) {
  Write("stub", Stub());
  Write("input.bin", archive_test::NoiseBytes(45000, 21));
  setup16_writer_options options;
  setup16_writer_options_init(&options);
  options.stub.kind = SETUP16_SOURCE_PATH;
  options.stub.path = nullptr;
  // The options hold only a pointer, and Path returns a temporary, so the string has to be kept in
  // a variable of its own.
  const std::string stub = Path("stub");
  options.stub.path = stub.c_str();
  // 45000 bytes of noise do not shrink and need three volumes of at most 20000.
  options.volume_size = 20000;
  setup16_writer* writer = nullptr;
  ASSERT_EQ(setup16_writer_open_path(Path("setup.exe").c_str(), &options, &writer), SETUP16_OK);
  // No member details are passed, so the name is taken from the last part of the path and is
  // listed as input.bin below.
  ASSERT_EQ(setup16_writer_add_file(writer, nullptr, Path("input.bin").c_str()), SETUP16_OK);
  unsigned volumes = 0;
  ASSERT_EQ(setup16_writer_finish(writer, &volumes), SETUP16_OK);
  EXPECT_EQ(volumes, 3u);
  setup16_writer_close(writer);
  // Later volumes are named after the program with the volume number in the extension, so
  // setup.exe is followed by setup.e02.
  EXPECT_TRUE(fs::exists(folder / "setup.e02"));
  EXPECT_TRUE(fs::exists(folder / "setup.e03"));

  setup16_reader* reader = nullptr;
  ASSERT_EQ(setup16_reader_open_path(Path("setup.exe").c_str(), nullptr, &reader), SETUP16_OK);
  setup16_package_info info{};
  info.struct_size = sizeof info;
  ASSERT_EQ(setup16_reader_package(reader, &info), SETUP16_OK);
  EXPECT_EQ(info.found_by, SETUP16_FOUND_PACKAGE);
  // The archive begins right behind the stub, at byte 648.
  EXPECT_EQ(info.config_archive_offset, Stub().size());
  // The size recorded in the configuration block is that of setup.exe itself, without the two
  // volumes that follow.
  EXPECT_EQ(info.config_file_size, fs::file_size(folder / "setup.exe"));
  EXPECT_EQ(List(reader).names, std::vector<std::string>{"input.bin"});
  EXPECT_EQ(setup16_reader_test_all(reader, nullptr, nullptr, nullptr), SETUP16_OK);
  setup16_reader_close(reader);

  // A stub without its block is refused.
  Write("plain", Bytes(400, 0x11));
  const std::string plain = Path("plain");
  // The remaining options stay as they were, so the missing block is the only thing that can make
  // this open fail.
  options.stub.path = plain.c_str();
  EXPECT_EQ(setup16_writer_open_path(Path("no.exe").c_str(), &options, &writer), SETUP16_E_STUB);
}

TEST_F(LibraryTest, AnUnfinishedOrFailedWriterLeavesNothing) {
  setup16_writer* writer = nullptr;
  ASSERT_EQ(setup16_writer_open_path(Path("gone.arv").c_str(), nullptr, &writer), SETUP16_OK);
  setup16_member_info info;
  setup16_member_info_init(&info);
  info.name = "a.txt";
  ASSERT_EQ(setup16_writer_add_buffer(writer, &info, "abc", 3), SETUP16_OK);
  // A name of 256 characters is too long. The refusal does not end the writer: the next add gets
  // as far as calling its read callback.
  const std::string longName(256, 'n');
  info.name = longName.c_str();
  EXPECT_EQ(setup16_writer_add_buffer(writer, &info, "abc", 3), SETUP16_E_TOO_LARGE);
  info.name = "b.txt";
  // A negative return is how the callback reports a read error. The -> ptrdiff_t is needed, as the
  // literal alone would make the return type int.
  const setup16_read_at_fn failing = [](void*, uint64_t, void*, size_t) -> ptrdiff_t { return -1; };
  EXPECT_EQ(setup16_writer_add_callback(writer, &info, 100, failing, nullptr), SETUP16_E_IO);
  // After a source has failed part of the way through, the archive can no longer be finished,
  // although a.txt was added without trouble.
  EXPECT_EQ(setup16_writer_finish(writer, nullptr), SETUP16_E_STATE);
  // The writer still has to be closed after a failure, and no file, temporary or final, may be
  // left once it is.
  setup16_writer_close(writer);
  EXPECT_TRUE(fs::is_empty(folder));
}

// ---- Threads

// Every member's name, size, crc and verdict, and the bytes of each.
std::vector<std::string> Digest(const Bytes& archive) {
  // An archive that cannot be opened gives an empty digest, so a test that compares two digests
  // should also check their size.
  std::vector<std::string> digest;
  setup16_reader* reader = nullptr;
  if (setup16_reader_open_memory(archive.data(), archive.size(), nullptr, &reader) != SETUP16_OK) return digest;
  const setup16_entry* entry = nullptr;
  while (setup16_reader_next(reader, &entry) == SETUP16_OK) {
    // The buffer starts out zeroed, so a member that fails to read still gives the same checksum
    // on every run.
    Bytes bytes(static_cast<std::size_t>(entry->size));
    std::size_t produced = 0;
    // The verdict goes into the line and does not stop the walk, so a damaged member is compared
    // like any other.
    const int verdict = setup16_reader_read(reader, entry->index, bytes.data(), bytes.size(), &produced);
    std::ostringstream line;
    line << entry->name << ' ' << entry->crc << ' ' << verdict << ' ' << pack::ArchiveChecksum(bytes);
    digest.push_back(line.str());
  }
  setup16_reader_close(reader);
  return digest;
}

TEST(LibraryThreads, TwoReadersOnTwoThreadsGiveWhatEachGivesAlone) {
  pack::ArchiveOptions damaged;
  damaged.editBlock = [](pack::BlockImage& block, const pack::BlockPlace& place) {
    // One member of the second archive is damaged, so that one thread passes through a failure
    // while the other reads sound data.
    if (place.member == 1) block.crc ^= 1;
  };
  std::vector<pack::Member> first;
  std::vector<pack::Member> second;
  for (std::uint32_t i = 0; i < 6; ++i) {
    const char digit = static_cast<char>('0' + i);
    // The braces make a string of two characters, such as a0; sizes and seeds differ for every
    // member, so data mixed up between the readers would change a digest.
    first.push_back(Member(std::string{'a', digit}, Text(40000 + i * 1000, 30 + i)));
    second.push_back(Member(std::string{'b', digit}, Text(30000 + i * 3000, 40 + i)));
  }
  const Bytes one = ArchiveOf(first);
  const Bytes two = ArchiveOf(second, damaged);
  // The results to compare with are made one after the other, before any thread is started.
  const std::vector<std::string> aloneOne = Digest(one);
  const std::vector<std::string> aloneTwo = Digest(two);
  ASSERT_EQ(aloneOne.size(), 6u);
  std::vector<std::string> togetherOne;
  std::vector<std::string> togetherTwo;
  // Each thread fills a vector of its own, and both are joined before the results are looked at,
  // so the test itself shares nothing that changes.
  std::thread a([&] { togetherOne = Digest(one); });
  std::thread b([&] { togetherTwo = Digest(two); });
  a.join();
  b.join();
  EXPECT_EQ(togetherOne, aloneOne);
  EXPECT_EQ(togetherTwo, aloneTwo);
}

// An archive written by the library into memory through the output callbacks.
Bytes WrittenByLibrary(const std::vector<Bytes>& contents) {
  struct Output {
    Bytes bytes;
  } output;
  // The library reaches the output only through these functions. The volume number is ignored
  // because a single volume is written, and the two null entries are callbacks that this output
  // does without.
  const setup16_output_io io{nullptr,
                             [](void* opaque, unsigned, uint64_t offset, const void* bytes, size_t count) {
                               Bytes& into = static_cast<Output*>(opaque)->bytes;
                               // Writes come with an offset and may go back over earlier bytes, so
                               // the buffer grows only when a write reaches past its end.
                               if (into.size() < offset + count) into.resize(static_cast<std::size_t>(offset + count));
                               std::memcpy(into.data() + offset, bytes, count);
                               return 0;
                             },
                             [](void* opaque, unsigned, uint64_t size) {
                               // The size given here is final, so anything beyond it is cut off.
                               static_cast<Output*>(opaque)->bytes.resize(static_cast<std::size_t>(size));
                               return 0;
                             },
                             nullptr, &output};
  setup16_writer* writer = nullptr;
  if (setup16_writer_open_io(&io, nullptr, &writer) != SETUP16_OK) return {};
  setup16_member_info info;
  setup16_member_info_init(&info);
  // A fixed time keeps the clock out of the archive, whose bytes are compared between runs.
  info.dos_time = pack::PackDosDateTime(2000, 1, 1, 0, 0, 0);
  std::string name = "m0";
  for (const Bytes& content : contents) {
    info.name = name.c_str();
    if (setup16_writer_add_buffer(writer, &info, content.data(), content.size()) != SETUP16_OK) return {};
    // Raising the digit turns m0 into m1, which keeps the names apart for up to ten members.
    ++name[1];
  }
  const bool finished = setup16_writer_finish(writer, nullptr) == SETUP16_OK;
  setup16_writer_close(writer);
  // The bytes count only if finishing succeeded; otherwise the caller gets an empty result.
  return finished ? output.bytes : Bytes{};
}

TEST(LibraryThreads, TwoWritersOnTwoThreadsWriteWhatEachWritesAlone) {
  const std::vector<Bytes> first{Text(60000, 50), Text(20000, 51)};
  // The second pair ends in noise, so the two writers take different paths and not just different
  // data.
  const std::vector<Bytes> second{Text(45000, 52), archive_test::NoiseBytes(5000, 53)};
  const Bytes aloneFirst = WrittenByLibrary(first);
  const Bytes aloneSecond = WrittenByLibrary(second);
  // Two failed runs would both be empty and compare equal, so the first result is checked to hold
  // something.
  ASSERT_FALSE(aloneFirst.empty());
  Bytes togetherFirst;
  Bytes togetherSecond;
  std::thread a([&] { togetherFirst = WrittenByLibrary(first); });
  std::thread b([&] { togetherSecond = WrittenByLibrary(second); });
  a.join();
  b.join();
  EXPECT_EQ(togetherFirst, aloneFirst);
  EXPECT_EQ(togetherSecond, aloneSecond);
  // And what they wrote reads back.
  EXPECT_EQ(Digest(aloneFirst).size(), 2u);
}

TEST(LibraryCodes, EveryCodeHasItsOwnText) {
  // A new code has to be added to this list by hand, as nothing else here would notice that its
  // text is missing or shared.
  const int codes[] = {SETUP16_OK,
                       SETUP16_END,
                       SETUP16_E_NOT_AN_ARCHIVE,
                       SETUP16_E_VERSION,
                       SETUP16_E_BLOCK_HEADER,
                       SETUP16_E_CORRUPTED,
                       SETUP16_E_STORAGE_METHOD,
                       SETUP16_E_CHECKSUM,
                       SETUP16_E_VOLUME_MISSING,
                       SETUP16_E_INVALID_ARGUMENT,
                       SETUP16_E_NO_MEMORY,
                       SETUP16_E_IO,
                       SETUP16_E_NOT_FOUND,
                       SETUP16_E_NO_ARCHIVE,
                       SETUP16_E_EXTERNAL_ARCHIVE,
                       SETUP16_E_UNSAFE_NAME,
                       SETUP16_E_EXISTS,
                       SETUP16_E_OUTPUT,
                       SETUP16_E_STOPPED,
                       SETUP16_E_BUFFER_TOO_SMALL,
                       SETUP16_E_NOT_A_PACKAGE,
                       SETUP16_E_NO_SIGNATURE,
                       SETUP16_E_TOO_LARGE,
                       SETUP16_E_STATE,
                       SETUP16_E_STUB};
  std::vector<std::string> texts;
  for (int code : codes) texts.emplace_back(setup16_strerror(code));
  // std::unique only drops equal neighbours, so the texts are sorted first; it returns the end
  // exactly when no two are alike.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
  // The number -5 is none of the listed codes, and its text must not pass for one of theirs.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(setup16_strerror(-5))), 0);
  // The version is spelled out, so raising it in the library means changing it here too.
  EXPECT_STREQ(setup16_version(), "0.1.0");
}

}  // namespace
