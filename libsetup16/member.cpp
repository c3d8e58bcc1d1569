// libsetup16/member: reading, testing and extracting one member or all: the member's blocks
// through the archive module's block loop on the reader's decoder, judged by its verdict.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/extract.h"
#include "archive/name_text.h"
#include "libsetup16/reader_walk.h"

namespace setup16 {
namespace {

// Decodes one member's blocks into a MemberSink, which throws the bytes away, fills a buffer,
// calls the caller's function or writes a descriptor. Reading, testing and extracting come down to
// RunMember, which has the walk find the member, pumps its blocks and turns the result into a
// setup16 code. Extraction adds a temporary file that gets the member's name once the verdict is
// good, and EveryMember repeats a run over the whole walk. The reader's decoder, active archive
// and osError are shared between runs, so a reader handles one member at a time.
enum class Target : std::uint8_t { Discard, Buffer, Sink, Descriptor };

// Where a member's bytes go, and how the going went.
struct MemberSink {
  Target target = Target::Discard;
  std::uint8_t* buffer = nullptr;
  std::size_t capacity = 0;
  // Grows by whole chunks: a chunk that fails halfway through a descriptor adds nothing here.
  std::size_t produced = 0;
  setup16_sink_fn sink = nullptr;
  void* opaque = nullptr;
  int fd = -1;
  int failure = SETUP16_OK;  // SETUP16_E_STOPPED or SETUP16_E_OUTPUT once a write failed
  int osError = 0;
};

std::int32_t WriteMember(void* context, const std::uint8_t* bytes, std::uint16_t count) {
  auto& out = *static_cast<MemberSink*>(context);
  // Returning early keeps memcpy away from a null buffer of capacity 0 and spares the caller's
  // sink an empty call.
  if (count == 0) return 0;
  switch (out.target) {
    case Target::Discard: break;
    // produced never passes capacity, so the subtraction cannot wrap. With capacity 10 and
    // produced 8, a chunk of 4 is refused whole because 2 < 4; failure stays SETUP16_OK, so
    // RunMember reports no output error for it.
    case Target::Buffer:
      // More than the member's size only from a damaged archive, which the sizes then show.
      if (out.capacity - out.produced < count) return -1;
      std::memcpy(out.buffer + out.produced, bytes, count);
      break;
    case Target::Sink:
      if (out.sink(out.opaque, bytes, count) != 0) {
        out.failure = SETUP16_E_STOPPED;
        return -1;
      }
      break;
    case Target::Descriptor:
      // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call
      // is repeated.
      for (std::size_t done = 0; done < count;) {
        const ssize_t written = ::write(out.fd, bytes + done, count - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
          out.failure = SETUP16_E_OUTPUT;
          // A write that returns 0 sets no errno, so ENOSPC is reported for it.
          out.osError = written < 0 ? errno : ENOSPC;
          return -1;
        }
        done += static_cast<std::size_t>(written);
      }
      break;
  }
  out.produced += count;
  return count;
}

// Stored and compressed blocks go to the same sink, so the method is ignored.
decompress::ByteSink SinkFor(void* context, archive::StorageMethod) { return {WriteMember, context}; }

// The member at index through the pumps into out: its verdict.
int RunMember(setup16_reader& reader, std::uint64_t index, MemberSink& out) {
  const setup16_entry* view = nullptr;
  const int found = setup16_reader_entry(&reader, index, &view);
  // The walk ran out before reaching index, so the index is the caller's mistake and not an end to
  // report.
  if (found == SETUP16_END) return SETUP16_E_INVALID_ARGUMENT;
  if (found != SETUP16_OK) return found;
  const Entry& entry = reader.entries[static_cast<std::size_t>(index)];
  archive::ArchiveHandle handle;
  // The member gets its own copy of the volume's handle, which leaves the walk's block position
  // alone. The call also makes the member's archive the active one, where FindVolume looks for
  // further volumes.
  PlaceHandle(reader, handle, entry.view.archive, entry.volume, static_cast<std::uint32_t>(entry.view.offset));
  // CodeOf reads a nonzero osError as a host fault, so an errno left by an earlier call must not
  // reach it.
  reader.osError = 0;
  archive::BlockHeader record;
  const archive::Status read = archive::ReadBlockAt(handle, handle.currentBlock, record);
  if (read != 0) return CodeOf(reader, read);
  archive::ExtractContext context{handle, archive::CrcStart, record, OnReaderProgress, &reader};
  const archive::PumpedMember pumped =
      archive::PumpMemberBlocks(handle, reader.decoder, archive::MemberOutput{SinkFor, &out}, context);
  archive::MemberOutcome outcome;
  outcome.produced = pumped.produced;
  outcome.crc = context.crc;
  outcome.outputError = out.failure != SETUP16_OK ? 1 : 0;
  outcome.volumeMissing = pumped.nextStatus == archive::ErrDiskAccess;
  const archive::Status verdict = archive::JudgeMember(record, outcome);
  if (verdict == 1) {
    if (out.failure == SETUP16_E_OUTPUT) reader.osError = out.osError;
    return out.failure;
  }
  // A block that could not be read inside the member says why, not only that it fell short.
  if (verdict == archive::ErrCorrupted && pumped.nextStatus != 0 && pumped.nextStatus != archive::ErrEndOfArchive) {
    // ErrEndOfArchive is kept out of this branch because CodeOf would make it SETUP16_END, which
    // says nothing about a member.
    return CodeOf(reader, pumped.nextStatus);
  }
  return CodeOf(reader, verdict);
}

// ---- Extraction

constexpr unsigned KnownExtractFlags =
    SETUP16_EXTRACT_OVERWRITE | SETUP16_EXTRACT_NO_ATTRIBUTES | SETUP16_EXTRACT_NO_TIME;

// The stored name as host path components (UTF-8): refused when it could lead outside.
bool HostComponents(const std::string& raw, std::vector<std::string>& components) {
  // The name is checked whole, before it is split. Then DATA\A.TXT gives DATA (start 0, end 4) and
  // A.TXT (start 5, end npos); at least one component is pushed, so the caller may use back().
  if (!archive::IsContainedName(raw.c_str(), false)) return false;
  components.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = raw.find('\\', start);
    components.push_back(archive::Cp1252ToUtf8(raw.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// A descriptor of the folder `name` inside dir, made when missing; never through a link.
int OpenFolder(int dir, const std::string& name, int& osError) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    // A missing folder is made once; if it is still missing on the second pass, that is an error.
    if (errno != ENOENT || attempt > 0) {
      osError = errno;
      return -1;
    }
    // EEXIST means someone else made the name in the meantime; the next openat decides whether it
    // is a real folder.
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
      osError = errno;
      return -1;
    }
  }
  return -1;
}

// A fresh temporary file beside the target: its descriptor, name in `name`.
int CreateTemporary(int dir, std::string& name, int& osError) {
  std::random_device seed;
  std::mt19937 random(seed());
  // A new name is drawn only when the last one was taken. The random value 255 gives
  // .setup16-000000ff.tmp.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    name = std::string(".setup16-") + suffix + ".tmp";
    // O_EXCL guarantees that the file is new, so a failed extraction can delete it without
    // touching anyone else's. The mode is still cut down by the umask.
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      osError = errno;
      return -1;
    }
  }
  osError = EEXIST;
  return -1;
}

