// arcv/commands/mount: the mount command: a read-only view of an archive or setup package as a
// folder through FUSE. The members are listed once when the view is mounted; a member's bytes
// are decoded when it is first read and verified before any of them is served, so a damaged
// member reads as an I/O error and never as wrong bytes. Decoded members are kept in a cache of
// bounded size, large ones in unnamed temporary files, so memory stays bounded for any archive.
#define FUSE_USE_VERSION 31
#include <dlfcn.h>
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "setup16/setup16.h"
#include "arcv/cli/exit_status.h"
#include "arcv/cli/session.h"
#include "arcv/terminal/console.h"
#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

// A member whose size is at most this is decoded into memory, a larger one into an unnamed
// temporary file.
constexpr std::uint64_t InMemoryLimit = std::uint64_t{4} << 20;
// Decodes in memory are dropped, oldest first, while they hold more than this between them (an
// open file keeps its own until it closes).
constexpr std::uint64_t CacheBudget = std::uint64_t{64} << 20;
// Decodes in temporary files are closed, oldest first, past this many.
constexpr std::size_t CachedFileLimit = 8;
// The extended attribute that carries the DOS attributes of extracted files, shown here too.
constexpr char AttributeName[] = "user.setup16.attributes";

// A member's decoded bytes: in memory, or in a temporary file (descriptor >= 0).
struct Decoded {
  std::vector<std::uint8_t> bytes;
  int descriptor = -1;
  std::uint64_t size = 0;
  Decoded() = default;
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded() {
    if (descriptor >= 0) close(descriptor);
  }
};

struct Node {
  bool folder = false;
  std::uint64_t member = 0;  // files: the member's index in walk order
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
  time_t time = 0;
  std::map<std::string, std::size_t> children;  // folders: name to node index
};

struct CacheEntry {
  std::uint64_t member = 0;
  std::shared_ptr<Decoded> decoded;
};

// An open member: its decode, made at its first read; a failed one keeps its error.
struct OpenMember {
  std::uint64_t member = 0;
  std::uint64_t size = 0;
  std::shared_ptr<Decoded> decoded;
  int failure = 0;
};

// The mounted view. The tree is made before the mount and only read after it; the reader and
// the cache are used under `lock`, so that the operations stay sound on any number of threads.
struct MountState {
  std::vector<Node> nodes;  // nodes[0] is the root
  time_t mountTime = 0;
  std::mutex lock;
  setup16_reader* reader = nullptr;
  std::list<CacheEntry> cache;  // most recently used first
  // The open files, theirs until released; those the kernel has not released when the view goes
  // (a signal ends the loop) go with the state.
  std::list<OpenMember> open;
  std::uint64_t cachedBytes = 0;
  std::string temporaryFolder;
  Session* session = nullptr;
  bool mounted = false;  // the kernel took the view (FUSE's start reached init)
};

// libfuse is opened when a mount starts instead of being linked: loading it at every start of
// arcv made each short run of every other command a tenth of a millisecond slower.
struct FuseLibrary {
  decltype(&fuse_main_real) main = nullptr;
  decltype(&fuse_get_context) context = nullptr;
};

FuseLibrary& Fuse() {
  static FuseLibrary library;
  return library;
}

// Opens libfuse (its version-3 ABI); false, with the loader's reason, when it is not there.
bool OpenFuse(std::string& why) {
  void* library = dlopen("libfuse3.so.3", RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr) {
    Fuse().main = reinterpret_cast<decltype(&fuse_main_real)>(dlsym(library, "fuse_main_real"));
    Fuse().context = reinterpret_cast<decltype(&fuse_get_context)>(dlsym(library, "fuse_get_context"));
    if (Fuse().main != nullptr && Fuse().context != nullptr) return true;
  }
  const char* error = dlerror();
  why = error != nullptr ? error : "libfuse3.so.3 lacks fuse_main_real or fuse_get_context";
  return false;
}

MountState& State() { return *static_cast<MountState*>(Fuse().context()->private_data); }

const Node* Find(const MountState& state, const char* path) {
  std::size_t at = 0;
  std::string_view rest(path);
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) break;
    const std::size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
    const Node& node = state.nodes[at];
    auto child = node.children.find(part);
    if (!node.folder || child == node.children.end()) return nullptr;
    at = child->second;
  }
  return &state.nodes[at];
}

