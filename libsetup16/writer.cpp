// libsetup16/writer: writing an archive (or a setup package: the stub, the archive behind it,
// the configuration block filled in) with pack's writer in pieces and its streamed encoder, to a
// path (temporary files renamed into place at the end), a descriptor, or the caller's callbacks.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/name_text.h"
#include "archive/package_format.h"
#include "archive/volume_names.h"
#include "libsetup16/host_source.h"
#include "pack/archive_stream.h"
#include "pack/encoder.h"
#include "pack/package.h"
#include "setup16/setup16.h"

namespace setup16 {
namespace {

// Volumes are indexed from 0, so 0 to 98 can be opened; PathOpenVolume names index 0 as volume 1
// and index 98 as volume 99. A request for index 99 is refused, which fails the output.
constexpr std::size_t MaxVolumes = 99;
// 2,147,483,647 bytes: checked against the stub's size before it is read and against each member's
// size before its header is begun.
constexpr std::uint64_t FormatLimit = 0x7FFFFFFF;  // sizes are signed 32-bit counts in the format

// A path output: each volume a temporary file beside its final name until the end.
struct PathVolume {
  // fd is -1 while no file is open, and temporary is empty when there is nothing to unlink: before
  // creation, after a failed creation and after the rename. The destructor goes by both.
  std::string target;
  std::string temporary;
  int fd = -1;
};

}  // namespace
}  // namespace setup16

// Members can be added only while started is set and finished and failed are not. The object must
// stay at one address: the stream's callbacks hold a reference to it, and for a path or a
// descriptor out.opaque points back to it. That is why it is made on the heap and cannot be
// copied.
struct setup16_writer {
  setup16_writer_options options{};
  setup16_output_io out{};  // the caller's; or the writer's own for a path or a descriptor
  std::string path;
  std::vector<setup16::PathVolume> volumes;  // a path output's
  int fd = -1;                               // a descriptor output's
  std::vector<std::uint8_t> stub;
  // Offset of the configuration block within the stub, and so within volume 0 too, since the stub
  // is written at offset 0.
  std::size_t stubBlock = 0;
  // Counted without the stub. Writes can only raise an end, a rewind sets it back;
  // setup16_writer_finish takes volume 0's end as the archive's size.
  std::vector<std::uint64_t> volumeEnds;  // each volume's archive bytes written so far
  pack::ArchiveStream stream;
  bool started = false;
  bool finished = false;
  bool failed = false;
  int osError = 0;
  int outputStatus = SETUP16_OK;  // what failed an output call

  setup16_writer() = default;
  setup16_writer(const setup16_writer&) = delete;
  setup16_writer& operator=(const setup16_writer&) = delete;
  // Runs for a failed opening too, as OpenWriter deletes the writer. Without a successful finish
  // the temporary files are removed; a volume already renamed has an empty temporary and stays. A
  // path or descriptor output has no close callback, so the caller's descriptor is left open.
  ~setup16_writer() {
    for (setup16::PathVolume& volume : volumes) {
      if (volume.fd >= 0) (void)::close(volume.fd);
      if (!finished && !volume.temporary.empty()) (void)::unlink(volume.temporary.c_str());
    }
    if (out.close != nullptr) out.close(out.opaque);
  }
};

