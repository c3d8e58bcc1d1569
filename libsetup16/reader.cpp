// libsetup16/reader: opening a reader, locating the archive in its file, and the walk that
// finds the members, on the archive module's handle and block walk.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <new>
#include <strings.h>
#include <sys/stat.h>

#include "archive/format.h"
#include "archive/name_text.h"
#include "archive/pe_image.h"
#include "archive/volume_names.h"
#include "libsetup16/reader_state.h"
#include "libsetup16/reader_walk.h"

using setup16::ArchiveChain;
using setup16::Entry;
using setup16::HostSource;

// Opens a source, finds the archive in it and walks its blocks, recording each member in
// reader.entries as it is reached. The archive module gets its bytes through the Io functions,
// where the name "#N" and the handle N both mean reader.sources[N]. When it needs another volume
// it calls OnReaderProgress, and FindVolume looks in the archive that activeArchive names, so that
// index must be right before blocks are read. An ended walk keeps its code in walkStatus and is
// not resumed. The destructor closes the walk's handle in its body, while the sources and io it
// relies on still exist.
setup16_reader::~setup16_reader() { archive::CloseArchive(walk); }

namespace setup16 {
namespace {

constexpr std::uint16_t ReadFault = 30;  // the code the volume io gives a failed host read
constexpr std::uint16_t SeekError = 25;  // and a failed seek
constexpr std::uint16_t NoSuchFile = 2;  // an unknown volume name
constexpr std::int64_t SignedLimit = 0x7FFFFFFF;

// The volume io reaches the reader's sources by the names "#N".
std::string VolumeName(std::size_t index) {
  // Room for the sign, the 20 digits of the largest 64-bit index and the terminator.
  char name[24];
  std::snprintf(name, sizeof name, "#%zu", index);
  return name;
}

support::FileHandle IoOpen(void* context, const char* path, std::uint8_t) {
  auto& reader = *static_cast<setup16_reader*>(context);
  char* end = nullptr;
  const unsigned long index = path[0] == '#' ? std::strtoul(path + 1, &end, 10) : 0;
  // The whole name must be a number in range: "#", "#3x" and the index of a source not yet added
  // are refused. The cap of 0x7FFF matches the one in AddSource.
  if (path[0] != '#' || end == path + 1 || *end != '\0' || index >= reader.sources.size() || index > 0x7FFF) {
    reader.ioError = NoSuchFile;
    return support::NoFile;
  }
  reader.ioError = 0;
  // The position belongs to the source, not to an open of it: opening the same volume again
  // rewinds it for every handle with that number.
  reader.sources[index]->position = 0;
  return static_cast<support::FileHandle>(index);
}

std::int32_t IoRead(void* context, support::FileHandle file, void* buffer, std::uint16_t count) {
  auto& reader = *static_cast<setup16_reader*>(context);
  HostSource& source = *reader.sources[static_cast<std::size_t>(file)];
  const std::int64_t got = ReadSource(source, buffer, count);
  if (got < 0) {
    reader.ioError = ReadFault;
    // The errno is kept on the reader, where CodeOf and setup16_reader_os_error find it.
    reader.osError = source.lastErrno;
    return -1;
  }
  reader.ioError = 0;
  // A short count near the end of the file is passed on as it is, and the cast fits since count is
  // 16 bits wide.
  return static_cast<std::int32_t>(got);
}

std::int32_t IoSeek(void* context, support::FileHandle file, std::int32_t offset, std::uint8_t origin) {
  auto& reader = *static_cast<setup16_reader*>(context);
  if (file < 0 || static_cast<std::size_t>(file) >= reader.sources.size()) {
    reader.ioError = SeekError;
    return -1;
  }
  HostSource& source = *reader.sources[static_cast<std::size_t>(file)];
  // origin is handed on as whence, so 0, 1 and 2 mean start, current position and end. A seek to
  // the end of a 3 GiB file gives 3221225472, above 2147483647, and fails.
  const std::int64_t at = SeekSource(source, offset, origin);
  // The walk counts in signed 32 bits: a file beyond them reads as one it cannot seek in.
  if (at < 0 || at > SignedLimit) {
    reader.ioError = SeekError;
    return -1;
  }
  reader.ioError = 0;
  return static_cast<std::int32_t>(at);
}

void IoClose(void*, support::FileHandle) {}  // the reader keeps every volume until it closes
std::uint16_t IoError(void* context) { return static_cast<setup16_reader*>(context)->ioError; }
void IoSetError(void* context, std::uint16_t code) { static_cast<setup16_reader*>(context)->ioError = code; }

archive::ByteReader SourceReader(HostSource& source) {
  // The function holds a reference, so the source must outlive it.
  return [&source](std::uint64_t offset, std::span<std::uint8_t> into) { return ReadSourceAt(source, offset, into); };
}

// SETUPMN.ARV in the package's folder, found case-blind as the bootstrap's machine finds it.
std::string ExternalArchiveBeside(const std::string& packagePath) {
  const std::size_t slash = packagePath.rfind('/');
  // The slash stays with the folder: /cd/SETUP.EXE gives /cd/, and a bare SETUP.EXE searches "."
  // but returns the name without a prefix.
  const std::string folder = slash == std::string::npos ? "." : packagePath.substr(0, slash + 1);
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(directory)) {
    if (strcasecmp(entry->d_name, archive::ExternalArchiveName) == 0) {
      // The name is returned as the directory spells it, because a case-sensitive host opens
      // nothing else. If several spellings exist, the first one readdir gives is taken.
      found = (slash == std::string::npos ? std::string() : folder) + entry->d_name;
      break;
    }
  }
  closedir(directory);
  return found;
}

int AddSource(setup16_reader& reader, const setup16_source& source, int& index) {
  std::unique_ptr<HostSource> made;
  const int status = OpenHostSource(source, made, reader.osError);
  if (status != SETUP16_OK) return status;
  // Up to 0x8000 sources fit, so the last index is 0x7FFF, the highest IoOpen accepts.
  if (reader.sources.size() > 0x7FFF) return SETUP16_E_TOO_LARGE;
  reader.sources.push_back(std::move(made));
  index = static_cast<int>(reader.sources.size() - 1);
  return SETUP16_OK;
}

// The volume `wanted` of the active archive: known already, the caller's answer, or the file
// beside a path's first volume.
int FindVolume(setup16_reader& reader, std::uint16_t wanted) {
  ArchiveChain& chain = reader.archives[reader.activeArchive];
  // Volumes before the first are not looked for. The test also keeps slot at 1 or more, so slot -
  // 1 below cannot wrap.
  if (wanted <= chain.firstNumber) return -1;
  // Slots count from the archive's first volume: with firstNumber 1, volume 3 is slot 2.
  const std::size_t slot = wanted - chain.firstNumber;
  // A volume found once is reused without asking again. -1 marks an unknown slot, and a failed
  // search is not stored, so it is tried again next time.
  if (chain.volumeFiles.size() > slot && chain.volumeFiles[slot] >= 0) return chain.volumeFiles[slot];
  // first and previous refer to the HostSource objects, not to the vector's elements, so they stay
  // valid when AddSource grows the vector.
  const HostSource& first = *reader.sources[static_cast<std::size_t>(chain.volumeFiles[0])];
  const int previousIndex = chain.volumeFiles.size() > slot - 1 ? chain.volumeFiles[slot - 1] : -1;
  const HostSource* previous =
      previousIndex >= 0 ? reader.sources[static_cast<std::size_t>(previousIndex)].get() : nullptr;
  int index = -1;
  // A caller's next_volume replaces the search beside the first file; when it declines, no file is
  // tried.
  if (reader.options.next_volume != nullptr) {
    setup16_source next{};
    // Zero is a valid descriptor, so the empty record must say -1.
    next.fd = -1;
    const char* previousPath = previous != nullptr && !previous->path.empty() ? previous->path.c_str() : nullptr;
    if (reader.options.next_volume(reader.options.next_volume_opaque, wanted, previousPath, &next) != 0) return -1;
    if (AddSource(reader, next, index) != SETUP16_OK) return -1;
  } else {
    // Sources without a path, such as memory, have no folder to search.
    if (first.path.empty()) return -1;
    const std::string path = archive::VolumeFileName(first.path, wanted);
    struct stat status = {};
    // Checking first makes an absent volume a plain "not found", with no open attempted and no
    // errno recorded.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    setup16_source next{};
    next.kind = SETUP16_SOURCE_PATH;
    next.path = path.c_str();
    if (AddSource(reader, next, index) != SETUP16_OK) return -1;
  }
  // Skipped volumes are filled with -1: finding volume 3 right after volume 1 gives three slots,
  // the middle one unknown.
  if (chain.volumeFiles.size() <= slot) chain.volumeFiles.resize(slot + 1, -1);
  chain.volumeFiles[slot] = index;
  return index;
}

}  // namespace