// Adds a member at its path, making the folders on the way; a later member of the same path
// replaces the earlier one, as extracting with -o leaves it.
void AddMember(MountState& state, const std::vector<std::string>& parts, const setup16_entry& entry) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    auto found = state.nodes[at].children.find(parts[i]);
    std::size_t next = 0;
    if (found == state.nodes[at].children.end()) {
      next = state.nodes.size();
      Node made;
      made.folder = !last;
      made.time = state.mountTime;
      state.nodes.push_back(std::move(made));
      state.nodes[at].children.emplace(parts[i], next);
    } else {
      next = found->second;
      // A path that runs through a member's file, or a member named as a folder of others,
      // cannot be both: what came first stays.
      if (state.nodes[next].folder == last) return;
    }
    at = next;
  }
  Node& file = state.nodes[at];
  file.member = entry.index;
  file.size = entry.size;
  file.attributes = entry.attributes;
  file.time = entry.time == static_cast<time_t>(-1) ? 0 : entry.time;
}

// The member's path as extract writes it: the safe relative path of its stored name, in UTF-8.
std::vector<std::string> PathParts(const setup16_entry& entry) {
  const std::string stored(reinterpret_cast<const char*>(entry.raw_name), entry.raw_name_length);
  const std::string relative = Cp1252ToUtf8(SafeRelativePath(stored, PathOptions{}));
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('\\', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// ---- Decoding and the cache (under state.lock) ----

struct FileSink {
  int descriptor = -1;
  std::uint64_t at = 0;
};

int WriteToFile(void* opaque, const void* bytes, std::size_t count) {
  auto& sink = *static_cast<FileSink*>(opaque);
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t put = pwrite(sink.descriptor, data, count, static_cast<off_t>(sink.at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return 1;
    data += put;
    count -= static_cast<std::size_t>(put);
    sink.at += static_cast<std::uint64_t>(put);
  }
  return 0;
}

int OpenTemporary(const MountState& state) {
#if defined(O_TMPFILE)
  const int descriptor = open(state.temporaryFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor >= 0) return descriptor;
#endif
  std::string name = state.temporaryFolder + "/arcv-mount-XXXXXX";
  const int made = mkostemp(name.data(), O_CLOEXEC);
  if (made >= 0) unlink(name.c_str());
  return made;
}

// Drops the oldest decodes past the budgets; the newest is always kept.
void Trim(MountState& state) {
  std::size_t files = 0;
  for (const CacheEntry& entry : state.cache)
    if (entry.decoded->descriptor >= 0) ++files;
  auto it = state.cache.end();
  while (it != state.cache.begin()) {
    --it;
    if (it == state.cache.begin()) break;
    const bool inFile = it->decoded->descriptor >= 0;
    if (inFile ? files <= CachedFileLimit : state.cachedBytes <= CacheBudget) continue;
    if (inFile) --files;
    else state.cachedBytes -= it->decoded->size;
    it = state.cache.erase(it);
  }
}

// The member's decoded bytes, from the cache or decoded and verified now; a code on failure.
int Decode(MountState& state, std::uint64_t member, std::uint64_t size, std::shared_ptr<Decoded>& out) {
  for (auto it = state.cache.begin(); it != state.cache.end(); ++it) {
    if (it->member != member) continue;
    state.cache.splice(state.cache.begin(), state.cache, it);
    out = state.cache.front().decoded;
    return SETUP16_OK;
  }
  auto decoded = std::make_shared<Decoded>();
  int code = SETUP16_OK;
  if (size <= InMemoryLimit) {
    decoded->bytes.resize(static_cast<std::size_t>(size));
    std::size_t produced = 0;
    code = setup16_reader_read(state.reader, member, decoded->bytes.data(), decoded->bytes.size(), &produced);
    decoded->size = produced;
  } else {
    decoded->descriptor = OpenTemporary(state);
    if (decoded->descriptor < 0) return SETUP16_E_OUTPUT;
    FileSink sink{decoded->descriptor, 0};
    code = setup16_reader_read_to(state.reader, member, WriteToFile, &sink);
    if (code == SETUP16_E_STOPPED) code = SETUP16_E_OUTPUT;
    decoded->size = sink.at;
  }
  if (code != SETUP16_OK) return code;
  if (decoded->descriptor < 0) state.cachedBytes += decoded->size;
  state.cache.push_front(CacheEntry{member, decoded});
  Trim(state);
  out = std::move(decoded);
  return SETUP16_OK;
}

// ---- The file system's operations ----

void FillStatus(const MountState& state, const Node& node, struct stat* status) {
  *status = {};
  if (node.folder) {
    status->st_mode = S_IFDIR | 0555;
    status->st_nlink = 2;
  } else {
    // Read-only members show no write permission, as extract leaves them; the view itself
    // takes no write in any case.
    const mode_t mode = (node.attributes & SETUP16_ATTR_READONLY) != 0 ? 0444 : 0644;
    status->st_mode = S_IFREG | mode;
    status->st_nlink = 1;
    status->st_size = static_cast<off_t>(node.size);
    status->st_blocks = static_cast<blkcnt_t>((node.size + 511) / 512);
  }
  status->st_uid = getuid();
  status->st_gid = getgid();
  status->st_mtime = node.time;
  status->st_atime = node.time;
  status->st_ctime = state.mountTime;
}

int OnGetAttributes(const char* path, struct stat* status, struct fuse_file_info*) {
  const MountState& state = State();
  const Node* node = Find(state, path);
  if (node == nullptr) return -ENOENT;
  FillStatus(state, *node, status);
  return 0;
}

int OnReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
                 enum fuse_readdir_flags) {
  const MountState& state = State();
  const Node* node = Find(state, path);
  if (node == nullptr) return -ENOENT;
  if (!node->folder) return -ENOTDIR;
  const auto plain = static_cast<fuse_fill_dir_flags>(0);
  fill(buffer, ".", nullptr, 0, plain);
  fill(buffer, "..", nullptr, 0, plain);
  for (const auto& [name, index] : node->children) {
    struct stat status {};
    FillStatus(state, state.nodes[index], &status);
    if (fill(buffer, name.c_str(), &status, 0, plain) != 0) break;
  }
  return 0;
}

int OnOpen(const char* path, struct fuse_file_info* info) {
  MountState& state = State();
  const Node* node = Find(state, path);
  if (node == nullptr) return -ENOENT;
  if (node->folder) return -EISDIR;
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  std::lock_guard<std::mutex> guard(state.lock);
  state.open.push_back(OpenMember{node->member, node->size, nullptr, 0});
  info->fh = reinterpret_cast<std::uint64_t>(&state.open.back());
  info->keep_cache = 1;
  return 0;
}

int OnRead(const char*, char* buffer, std::size_t size, off_t offset, struct fuse_file_info* info) {
  MountState& state = State();
  auto& open = *reinterpret_cast<OpenMember*>(info->fh);
  std::shared_ptr<Decoded> held;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (open.decoded == nullptr && open.failure == 0 &&
        Decode(state, open.member, open.size, open.decoded) != SETUP16_OK) {
      open.failure = EIO;
    }
    if (open.failure != 0) return -open.failure;
    held = open.decoded;
  }
  const Decoded& decoded = *held;
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= decoded.size) return 0;
  const auto start = static_cast<std::uint64_t>(offset);
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, decoded.size - start));
  if (decoded.descriptor < 0) {
    std::memcpy(buffer, decoded.bytes.data() + start, count);
    return static_cast<int>(count);
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(decoded.descriptor, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -EIO;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<int>(done);
}

int OnRelease(const char*, struct fuse_file_info* info) {
  MountState& state = State();
  const auto* open = reinterpret_cast<const OpenMember*>(info->fh);
  std::lock_guard<std::mutex> guard(state.lock);
  state.open.remove_if([open](const OpenMember& each) { return &each == open; });
  return 0;
}

int OnGetExtendedAttribute(const char* path, const char* name, char* value, std::size_t size) {
  const MountState& state = State();
  const Node* node = Find(state, path);
  if (node == nullptr) return -ENOENT;
  if (node->folder || std::strcmp(name, AttributeName) != 0) return -ENODATA;
  if (size == 0) return 1;
  value[0] = static_cast<char>(node->attributes & 0xFF);
  return 1;
}

int OnListExtendedAttributes(const char* path, char* list, std::size_t size) {
  const MountState& state = State();
  const Node* node = Find(state, path);
  if (node == nullptr) return -ENOENT;
  if (node->folder) return 0;
  if (size == 0) return static_cast<int>(sizeof AttributeName);
  if (size < sizeof AttributeName) return -ERANGE;
  std::memcpy(list, AttributeName, sizeof AttributeName);
  return static_cast<int>(sizeof AttributeName);
}

void* OnInit(struct fuse_conn_info*, struct fuse_config* config) {
  // The tree never changes while mounted: the kernel may keep what it learnt.
  config->entry_timeout = 3600;
  config->attr_timeout = 3600;
  config->negative_timeout = 3600;
  config->kernel_cache = 1;
  auto* state = static_cast<MountState*>(Fuse().context()->private_data);
  state->mounted = true;
  return state;
}

// ---- The command ----

// Answers volume requests from --volume, in order, when the user gave them (or turned the
// search off); otherwise the library looks beside the last volume, as create names them.
struct VolumeAnswers {
  const Options* options = nullptr;
  std::size_t next = 0;
};

int NextVolume(void* opaque, unsigned, const char*, setup16_source* next) {
  auto& answers = *static_cast<VolumeAnswers*>(opaque);
  if (answers.next >= answers.options->volumes.size()) return 1;
  next->kind = SETUP16_SOURCE_PATH;
  next->path = answers.options->volumes[answers.next++].c_str();
  return 0;
}

int OpenReader(Session& session, VolumeAnswers& answers, setup16_reader*& reader) {
  const Options& options = session.options;
  setup16_reader_options readerOptions;
  setup16_reader_options_init(&readerOptions);
  if (options.hasOffset) {
    readerOptions.flags |= SETUP16_OPEN_AT_OFFSET;
    readerOptions.offset = options.offset;
  }
  if (!options.volumes.empty() || !options.volumeSearch) {
    readerOptions.next_volume = NextVolume;
    readerOptions.next_volume_opaque = &answers;
  }
  const std::string& file = session.spooledInput.empty() ? options.archive : session.spooledInput;
  return setup16_reader_open_path(file.c_str(), &readerOptions, &reader);
}

// The archive's codes are shown with their numbers, as the other commands show them; a host
// failure with the host's reason.
void ReportReaderFailure(Session& session, int code, int hostError) {
  const std::string& file = session.options.archive;
  if (code >= 900 && code <= 909) {
    return ReportError(session.console, file, {}, setup16_strerror(code), static_cast<std::uint16_t>(code));
  }
  if (code == SETUP16_E_NOT_FOUND) return ReportError(session.console, file, {}, "File not found", 2);
  ReportWarning(session.console, file, {}, hostError != 0 ? std::strerror(hostError) : setup16_strerror(code));
}

ExitCode ReaderExit(int code) {
  return code == SETUP16_E_VOLUME_MISSING ? ExitCode::VolumeMissing : ExitCode::ArchiveUnusable;
}

}  // namespace