namespace setup16 {
namespace {

// Goes on after short writes: with 10 bytes due at offset 100 and 4 written, the next call writes
// 6 at offset 104. An interrupted call is repeated, and a write of 0 bytes is reported as ENOSPC,
// since errno says nothing then and repeating it could loop for ever.
bool WriteAll(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, int& osError) {
  while (count > 0) {
    const ssize_t written = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      osError = written < 0 ? errno : ENOSPC;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

// ---- A path's volumes
int PathOpenVolume(void* opaque, unsigned volume) {
  auto& writer = *static_cast<setup16_writer*>(opaque);
  if (volume >= MaxVolumes) return -1;
  if (writer.volumes.size() <= volume) writer.volumes.resize(volume + 1);
  PathVolume& made = writer.volumes[volume];
  // A volume opened again keeps its temporary file and is only emptied, so no second file is made
  // for it.
  if (made.fd >= 0) return ::ftruncate(made.fd, 0) == 0 ? 0 : (writer.osError = errno, -1);
  made.target = archive::VolumeFileName(writer.path, volume + 1);
  std::random_device seed;
  std::mt19937 random(seed());
  // O_EXCL makes the open fail if the name exists, so a file of someone else is never reused. Only
  // that case is worth another random name, up to 100 times; other errors, such as a missing
  // directory, would come back with each name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    // The suffix goes behind the whole target, so both names are in one directory and the final
    // rename stays within one file system.
    made.temporary = made.target + suffix;
    made.fd = ::open(made.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (made.fd >= 0) return 0;
    if (errno != EEXIST) break;
  }
  // errno is saved before anything else can change it. The name is then cleared because this
  // writer did not create the file, and the destructor would otherwise unlink it.
  writer.osError = errno;
  made.temporary.clear();
  return -1;
}

int PathWriteAt(void* opaque, unsigned volume, uint64_t offset, const void* bytes, size_t count) {
  auto& writer = *static_cast<setup16_writer*>(opaque);
  if (volume >= writer.volumes.size() || writer.volumes[volume].fd < 0) return -1;
  return WriteAll(writer.volumes[volume].fd, offset, static_cast<const std::uint8_t*>(bytes), count, writer.osError)
             ? 0
             : -1;
}

int PathTruncate(void* opaque, unsigned volume, uint64_t size) {
  auto& writer = *static_cast<setup16_writer*>(opaque);
  // Going back to a volume discards those after it. With three volumes and volume = 1, index 2 is
  // closed and unlinked and the vector shrinks to two entries, so finish will not rename the
  // dropped one; then index 1 is cut to size.
  for (std::size_t later = volume + 1; later < writer.volumes.size(); ++later) {
    PathVolume& dropped = writer.volumes[later];
    if (dropped.fd >= 0) (void)::close(dropped.fd);
    if (!dropped.temporary.empty()) (void)::unlink(dropped.temporary.c_str());
  }
  if (writer.volumes.size() > volume + 1) writer.volumes.resize(volume + 1);
  if (volume >= writer.volumes.size() || writer.volumes[volume].fd < 0) return -1;
  if (::ftruncate(writer.volumes[volume].fd, static_cast<off_t>(size)) != 0) {
    writer.osError = errno;
    return -1;
  }
  return 0;
}

// ---- A descriptor's one volume
int FdOpenVolume(void* opaque, unsigned volume) {
  auto& writer = *static_cast<setup16_writer*>(opaque);
  // A descriptor stands for one file, so a request for a second volume fails;
  // setup16_writer_open_fd refuses a volume size for the same reason.
  if (volume != 0) return -1;
  // Whatever the descriptor's file held before is dropped here.
  if (::ftruncate(writer.fd, 0) != 0) {
    writer.osError = errno;
    return -1;
  }
  return 0;
}

int FdWriteAt(void* opaque, unsigned volume, uint64_t offset, const void* bytes, size_t count) {
  auto& writer = *static_cast<setup16_writer*>(opaque);
  if (volume != 0) return -1;
  return WriteAll(writer.fd, offset, static_cast<const std::uint8_t*>(bytes), count, writer.osError) ? 0 : -1;
}

int FdTruncate(void* opaque, unsigned volume, uint64_t size) {
  auto& writer = *static_cast<setup16_writer*>(opaque);
  if (volume != 0 || ::ftruncate(writer.fd, static_cast<off_t>(size)) != 0) {
    writer.osError = errno;
    return -1;
  }
  return 0;
}

// The stream's volume files on the output, volume 0 behind the stub.
std::uint64_t Base(const setup16_writer& writer, std::size_t volume) { return volume == 0 ? writer.stub.size() : 0; }

// Translates between the two conventions: the stream expects true for success, the output
// callbacks return 0 for it. It also hides the stub from the stream, whose offsets count from the
// start of the archive.
pack::VolumeOutput VolumeOutputOf(setup16_writer& writer) {
  pack::VolumeOutput output;
  output.open = [&writer](std::size_t volume) {
    if (volume >= MaxVolumes) return false;
    // open_volume may be null in a caller's io; the first write_at for a volume is then the first
    // the caller hears of it.
    if (writer.out.open_volume != nullptr && writer.out.open_volume(writer.out.opaque, static_cast<unsigned>(volume))) {
      return false;
    }
    // Written each time volume 0 is opened, because opening empties the file for a path or a
    // descriptor. The configuration block in it still has the stub's own contents; finish
    // overwrites it.
    if (volume == 0 && !writer.stub.empty()) {
      return writer.out.write_at(writer.out.opaque, 0, 0, writer.stub.data(), writer.stub.size()) == 0;
    }
    return true;
  };
  output.write = [&writer](std::size_t volume, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (writer.volumeEnds.size() <= volume) writer.volumeEnds.resize(volume + 1, 0);
    // The maximum, because a write may go back into bytes already written: with the end at 1000,
    // 40 bytes at offset 0 leave it at 1000, while 40 bytes at 990 move it to 1030.
    writer.volumeEnds[volume] = std::max(writer.volumeEnds[volume], offset + bytes.size());
    // With a stub of 4096 bytes, archive offset 10 of volume 0 becomes file offset 4106; in volume
    // 1 it stays 10.
    return writer.out.write_at(writer.out.opaque, static_cast<unsigned>(volume), Base(writer, volume) + offset,
                               bytes.data(), bytes.size()) == 0;
  };
  output.rewind = [&writer](std::size_t volume, std::uint64_t size) {
    // Also shrinks the vector, so the ends of dropped later volumes are forgotten with them.
    writer.volumeEnds.resize(volume + 1, 0);
    writer.volumeEnds[volume] = size;
    return writer.out.truncate(writer.out.opaque, static_cast<unsigned>(volume), Base(writer, volume) + size) == 0;
  };
  return output;
}

// SETUP16_PARSE_STORED falls to Best as well. For a member that has no effect, since AddMember
// sends stored data past the encoder.
pack::Parse ParseOf(int parse) {
  switch (parse) {
    case SETUP16_PARSE_FAST: return pack::Parse::Fast;
    case SETUP16_PARSE_GREEDY: return pack::Parse::Greedy;
    default: return pack::Parse::Best;
  }
}

// Makes the failure permanent: later calls to add or finish return SETUP16_E_STATE. The code is
// handed back so that callers can return it in one statement.
int Fail(setup16_writer& writer, int code) {
  writer.failed = true;
  return code;
}

int StartWriter(setup16_writer& writer, const setup16_writer_options* options) {
  if (options != nullptr) {
    // The size is checked before the struct is copied, so a shorter one is never read past its
    // end. A longer one passes, and only the part known here is used.
    if (options->struct_size < sizeof(setup16_writer_options)) return SETUP16_E_INVALID_ARGUMENT;
    writer.options = *options;
  } else {
    setup16_writer_options_init(&writer.options);
  }
  // A range test, so SETUP16_PARSE_BEST must stay the lowest of the parse values and
  // SETUP16_PARSE_STORED the highest.
  if (writer.options.parse < SETUP16_PARSE_BEST || writer.options.parse > SETUP16_PARSE_STORED) {
    return SETUP16_E_INVALID_ARGUMENT;
  }
  // The stream's limit has 32 bits; without this test the cast below would cut a larger value down
  // to an unrelated small one.
  if (writer.options.volume_size > 0xFFFFFFFFu) return SETUP16_E_TOO_LARGE;
  // The stub must be loaded and its block found before the stream starts: the open callback writes
  // the stub, and a stub without a usable block is refused before the stream has the output.
  if (writer.options.stub.kind != 0) {
    std::unique_ptr<HostSource> stub;
    int status = OpenHostSource(writer.options.stub, stub, writer.osError);
    // A missing stub gets its own code, so that the caller can tell it from other missing files.
    if (status != SETUP16_OK) return status == SETUP16_E_NOT_FOUND ? SETUP16_E_STUB : status;
    if (stub->size > FormatLimit) return SETUP16_E_TOO_LARGE;
    writer.stub.resize(static_cast<std::size_t>(stub->size));
    if (!ReadSourceAt(*stub, 0, writer.stub)) {
      writer.osError = stub->lastErrno;
      return SETUP16_E_IO;
    }
    if (archive::FindStubBlock(writer.stub, writer.stubBlock) != archive::PackageStatus::Ok) return SETUP16_E_STUB;
  }
  pack::ArchiveOptions archiveOptions;
  archiveOptions.maxVolumeSize = static_cast<std::uint32_t>(writer.options.volume_size);
  archiveOptions.parse = ParseOf(writer.options.parse);
  writer.started = pack::StartArchiveStream(writer.stream, archiveOptions, VolumeOutputOf(writer));
  // The stream's error text tells the cases apart: if it is empty an output call is taken to have
  // failed, otherwise the options were not accepted.
  if (!writer.started) return writer.stream.error.empty() ? SETUP16_E_OUTPUT : SETUP16_E_INVALID_ARGUMENT;
  return SETUP16_OK;
}

// Owns made from here on. On failure it is deleted, which also runs the caller's close callback,
// and *writer keeps the null the opening function put there.
int OpenWriter(setup16_writer* made, const setup16_writer_options* options, setup16_writer** writer) {
  const int status = StartWriter(*made, options);
  if (status != SETUP16_OK) {
    delete made;
    return status;
  }
  *writer = made;
  return SETUP16_OK;
}

// The stored name of a member.
int StoredName(const setup16_member_info& info, const char* path, std::string& name) {
  // Raw bytes are taken as they are, with no change of code page or separators, but must still
  // pass the checks at the end.
  if (info.raw_name != nullptr) {
    name.assign(reinterpret_cast<const char*>(info.raw_name), info.raw_name_length);
  } else {
    // A given name wins over the path, of which only the last component is used:
    // "/home/data/a.txt" gives "a.txt". A given name keeps its directories, so "docs/a.txt" is
    // stored as "docs\a.txt".
    std::string text = info.name != nullptr ? info.name : "";
    if (text.empty() && path != nullptr) {
      text = path;
      while (text.size() > 1 && text.back() == '/') text.pop_back();
      text = text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
    }
    std::replace(text.begin(), text.end(), '/', '\\');
    if (!archive::Utf8ToCp1252(text, name)) return SETUP16_E_INVALID_ARGUMENT;
  }
  // Tested after the conversion, so the limit of 255 counts stored bytes, not UTF-8 ones. A path
  // of "/" leaves an empty name and is refused here.
  if (name.empty() || name.find('\0') != std::string::npos) return SETUP16_E_INVALID_ARGUMENT;
  if (name.size() > 255) return SETUP16_E_TOO_LARGE;
  return SETUP16_OK;
}

std::uint32_t DosTimeOf(time_t when) {
  std::tm local{};
  // DOS dates begin in 1980, so earlier times, and those localtime_r cannot convert, become
  // 1980-01-01 00:00: month 1 at bit 21, day 1 at bit 16, and year 0 above them.
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) return (1u << 21) | (1u << 16);  // 1980-01-01
  // The year has 7 bits counted from 1980, so 1980 + 127 = 2107 is the last one. Only the year is
  // clamped: 3 May 2110 becomes 3 May 2107.
  if (local.tm_year > 207) local.tm_year = 207;
  return pack::PackDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec);
}

// The member's data, read at offsets.
struct MemberData {
  setup16_read_at_fn read;
  void* opaque;
  int status = SETUP16_OK;  // what stopped a read
};

// Fills the whole span or fails. Short reads are continued, but 0 is an error, because the
// member's size is already in its header and the data ended too early. A count above what was
// asked for is refused, as done would pass the end of the span.
bool ReadData(MemberData& data, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const std::ptrdiff_t got = data.read(data.opaque, offset + done, into.data() + done, into.size() - done);
    if (got <= 0 || static_cast<std::size_t>(got) > into.size() - done) {
      data.status = SETUP16_E_IO;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Starts at offset 0 whatever was read before, so it can follow an abandoned encoding. For size 0
// the chunk is empty, the loop does not run and nothing is read.
int CopyStored(setup16_writer& writer, MemberData& data, std::uint64_t size) {
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, pack::FeedChunk)));
  for (std::uint64_t at = 0; at < size;) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, chunk.size()));
    if (!ReadData(data, at, std::span(chunk).first(take))) return data.status;
    if (!pack::AddPacked(writer.stream, std::span(chunk).first(take))) return SETUP16_E_OUTPUT;
    at += take;
  }
  return SETUP16_OK;
}