// The verified member's time and read-only bit, then its rename over the target.
int Finish(int dir, int fd, const std::string& temporary, const std::string& target, const setup16_entry& entry,
           unsigned flags, int& osError) {
  // A time of -1 marks a stamp that TimeOfDos could not convert; the file then keeps the time of
  // writing. This step follows the last write, which would change the time again.
  if ((flags & SETUP16_EXTRACT_NO_TIME) == 0 && entry.time != static_cast<time_t>(-1)) {
    const struct timespec times[2] = {{entry.time, 0}, {entry.time, 0}};
    (void)::futimens(fd, times);
  }
  if ((flags & SETUP16_EXTRACT_NO_ATTRIBUTES) == 0 && (entry.attributes & SETUP16_ATTR_READONLY) != 0) {
    struct stat status = {};
    // Write bits are cleared and nothing is added: 0644 & 0555 is 0444. The open descriptor keeps
    // its write access.
    if (::fstat(fd, &status) == 0) (void)::fchmod(fd, status.st_mode & 0555);
  }
  // Some file systems report a failed write only at close, so the rename waits for its result.
  if (::close(fd) != 0) {
    osError = errno;
    return SETUP16_E_OUTPUT;
  }
  // Without the overwrite flag, RENAME_NOREPLACE tests and renames in one step, so a file that
  // appeared after ExtractMember's own look is kept.
  const bool overwrite = (flags & SETUP16_EXTRACT_OVERWRITE) != 0;
  const int renamed = overwrite ? ::renameat(dir, temporary.c_str(), dir, target.c_str())
                                : ::renameat2(dir, temporary.c_str(), dir, target.c_str(), RENAME_NOREPLACE);
  if (renamed == 0) return SETUP16_OK;
  osError = errno;
  return errno == EEXIST ? SETUP16_E_EXISTS : SETUP16_E_OUTPUT;
}