// For NextVolume, count carries the number of the wanted volume and buffer receives the name to
// open. Other events just let the work go on.
bool OnReaderProgress(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer,
                      std::uint16_t count, void* userData) {
  auto& reader = *static_cast<setup16_reader*>(userData);
  if (event != archive::ProgressEvent::NextVolume) return true;
  if (block != nullptr) return false;  // a short write: the reader's outputs never have one
  const int index = FindVolume(reader, count);
  if (index < 0) return false;
  // Indexes end at 32767, so the name takes at most seven bytes with its terminator.
  const std::string name = VolumeName(static_cast<std::size_t>(index));
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return true;
}

int CodeOf(setup16_reader& reader, archive::Status status) {
  switch (status) {
    case 0: return SETUP16_OK;
    case archive::ErrEndOfArchive: return SETUP16_END;
    case archive::ErrNotAnArchive: return SETUP16_E_NOT_AN_ARCHIVE;
    case archive::ErrArchiveVersion: return SETUP16_E_VERSION;
    case archive::ErrBlockHeader: return SETUP16_E_BLOCK_HEADER;
    case archive::ErrStorageMethod: return SETUP16_E_STORAGE_METHOD;
    case archive::ErrChecksum: return SETUP16_E_CHECKSUM;
    case archive::ErrDiskAccess: return SETUP16_E_VOLUME_MISSING;
    case 8: return SETUP16_E_NO_MEMORY;
    case ReadFault:
    case SeekError: return SETUP16_E_IO;
    // A status below 900 with an errno on record is taken for a host fault, otherwise for damage.
    // The callers therefore clear osError before the work whose status they pass in.
    default: return status < 900 && reader.osError != 0 ? SETUP16_E_IO : SETUP16_E_CORRUPTED;
  }
}