// Everything that can be checked is checked before BeginMember: a bad name or size returns an
// error and leaves the writer usable for further members.
int AddMember(setup16_writer& writer, const setup16_member_info* given, const char* path, std::uint64_t size,
              MemberData& data, time_t fileTime) {
  if (writer.finished || writer.failed || !writer.started) return SETUP16_E_STATE;
  setup16_member_info info;
  setup16_member_info_init(&info);
  if (given != nullptr) {
    if (given->struct_size < sizeof(setup16_member_info)) return SETUP16_E_INVALID_ARGUMENT;
    info = *given;
  }
  // A parse of -1 stands for the writer's own setting; attributes must fit the header's single
  // byte.
  if (info.parse < -1 || info.parse > SETUP16_PARSE_STORED || info.attributes > 0xFF) {
    return SETUP16_E_INVALID_ARGUMENT;
  }
  if (size > FormatLimit) return SETUP16_E_TOO_LARGE;
  pack::MemberHeader header;
  const int named = StoredName(info, path, header.name);
  if (named != SETUP16_OK) return named;
  const int parse = info.parse >= 0 ? info.parse : writer.options.parse;
  header.size = static_cast<std::uint32_t>(size);
  header.method = parse == SETUP16_PARSE_STORED ? pack::Storage::Stored : pack::Storage::Compressed;
  header.attributes = static_cast<std::uint8_t>(info.attributes);
  // The first time given wins: a ready DOS value, the caller's time, the file's time, then the
  // present. The value -1 means none for the two in the middle, 0 for the first.
  header.timeStamp = info.dos_time != 0                     ? info.dos_time
                     : info.time != static_cast<time_t>(-1) ? DosTimeOf(info.time)
                     : fileTime != static_cast<time_t>(-1)  ? DosTimeOf(fileTime)
                                                            : DosTimeOf(std::time(nullptr));
  // From here on a failure leaves the archive unfinishable: the writer has failed.
  if (!pack::BeginMember(writer.stream, header)) return Fail(writer, SETUP16_E_OUTPUT);
  int status = SETUP16_OK;
  // An empty member passes here whatever its method, since there is nothing to encode.
  if (header.method == pack::Storage::Stored || size == 0) {
    status = CopyStored(writer, data, size);
  } else {
    std::uint64_t packed = 0;
    // EncodeStreamed only reports that it stopped. These two flags and data.status record which
    // callback stopped it and why.
    bool notSmaller = false;
    bool outputFailed = false;
    std::uint64_t fed = 0;
    pack::StreamIo io;
    // The encoder asks for its input in sequence without offsets; fed supplies the offset that
    // ReadData needs.
    io.read = [&](std::span<std::uint8_t> into) {
      const bool read = ReadData(data, fed, into);
      fed += into.size();
      return read;
    };
    io.write = [&](std::span<const std::uint8_t> bytes) {
      // Counted before the bytes are passed on, so the piece that reaches the limit is not added.
      // Stopping here also spares encoding the rest of data that will be stored anyway.
      packed += bytes.size();
      if (packed >= pack::StoredFrom(size)) {  // too little smaller than the data: stored, whatever follows
        notSmaller = true;
        return false;
      }
      outputFailed = !pack::AddPacked(writer.stream, bytes);
      return !outputFailed;
    };
    const bool whole = pack::EncodeStreamed(size, ParseOf(parse), io);
    if (!whole && notSmaller) {
      // The member begins again as stored and its data is read a second time from the start. This
      // is why sources are read by offset and not as a stream.
      status =
          pack::RestartMember(writer.stream, pack::Storage::Stored) ? CopyStored(writer, data, size) : SETUP16_E_OUTPUT;
    } else if (!whole) {
      // A refused output comes first, then a failed read; SETUP16_E_IO remains for an encoder that
      // stopped for neither reason.
      status = outputFailed ? SETUP16_E_OUTPUT : data.status != SETUP16_OK ? data.status : SETUP16_E_IO;
    }
  }
  // The member is closed only when all of its data went in.
  if (status == SETUP16_OK && !pack::EndMember(writer.stream)) status = SETUP16_E_OUTPUT;
  return status == SETUP16_OK ? SETUP16_OK : Fail(writer, status);
}