int ExtractMember(setup16_reader& reader, std::uint64_t index, int directory, unsigned flags) {
  // The test for negative values also refuses AT_FDCWD.
  if ((flags & ~KnownExtractFlags) != 0 || directory < 0) return SETUP16_E_INVALID_ARGUMENT;
  const setup16_entry* entry = nullptr;
  const int found = setup16_reader_entry(&reader, index, &entry);
  if (found == SETUP16_END) return SETUP16_E_INVALID_ARGUMENT;
  if (found != SETUP16_OK) return found;
  std::vector<std::string> components;
  if (!HostComponents(reader.entries[static_cast<std::size_t>(index)].raw, components)) return SETUP16_E_UNSAFE_NAME;
  int osError = 0;
  // The loop below closes each folder as it goes down, so it works on a duplicate and leaves the
  // caller's descriptor open.
  int dir = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) {
    reader.osError = errno;
    return SETUP16_E_OUTPUT;
  }
  int status = SETUP16_OK;
  // The last component is the file itself, so it is left out: of three components, two are opened
  // as folders.
  for (std::size_t i = 0; i + 1 < components.size() && status == SETUP16_OK; ++i) {
    const int inner = OpenFolder(dir, components[i], osError);
    (void)::close(dir);
    dir = inner;
    // ELOOP or ENOTDIR means a link or a plain file stands where a folder is needed. dir is now
    // -1, which the close at the end checks for.
    if (inner < 0) status = osError == ELOOP || osError == ENOTDIR ? SETUP16_E_UNSAFE_NAME : SETUP16_E_OUTPUT;
  }
  const std::string& target = components.back();
  if (status == SETUP16_OK && (flags & SETUP16_EXTRACT_OVERWRITE) == 0) {
    struct stat existing = {};
    // This early look saves decoding a member that cannot be placed. Links are not followed, so
    // even a dangling one counts as existing.
    if (::fstatat(dir, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) status = SETUP16_E_EXISTS;
  }
  std::string temporary;
  int fd = -1;
  if (status == SETUP16_OK) {
    fd = CreateTemporary(dir, temporary, osError);
    if (fd < 0) status = SETUP16_E_OUTPUT;
  }
  if (status == SETUP16_OK) {
    MemberSink out;
    out.target = Target::Descriptor;
    out.fd = fd;
    status = RunMember(reader, index, out);
    osError = reader.osError;
    if (status == SETUP16_OK) {
      status = Finish(dir, fd, temporary, target, *entry, flags, osError);
      // Finish has closed the descriptor whatever it returned; closing it again could hit an
      // unrelated file that got the same number.
      fd = -1;
    }
    if (status != SETUP16_OK) {
      if (fd >= 0) (void)::close(fd);
      (void)::unlinkat(dir, temporary.c_str(), 0);
    }
  }
  if (dir >= 0) (void)::close(dir);
  // These codes can come from this function's own steps, so their errno is copied over; for other
  // codes RunMember's osError stands.
  if (status == SETUP16_E_OUTPUT || status == SETUP16_E_EXISTS || status == SETUP16_E_UNSAFE_NAME) {
    reader.osError = osError;
  }
  return status;
}

// Makes the last folder of the path only, so its parents must exist. Unlike OpenFolder it follows
// links, since the caller chose this path.
int OpenDirectory(const char* directory, int& osError) {
  if (::mkdir(directory, 0777) != 0 && errno != EEXIST) {
    osError = errno;
    return -1;
  }
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) osError = errno;
  return fd;
}

// Every member through run, each verdict told: the answer of the calls over all members.
template <typename Run>
int EveryMember(setup16_reader& reader, setup16_verdict_fn report, void* opaque, uint64_t* failed, Run run) {
  std::uint64_t failures = 0;
  int first = SETUP16_OK;
  int walk = SETUP16_OK;
  for (std::uint64_t index = 0;; ++index) {
    const setup16_entry* entry = nullptr;
    // The walk advances just ahead of the run, so members are handled before later ones are found.
    walk = setup16_reader_entry(&reader, index, &entry);
    if (walk != SETUP16_OK) break;
    const int verdict = run(index);
    if (verdict != SETUP16_OK) {
      failures += 1;
      // The first bad verdict is the answer and later ones are only counted: OK, CHECKSUM, OK,
      // CORRUPTED gives CHECKSUM with failures 2. It also outranks a stop by report or a broken
      // walk.
      if (first == SETUP16_OK) first = verdict;
    }
    if (report != nullptr && report(opaque, entry, verdict) != 0) {
      walk = SETUP16_E_STOPPED;
      break;
    }
  }
  if (failed != nullptr) *failed = failures;
  if (first != SETUP16_OK) return first;
  return walk == SETUP16_END ? SETUP16_OK : walk;
}

}  // namespace
}  // namespace setup16