// Positions handle on volume `volume` of archive `index`, at offset.
void PlaceHandle(setup16_reader& reader, archive::ArchiveHandle& handle, std::size_t index, std::size_t volume,
                 std::uint32_t offset) {
  // The saved handle brings the header of its own volume; the block offset is set after the copy,
  // which would overwrite it.
  handle = reader.archives[index].volumes[volume];
  handle.currentBlock = offset;
  // Reading the member may need its next volume, and FindVolume looks it up in this archive.
  reader.activeArchive = index;
}

namespace {

// Enters the archive at offset of the source: a new chain, the walk's handle on it.
int EnterArchive(setup16_reader& reader, int sourceIndex, std::uint64_t offset) {
  // Offsets are passed to the archive module in 32 bits, so a larger one is refused before the
  // cast.
  if (offset > 0xFFFFFFFFu) return SETUP16_E_TOO_LARGE;
  archive::CloseArchive(reader.walk);
  // If the open below fails, the destructor must not find the handle that was just closed.
  reader.walk = nullptr;
  ArchiveChain chain;
  chain.start = offset;
  chain.volumeFiles.push_back(sourceIndex);
  reader.archives.push_back(std::move(chain));
  reader.activeArchive = reader.archives.size() - 1;
  reader.osError = 0;
  const archive::Status status =
      archive::OpenArchive(reader.io, VolumeName(static_cast<std::size_t>(sourceIndex)).c_str(), reader.walk, true,
                           static_cast<std::uint32_t>(offset));
  if (status != 0) {
    // Only archives that opened stay in the list. activeArchive now points past its end, and
    // PlaceHandle sets it again before a member is read.
    reader.archives.pop_back();
    return status == 5 ? SETUP16_E_IO : CodeOf(reader, status);
  }
  // The copy serves later reads of members in this volume, after the walk has moved on or been
  // closed. IoClose closes nothing, so its file number stays good.
  reader.archives.back().volumes.push_back(*reader.walk);
  // All slot numbers of this archive are counted from here.
  reader.archives.back().firstNumber = reader.walk->header.volumeNumber;
  reader.walkStarted = false;
  reader.walkVolumeChanged = false;
  return SETUP16_OK;
}

// Notes the volume the walk's handle stands in, when it is new to its archive.
void NoteVolume(setup16_reader& reader) {
  ArchiveChain& chain = reader.archives[reader.activeArchive];
  const std::uint16_t number = reader.walk->header.volumeNumber;
  // Still in the first volume, whose handle EnterArchive has saved.
  if (number <= chain.firstNumber) return;
  const std::size_t slot = number - chain.firstNumber;
  // Runs after each step of the walk, but a volume's handle is saved on the first block seen
  // there, before a member starting in it is recorded.
  if (chain.volumes.size() <= slot) {
    chain.volumes.resize(slot + 1);
    chain.volumes[slot] = *reader.walk;
  }
  // StepWalk looks for no following archive once the walk has left the first volume.
  reader.walkVolumeChanged = true;
}

time_t TimeOfDos(std::uint32_t packed) {
  std::tm local{};
  // Year, month and day sit in the upper 16 bits, the time in the lower. 0x1E6F73CA gives 15 + 80
  // = 95, month 3 - 1 = 2, day 15, 14:30 and 10 * 2 = 20 seconds: 15 March 1995, 14:30:20.
  local.tm_year = static_cast<int>((packed >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((packed >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((packed >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((packed >> 11) & 0x1F);
  local.tm_min = static_cast<int>((packed >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(packed & 0x1F) * 2;
  // The stamp holds local time without a zone, so mktime applies the host's zone and works out
  // daylight saving itself.
  local.tm_isdst = -1;
  // mktime would quietly shift such fields into another date. An all-zero stamp fails here, as its
  // month becomes -1.
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 || local.tm_min > 59 ||
      local.tm_sec > 59) {
    return static_cast<time_t>(-1);
  }
  return std::mktime(&local);
}

// The member whose first block is the walk's current block (record): walks on to its last
// block. The member is recorded whatever happens on the way; a failure ends the walk after it.
int TakeMember(setup16_reader& reader, const archive::BlockHeader& first) {
  archive::ArchiveHandle& handle = *reader.walk;
  Entry entry;
  entry.raw = first.name.data();
  entry.utf8 = archive::Cp1252ToUtf8(entry.raw);
  // The slot in the chain's volumes, which RunMember hands to PlaceHandle together with
  // view.offset to get back to this block.
  entry.volume =
      static_cast<std::size_t>(handle.header.volumeNumber - reader.archives[reader.activeArchive].firstNumber);
  setup16_entry& view = entry.view;
  view.index = reader.entries.size();
  view.method = archive::MethodOf(first.flags) == archive::StorageMethod::Compressed ? SETUP16_METHOD_COMPRESSED
                : archive::MethodOf(first.flags) == archive::StorageMethod::Stored   ? SETUP16_METHOD_STORED
                                                                                     : SETUP16_METHOD_NONE;
  view.attributes = first.attributes & 0xFF;
  view.dos_time = first.timeStamp;
  view.time = TimeOfDos(first.timeStamp);
  view.first_volume = handle.header.volumeNumber;
  view.archive = static_cast<unsigned>(reader.activeArchive);
  view.archive_offset = reader.archives[reader.activeArchive].start;
  view.offset = handle.currentBlock;
  archive::BlockHeader block = first;
  archive::Status status = 0;
  for (;;) {
    view.blocks += 1;
    // Packed sizes add up over the blocks, while size and crc are overwritten, so the last block's
    // values stay. Blocks of 400 and 250 packed bytes give 650.
    view.packed_size += block.packedSize;
    view.size = block.unpackedSize;
    view.crc = block.crc;
    view.last_volume = handle.header.volumeNumber;
    // Tested before stepping on, or the next member's first block would be counted into this one.
    if (archive::EndsHere(block.flags)) break;
    status = archive::NextBlock(handle, block, OnReaderProgress, &reader);
    if (status != 0) break;
    NoteVolume(reader);
  }
  reader.entries.push_back(std::move(entry));
  Entry& kept = reader.entries.back();
  // The pointers are taken after the move into the list, because a short string keeps its
  // characters inside the object and moving it changes their address.
  kept.view.raw_name = reinterpret_cast<const unsigned char*>(kept.raw.data());
  kept.view.raw_name_length = kept.raw.size();
  kept.view.name = kept.utf8.c_str();
  // The failure is stored, not returned: this member is still handed out, and the next call to
  // NextEntry reports the code.
  if (status != 0) {
    // Inside a member the end of a volume is no end of the walk: the member is cut off.
    reader.walkStatus = status == archive::ErrEndOfArchive ? SETUP16_E_CORRUPTED : CodeOf(reader, status);
  }
  return SETUP16_OK;
}

// Moves the walk to the next member's first block: SETUP16_OK with record, SETUP16_END, or the
// code that ended the walk.
int StepWalk(setup16_reader& reader, archive::BlockHeader& record) {
  // Goes round again only after entering a following archive, whose first block is then read.
  for (;;) {
    archive::Status status = 0;
    if (!reader.walkStarted) {
      reader.walkStarted = true;
      status = archive::FirstBlock(*reader.walk, record);
    } else {
      status = archive::NextBlock(*reader.walk, record, OnReaderProgress, &reader);
      if (status == 0) NoteVolume(reader);
    }
    if (status == 0) return SETUP16_OK;
    if (status != archive::ErrEndOfArchive) return CodeOf(reader, status);
    const unsigned flags = reader.options.flags;
    // One archive was asked for, or the walk stands in a later volume, so no following archive is
    // looked for.
    if ((flags & (SETUP16_OPEN_AT_OFFSET | SETUP16_OPEN_FIRST_ONLY)) != 0 || reader.walkVolumeChanged) {
      return SETUP16_END;
    }
    std::uint32_t next = 0;
    const archive::Status following =
        archive::FollowingArchive(*reader.walk, static_cast<std::uint32_t>(reader.archives.back().start), next);
    if (following != 0) return CodeOf(reader, following);
    if (next == 0) return SETUP16_END;
    // The next archive is sought in the same file as this one. Entering it replaces reader.walk
    // and clears walkStarted.
    const int entered = EnterArchive(reader, reader.archives.back().volumeFiles[0], next);
    if (entered != SETUP16_OK) return entered;
  }
}

int LocateAndEnter(setup16_reader& reader) {
  HostSource& file = *reader.sources[0];
  archive::ByteReader read = SourceReader(file);
  if ((reader.options.flags & SETUP16_OPEN_AT_OFFSET) != 0) {
    reader.located.found = true;
    reader.located.how = archive::FoundBy::Offset;
    reader.located.offset = reader.options.offset;
    // The config block is read for setup16_reader_package alone; without one, the caller's offset
    // is still used.
    archive::ConfigFields fields;
    if (archive::FindConfigBlock(file.size, read, fields) == archive::PackageStatus::Ok)
      reader.located.package = fields;
  } else {
    reader.located = archive::LocateFirstArchive(file.size, read);
  }
  if (!reader.located.found) return SETUP16_E_NO_ARCHIVE;
  reader.archiveSource = 0;
  if (reader.located.how == archive::FoundBy::ExternalArchive) {
    // An external archive is looked for beside the package, which takes a path; descriptors,
    // memory and callbacks have none.
    if (file.path.empty()) return SETUP16_E_EXTERNAL_ARCHIVE;
    const std::string beside = ExternalArchiveBeside(file.path);
    if (beside.empty()) return SETUP16_E_EXTERNAL_ARCHIVE;
    setup16_source external{};
    external.kind = SETUP16_SOURCE_PATH;
    external.path = beside.c_str();
    const int status = AddSource(reader, external, reader.archiveSource);
    if (status != SETUP16_OK) return status;
  }
  // For an external archive, the offset counts in that file and not in the package.
  return EnterArchive(reader, reader.archiveSource, reader.located.offset);
}

}  // namespace

int NextEntry(setup16_reader& reader, const setup16_entry*& entry) {
  entry = nullptr;
  // A finished walk gives the same code on every further call, SETUP16_END included.
  if (reader.walkStatus != SETUP16_OK) return reader.walkStatus;
  archive::BlockHeader record;
  // Reading a member may have made an earlier archive active. The walk stands in the last one, and
  // its volume lookups must go there.
  reader.activeArchive = reader.archives.size() - 1;
  const int status = StepWalk(reader, record);
  if (status != SETUP16_OK) {
    reader.walkStatus = status;
    return status;
  }
  (void)TakeMember(reader, record);
  // A member cut off on the way is returned like any other, so its verdict comes from reading it.
  entry = &reader.entries.back().view;
  return SETUP16_OK;
}

}  // namespace setup16

extern "C" {

void setup16_reader_options_init(setup16_reader_options* options) {
  if (options == nullptr) return;
  *options = setup16_reader_options{};
  options->struct_size = sizeof *options;
}

int setup16_reader_open(const setup16_source* source, const setup16_reader_options* options, setup16_reader** reader) {
  if (reader == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  *reader = nullptr;
  // The whole options struct is copied further down, so a shorter one must not be accepted.
  if (source == nullptr || (options != nullptr && options->struct_size < sizeof(setup16_reader_options))) {
    // No record owns the source yet, so the early failures close the caller's io themselves.
    if (source != nullptr && source->kind == SETUP16_SOURCE_IO && source->io.close != nullptr) {
      source->io.close(source->io.opaque);
    }
    return SETUP16_E_INVALID_ARGUMENT;
  }
  auto* made = new (std::nothrow) setup16_reader;
  if (made == nullptr) {
    if (source->kind == SETUP16_SOURCE_IO && source->io.close != nullptr) source->io.close(source->io.opaque);
    return SETUP16_E_NO_MEMORY;
  }
  if (options != nullptr) made->options = *options;
  else setup16_reader_options_init(&made->options);
  made->io = archive::VolumeIo{
      setup16::IoOpen, setup16::IoRead, setup16::IoSeek, setup16::IoClose, setup16::IoError, setup16::IoSetError, made};
  int index = 0;
  // The caller's source becomes number 0, which LocateAndEnter and the package and signature calls
  // rely on.
  int status = setup16::AddSource(*made, *source, index);
  if (status == SETUP16_OK) status = setup16::LocateAndEnter(*made);
  if (status != SETUP16_OK) {
    delete made;
    return status;
  }
  *reader = made;
  return SETUP16_OK;
}

int setup16_reader_open_path(const char* path, const setup16_reader_options* options, setup16_reader** reader) {
  setup16_source source{};
  source.kind = SETUP16_SOURCE_PATH;
  source.path = path;
  source.fd = -1;
  if (path == nullptr) {
    if (reader != nullptr) *reader = nullptr;
    return SETUP16_E_INVALID_ARGUMENT;
  }
  return setup16_reader_open(&source, options, reader);
}

int setup16_reader_open_fd(int fd, const setup16_reader_options* options, setup16_reader** reader) {
  setup16_source source{};
  source.kind = SETUP16_SOURCE_FD;
  source.fd = fd;
  return setup16_reader_open(&source, options, reader);
}

int setup16_reader_open_memory(const void* data, size_t size, const setup16_reader_options* options,
                               setup16_reader** reader) {
  setup16_source source{};
  source.kind = SETUP16_SOURCE_MEMORY;
  // Set explicitly, since the zeroed record would name descriptor 0.
  source.fd = -1;
  source.data = data;
  source.size = size;
  return setup16_reader_open(&source, options, reader);
}

int setup16_reader_open_io(const setup16_io* io, const setup16_reader_options* options, setup16_reader** reader) {
  if (io == nullptr) {
    if (reader != nullptr) *reader = nullptr;
    return SETUP16_E_INVALID_ARGUMENT;
  }
  setup16_source source{};
  source.kind = SETUP16_SOURCE_IO;
  source.fd = -1;
  source.io = *io;
  return setup16_reader_open(&source, options, reader);
}

void setup16_reader_close(setup16_reader* reader) { delete reader; }

int setup16_reader_os_error(const setup16_reader* reader) { return reader != nullptr ? reader->osError : 0; }

int setup16_reader_next(setup16_reader* reader, const setup16_entry** entry) {
  if (entry != nullptr) *entry = nullptr;
  if (reader == nullptr || entry == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  // Shares one walk with setup16_reader_entry: after a lookup of index 5 has walked that far, this
  // returns the member after the last one found, not the first.
  return setup16::NextEntry(*reader, *entry);
}

int setup16_reader_entry(setup16_reader* reader, uint64_t index, const setup16_entry** entry) {
  if (entry != nullptr) *entry = nullptr;
  if (reader == nullptr || entry == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  // Walks just as far as needed: with two members known, index 4 takes three steps. Members found
  // earlier stay reachable after the walk has failed.
  while (reader->entries.size() <= index) {
    const setup16_entry* next = nullptr;
    const int status = setup16::NextEntry(*reader, next);
    if (status != SETUP16_OK) return status;
  }
  *entry = &reader->entries[static_cast<std::size_t>(index)].view;
  return SETUP16_OK;
}

int setup16_reader_walk_status(const setup16_reader* reader) {
  // SETUP16_OK means the walk has not ended yet; a complete one shows SETUP16_END.
  return reader != nullptr ? reader->walkStatus : SETUP16_E_INVALID_ARGUMENT;
}

// Counts the members found so far, which is the full number only after the walk has ended.
uint64_t setup16_reader_count(const setup16_reader* reader) { return reader != nullptr ? reader->entries.size() : 0; }

int setup16_reader_package(setup16_reader* reader, setup16_package_info* info) {
  if (reader == nullptr || info == nullptr || info->struct_size < sizeof(setup16_package_info)) {
    return SETUP16_E_INVALID_ARGUMENT;
  }
  // The caller's size is saved because the reset wipes it.
  const std::size_t size = info->struct_size;
  *info = setup16_package_info{};
  info->struct_size = size;
  // Package details come from the file that was opened, even when the archive lies in an external
  // one.
  setup16::HostSource& file = *reader->sources[0];
  switch (reader->located.how) {
    case archive::FoundBy::Start: info->found_by = SETUP16_FOUND_START; break;
    case archive::FoundBy::Package: info->found_by = SETUP16_FOUND_PACKAGE; break;
    case archive::FoundBy::ExternalArchive: info->found_by = SETUP16_FOUND_EXTERNAL; break;
    case archive::FoundBy::Search: info->found_by = SETUP16_FOUND_SEARCH; break;
    case archive::FoundBy::Offset: info->found_by = SETUP16_FOUND_OFFSET; break;
  }
  info->archive_offset = reader->located.offset;
  // Takes the first 64 KiB or the whole file if shorter: 10000 bytes give a buffer of 10000. If
  // the read fails, stub_kind stays zero.
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, 64 * 1024)));
  if (setup16::ReadSourceAt(file, 0, head)) info->stub_kind = static_cast<int>(archive::StubKindOf(head));
  if (reader->located.package) {
    const archive::ConfigFields& fields = *reader->located.package;
    info->has_config = 1;
    info->config_at = fields.blockPosition;
    info->block_position = fields.blockPosition;
    info->config_archive_offset = fields.archiveOffset;
    info->config_second_archive_offset = fields.secondArchiveOffset;
    info->config_file_size = fields.fileSize;
    info->reserved_intact = fields.reservedIntact ? 1 : 0;
  }
  archive::CertificateTable table;
  // Without a certificate table the signature fields keep their zeroes, and the call still
  // succeeds.
  if (archive::FindCertificateTable(setup16::SourceReader(file), file.size, table)) {
    info->signature_kind = SETUP16_SIGNATURE_PE;
    info->signature_offset = table.offset;
    info->signature_size = table.size;
  }
  return SETUP16_OK;
}

int setup16_reader_signature(setup16_reader* reader, const void** data, size_t* size) {
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (reader == nullptr || data == nullptr || size == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  setup16::HostSource& file = *reader->sources[0];
  archive::CertificateTable table;
  if (!archive::FindCertificateTable(setup16::SourceReader(file), file.size, table)) return SETUP16_E_NO_SIGNATURE;
  // The bytes live in the reader, so the pointer given out holds until the next call of this
  // function or the closing of the reader.
  reader->signature.resize(table.size);
  if (!setup16::ReadSourceAt(file, table.offset, reader->signature)) {
    reader->osError = file.lastErrno;
    return SETUP16_E_IO;
  }
  *data = reader->signature.data();
  *size = reader->signature.size();
  return SETUP16_OK;
}

}  // extern "C"