struct BufferData {
  const std::uint8_t* bytes;
  std::size_t size;
};

// An offset equal to the size returns 0 and one beyond it -1; ReadData takes both as failure. The
// subtraction cannot wrap, as larger offsets have been turned away.
std::ptrdiff_t ReadBuffer(void* opaque, uint64_t offset, void* into, size_t count) {
  const auto& buffer = *static_cast<const BufferData*>(opaque);
  if (offset > buffer.size) return -1;
  const std::size_t take = std::min<std::size_t>(count, buffer.size - static_cast<std::size_t>(offset));
  std::memcpy(into, buffer.bytes + offset, take);
  return static_cast<std::ptrdiff_t>(take);
}

// pread leaves the descriptor's own position alone. A file that became shorter after its size was
// taken returns 0 here, and the member fails.
std::ptrdiff_t ReadDescriptor(void* opaque, uint64_t offset, void* into, size_t count) {
  const int fd = *static_cast<const int*>(opaque);
  for (;;) {
    const ssize_t got = ::pread(fd, into, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

}  // namespace
}  // namespace setup16

extern "C" {

void setup16_writer_options_init(setup16_writer_options* options) {
  if (options == nullptr) return;
  *options = setup16_writer_options{};
  options->struct_size = sizeof *options;
  options->parse = SETUP16_PARSE_BEST;
  // 0 is a valid descriptor, so a zeroed struct would seem to name one.
  options->stub.fd = -1;
}

void setup16_member_info_init(setup16_member_info* info) {
  if (info == nullptr) return;
  *info = setup16_member_info{};
  info->struct_size = sizeof *info;
  info->attributes = SETUP16_ATTR_ARCHIVE;
  // -1 means not given, for the time as for parse; a zeroed time would mean 1970 and be stored as
  // 1980-01-01.
  info->time = static_cast<time_t>(-1);
  info->parse = -1;
}

int setup16_writer_open_path(const char* path, const setup16_writer_options* options, setup16_writer** writer) {
  if (writer == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  *writer = nullptr;
  if (path == nullptr || *path == '\0') return SETUP16_E_INVALID_ARGUMENT;
  auto* made = new (std::nothrow) setup16_writer;
  if (made == nullptr) return SETUP16_E_NO_MEMORY;
  made->path = path;
  // The writer is its own opaque value, which the Path functions cast back. The files are closed
  // by finish or the destructor, so no close callback is set.
  made->out = setup16_output_io{setup16::PathOpenVolume, setup16::PathWriteAt, setup16::PathTruncate, nullptr, made};
  return setup16::OpenWriter(made, options, writer);
}

int setup16_writer_open_fd(int fd, const setup16_writer_options* options, setup16_writer** writer) {
  if (writer == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  *writer = nullptr;
  if (fd < 0 ||
      (options != nullptr && options->struct_size >= sizeof(setup16_writer_options) && options->volume_size != 0)) {
    return SETUP16_E_INVALID_ARGUMENT;
  }
  auto* made = new (std::nothrow) setup16_writer;
  if (made == nullptr) return SETUP16_E_NO_MEMORY;
  made->fd = fd;
  made->out = setup16_output_io{setup16::FdOpenVolume, setup16::FdWriteAt, setup16::FdTruncate, nullptr, made};
  return setup16::OpenWriter(made, options, writer);
}

int setup16_writer_open_io(const setup16_output_io* io, const setup16_writer_options* options,
                           setup16_writer** writer) {
  if (writer == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  *writer = nullptr;
  // open_volume and close are optional. truncate is not, as going back in the output depends on
  // it.
  if (io == nullptr || io->write_at == nullptr || io->truncate == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  auto* made = new (std::nothrow) setup16_writer;
  if (made == nullptr) {
    // Once the arguments are accepted, close is called on every failure, here or through
    // OpenWriter, so the caller need not release opaque. After SETUP16_E_INVALID_ARGUMENT from the
    // checks above it has not been called.
    if (io->close != nullptr) io->close(io->opaque);
    return SETUP16_E_NO_MEMORY;
  }
  made->out = *io;
  return setup16::OpenWriter(made, options, writer);
}

int setup16_writer_add_buffer(setup16_writer* writer, const setup16_member_info* info, const void* data, size_t size) {
  if (writer == nullptr || (data == nullptr && size != 0)) return SETUP16_E_INVALID_ARGUMENT;
  setup16::BufferData buffer{static_cast<const std::uint8_t*>(data), size};
  // A pointer to a local is enough: AddMember reads all it needs before it returns, and so the
  // caller may free data afterwards.
  setup16::MemberData member{setup16::ReadBuffer, &buffer};
  return setup16::AddMember(*writer, info, nullptr, size, member, static_cast<time_t>(-1));
}

int setup16_writer_add_callback(setup16_writer* writer, const setup16_member_info* info, uint64_t size,
                                setup16_read_at_fn read, void* opaque) {
  if (writer == nullptr || read == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  // The callback must be able to serve offset 0 again after later offsets, for the case in which
  // AddMember changes to storing.
  setup16::MemberData member{read, opaque};
  return setup16::AddMember(*writer, info, nullptr, size, member, static_cast<time_t>(-1));
}

int setup16_writer_add_file(setup16_writer* writer, const setup16_member_info* info, const char* path) {
  if (writer == nullptr || path == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer; O_NOCTTY
  // keeps a terminal from becoming the controlling one. Both are then turned away as not regular.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat status = {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    writer->osError = fd < 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    if (fd >= 0) (void)::close(fd);
    return writer->osError == ENOENT ? SETUP16_E_NOT_FOUND : SETUP16_E_IO;
  }
  setup16_member_info fromFile;
  setup16_member_info_init(&fromFile);
  if (info != nullptr) {
    // AddMember makes the same test, but the copy below would already have read past a short
    // struct.
    if (info->struct_size < sizeof(setup16_member_info)) {
      (void)::close(fd);
      return SETUP16_E_INVALID_ARGUMENT;
    }
    // The caller's attributes are used unchanged; the file's mode counts only when no info is
    // given. Then a file without any write bit, such as mode 0444, becomes read-only in addition
    // to the archive attribute.
    fromFile = *info;
  } else if ((status.st_mode & 0222) == 0) {
    fromFile.attributes |= SETUP16_ATTR_READONLY;
  }
  setup16::MemberData member{setup16::ReadDescriptor, &fd};
  // The size is fixed by the fstat above: bytes appended to the file meanwhile are not read.
  const int added = setup16::AddMember(*writer, &fromFile, path, static_cast<std::uint64_t>(status.st_size), member,
                                       status.st_mtim.tv_sec);
  if (added == SETUP16_E_IO) writer->osError = errno;
  (void)::close(fd);
  return added;
}

int setup16_writer_finish(setup16_writer* writer, unsigned* volumes) {
  if (volumes != nullptr) *volumes = 0;
  if (writer == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  if (writer->finished || writer->failed || !writer->started) return SETUP16_E_STATE;
  if (!pack::FinishArchiveStream(writer->stream)) return setup16::Fail(*writer, SETUP16_E_OUTPUT);
  if (!writer->stub.empty()) {
    // The block describes the finished file: the stub, volume 1 of the archive behind it.
    archive::ConfigFields fields;
    // Final only now that the stream is finished. The size excludes the stub, which PlanPackage is
    // given separately.
    const std::uint64_t sizes[] = {writer->volumeEnds.empty() ? 0 : writer->volumeEnds[0]};
    if (pack::PlanPackage(writer->stub, sizes, fields) != archive::PackageStatus::Ok) {
      return setup16::Fail(*writer, SETUP16_E_TOO_LARGE);
    }
    // Works on a copy of the stub's block, so bytes that EncodeConfigFields does not set keep the
    // stub's values. The offset needs no base, as the block lies inside the stub.
    std::array<std::uint8_t, archive::ConfigBlockSize> block{};
    std::memcpy(block.data(), writer->stub.data() + writer->stubBlock, block.size());
    archive::EncodeConfigFields(block, fields);
    if (writer->out.write_at(writer->out.opaque, 0, writer->stubBlock, block.data(), block.size()) != 0) {
      return setup16::Fail(*writer, SETUP16_E_OUTPUT);
    }
  }
  // All volumes are synced and closed before the first rename, so an error in writing out the data
  // leaves every final name untouched. For a descriptor or a caller's io the vector is empty and
  // both loops do nothing.
  for (setup16::PathVolume& volume : writer->volumes) {
    if (::fsync(volume.fd) != 0 || ::close(volume.fd) != 0) {
      writer->osError = errno;
      volume.fd = -1;
      return setup16::Fail(*writer, SETUP16_E_OUTPUT);
    }
    volume.fd = -1;
  }
  for (setup16::PathVolume& volume : writer->volumes) {
    // Replaces an existing file of that name. If a later rename fails, the volumes already renamed
    // stay under their final names, and the destructor removes the remaining temporary files.
    if (::rename(volume.temporary.c_str(), volume.target.c_str()) != 0) {
      writer->osError = errno;
      return setup16::Fail(*writer, SETUP16_E_OUTPUT);
    }
    volume.temporary.clear();
  }
  writer->finished = true;
  if (volumes != nullptr) *volumes = static_cast<unsigned>(writer->stream.layout.volumeCount);
  return SETUP16_OK;
}

// Accepts null. Closing without a successful finish abandons the archive: a path's temporary files
// go, while a descriptor or a caller's io keeps what was written.
void setup16_writer_close(setup16_writer* writer) { delete writer; }

// The last host error recorded; later successful calls do not reset it, so it has meaning only
// after a failure.
int setup16_writer_os_error(const setup16_writer* writer) { return writer != nullptr ? writer->osError : 0; }

}  // extern "C"