extern "C" {

int setup16_reader_read(setup16_reader* reader, uint64_t index, void* buffer, size_t capacity, size_t* produced) {
  if (produced != nullptr) *produced = 0;
  if (reader == nullptr || (buffer == nullptr && capacity != 0)) return SETUP16_E_INVALID_ARGUMENT;
  const setup16_entry* entry = nullptr;
  const int found = setup16_reader_entry(reader, index, &entry);
  if (found == SETUP16_END) return SETUP16_E_INVALID_ARGUMENT;
  if (found != SETUP16_OK) return found;
  // The size is known from the walk, so a small buffer is refused before any byte is decoded.
  if (entry->size > capacity) return SETUP16_E_BUFFER_TOO_SMALL;
  setup16::MemberSink out;
  out.target = setup16::Target::Buffer;
  out.buffer = static_cast<std::uint8_t*>(buffer);
  out.capacity = capacity;
  const int status = setup16::RunMember(*reader, index, out);
  // Set on failure too, so the caller can tell how much of the buffer was filled.
  if (produced != nullptr) *produced = out.produced;
  return status;
}

int setup16_reader_read_to(setup16_reader* reader, uint64_t index, setup16_sink_fn sink, void* opaque) {
  if (reader == nullptr || sink == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  setup16::MemberSink out;
  out.target = setup16::Target::Sink;
  out.sink = sink;
  out.opaque = opaque;
  // The sink receives bytes before the checksum is judged, so they count as verified only once
  // this returns SETUP16_OK.
  return setup16::RunMember(*reader, index, out);
}

int setup16_reader_test(setup16_reader* reader, uint64_t index) {
  if (reader == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  setup16::MemberSink out;
  // A default sink discards the bytes but still counts them, which the size check needs.
  return setup16::RunMember(*reader, index, out);
}

int setup16_reader_test_all(setup16_reader* reader, setup16_verdict_fn report, void* opaque, uint64_t* failed) {
  if (failed != nullptr) *failed = 0;
  if (reader == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  return setup16::EveryMember(*reader, report, opaque, failed, [reader](std::uint64_t index) {
    // Each member needs a fresh sink, because produced and failure carry over within one.
    setup16::MemberSink out;
    return setup16::RunMember(*reader, index, out);
  });
}

int setup16_reader_extract_at(setup16_reader* reader, uint64_t index, int directory_fd, unsigned flags) {
  if (reader == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  return setup16::ExtractMember(*reader, index, directory_fd, flags);
}

int setup16_reader_extract_to(setup16_reader* reader, uint64_t index, const char* directory, unsigned flags) {
  if (reader == nullptr || directory == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  const int fd = setup16::OpenDirectory(directory, reader->osError);
  if (fd < 0) return SETUP16_E_OUTPUT;
  const int status = setup16::ExtractMember(*reader, index, fd, flags);
  (void)::close(fd);
  return status;
}

int setup16_reader_extract_all_at(setup16_reader* reader, int directory_fd, unsigned flags, setup16_verdict_fn report,
                                  void* opaque, uint64_t* failed) {
  if (failed != nullptr) *failed = 0;
  if (reader == nullptr || directory_fd < 0) return SETUP16_E_INVALID_ARGUMENT;
  return setup16::EveryMember(*reader, report, opaque, failed, [&](std::uint64_t index) {
    return setup16::ExtractMember(*reader, index, directory_fd, flags);
  });
}

int setup16_reader_extract_all_to(setup16_reader* reader, const char* directory, unsigned flags,
                                  setup16_verdict_fn report, void* opaque, uint64_t* failed) {
  // Cleared here as well, since a directory that cannot be opened returns before the inner call
  // would do it.
  if (failed != nullptr) *failed = 0;
  if (reader == nullptr || directory == nullptr) return SETUP16_E_INVALID_ARGUMENT;
  const int fd = setup16::OpenDirectory(directory, reader->osError);
  if (fd < 0) return SETUP16_E_OUTPUT;
  const int status = setup16_reader_extract_all_at(reader, fd, flags, report, opaque, failed);
  (void)::close(fd);
  return status;
}

}  // extern "C"