void RunMount(Session& session) {
  const Options& options = session.options;
  struct stat target {};
  if (stat(options.directory.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
    ReportError(session.console, options.directory, {}, "no folder to mount on", 3);
    return NoteExit(session.tally, ExitCode::OutputError);
  }
  std::string why;
  if (!OpenFuse(why)) {
    ReportError(session.console, options.directory, {}, "libfuse3 cannot be loaded: " + why, 5);
    return NoteExit(session.tally, ExitCode::OutputError);
  }
  VolumeAnswers answers{&options, 0};
  MountState state;
  state.session = &session;
  state.mountTime = std::time(nullptr);
  const char* temporary = std::getenv("TMPDIR");
  state.temporaryFolder = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
  int code = OpenReader(session, answers, state.reader);
  if (code != SETUP16_OK) {
    ReportReaderFailure(session, code, setup16_reader_os_error(state.reader));
    setup16_reader_close(state.reader);
    return NoteExit(session.tally, ReaderExit(code));
  }
  state.nodes.emplace_back();
  state.nodes[0].folder = true;
  state.nodes[0].time = state.mountTime;
  const setup16_entry* entry = nullptr;
  std::uint64_t listed = 0;
  while ((code = setup16_reader_next(state.reader, &entry)) == SETUP16_OK) {
    AddMember(state, PathParts(*entry), *entry);
    ++listed;
  }
  if (code != SETUP16_END) {
    ReportReaderFailure(session, code, setup16_reader_os_error(state.reader));
    if (listed == 0) {
      setup16_reader_close(state.reader);
      return NoteExit(session.tally, ReaderExit(code));
    }
    // What was walked before the damage is still shown; its members read as they test.
    ReportNote(session.console, options.archive,
               "the view shows the " + std::to_string(listed) + " members before the damage");
    NoteExit(session.tally, ExitCode::MemberFailed);
  }

  fuse_operations operations{};
  operations.getattr = OnGetAttributes;
  operations.readdir = OnReadFolder;
  operations.open = OnOpen;
  operations.read = OnRead;
  operations.release = OnRelease;
  operations.getxattr = OnGetExtendedAttribute;
  operations.listxattr = OnListExtendedAttributes;
  operations.init = OnInit;
  // A comma or a backslash would end or escape the option inside the -o list.
  std::string source = options.archive;
  std::replace(source.begin(), source.end(), ',', '_');
  std::replace(source.begin(), source.end(), '\\', '_');
  // One thread serves the view: decodes take the reader in turn in any case, and the kernel keeps
  // what the others would answer (the tree never changes).
  std::vector<std::string> words = {
      "arcv", "-f", "-s", "-o", "ro,default_permissions,subtype=arcv,fsname=" + source, options.directory};
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  // FUSE unmounts on these signals only where nothing handles them already.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
  ReportNote(
      session.console, options.directory,
      std::to_string(listed) + " members of " + options.archive + ", read-only; fusermount3 -u or Ctrl-C unmounts");
  const int result =
      Fuse().main(static_cast<int>(arguments.size() - 1), arguments.data(), &operations, sizeof operations, &state);
  state.cache.clear();
  setup16_reader_close(state.reader);
  // The loop that a signal ends answers non-zero too; only a view that never came up failed.
  if (result != 0 && !state.mounted) {
    ReportError(session.console, options.directory, {}, "could not be mounted (needs /dev/fuse and fusermount3)", 5);
    NoteExit(session.tally, ExitCode::OutputError);
  }
}

}  // namespace arcv
