// platform/posix/state.h: the process-wide state of the emulated machine and the helpers the files
// of platform/posix/ share (never included outside platform/posix/). Backend() (machine.cpp) is
// the one owner of that state, as on the Win32 backend; ResetMachine returns it to that of a
// fresh process. What a signal handler sets stays apart (queue.cpp): a handler may store only
// into a lock-free flag of its own, never into this record, which the code it interrupted may be
// changing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/backend_state.h"
#include "platform/dialog_template.h"
#include "platform/dos.h"
#include "platform/dos_limits.h"
#include "platform/dos_names.h"
#include "platform/dos_search.h"
#include "platform/handle_table.h"
#include "platform/module_names.h"
#include "platform/posix/host.h"
#include "platform/task_record.h"
#include "platform/windows.h"
#include "platform/wintypes.h"

namespace platform {

inline constexpr int ShareVolumeBase = 100;  // volume number of share i: 100 + i

// A host folder held open by descriptor (O_PATH), so that what is done in it stays in that very
// folder whatever becomes of its path meanwhile (a folder swapped for a symbolic link, say).
// Owns the descriptor, or only borrows one that a longer-lived holder owns (a drive's root, for
// the span of one service; a shared one of the known sub-folders, kept open while borrowed);
// moves, never copies.
class HeldFolder {
 public:
  HeldFolder() = default;
  explicit HeldFolder(int descriptor) : descriptor_(descriptor) {}
  [[nodiscard]] static HeldFolder Borrowed(const HeldFolder& owner) {
    HeldFolder view(owner.descriptor_);
    view.owns_ = false;
    return view;
  }
  [[nodiscard]] static HeldFolder Shared(const std::shared_ptr<const HeldFolder>& owner) {
    HeldFolder view = Borrowed(*owner);
    view.keep_ = owner;
    return view;
  }
  HeldFolder(HeldFolder&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)),
        owns_(std::exchange(other.owns_, true)),
        keep_(std::move(other.keep_)) {}
  HeldFolder& operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
      Release();
      descriptor_ = std::exchange(other.descriptor_, -1);
      owns_ = std::exchange(other.owns_, true);
      keep_ = std::move(other.keep_);
    }
    return *this;
  }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder() { Release(); }
  [[nodiscard]] int Descriptor() const { return descriptor_; }
  [[nodiscard]] bool IsOpen() const { return descriptor_ >= 0; }

 private:
  void Release() {
    if (descriptor_ >= 0 && owns_) ::close(descriptor_);
    descriptor_ = -1;
    owns_ = true;
    keep_.reset();
  }
  int descriptor_ = -1;
  bool owns_ = true;
  std::shared_ptr<const HeldFolder> keep_;
};

struct DriveEntry {
  bool mapped = false;
  bool fromPrefix = false;       // found as a sub-folder of the prefix, not mapped explicitly
  std::string folder;            // canonical host folder, no trailing slash
  std::string currentDirectory;  // DOS form, upper case, no leading backslash; "" = root
  HeldFolder held;               // the folder itself when it was mapped by a DOS path (a folder
                                 // inside another drive): the letter stays on that folder
  HeldFolder root;               // else the folder as first opened by its path, kept so that a
                                 // path's walk does not open it again; opened anew once removed
};

struct ShareEntry {
  std::string root;    // "\\SERVER\SHARE", upper case
  std::string folder;  // canonical host folder
};

// What a handle that only reads a file nobody may write keeps of it, so that the many small
// reads and seeks of a reader cost no host call each: its own position (the descriptor's is not
// used), the file's size (it cannot change while the handle denies writing) and a window of the
// file's bytes read ahead.
struct ReadWindow {
  bool on = false;
  off_t position = 0;
  off_t size = 0;
  off_t start = 0;  // file position of bytes[0]
  std::size_t length = 0;
  std::unique_ptr<unsigned char[]> bytes;  // ReadWindowSize bytes once first used; not cleared
};
inline constexpr std::size_t ReadWindowSize = 32 * 1024;

struct OpenFile {
  bool inUse = false;
  int descriptor = -1;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint8_t access = 0;        // 0 read, 1 write, 2 both
  std::uint8_t sharing = 0;       // 0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 none
  bool timeSet = false;           // a date and time given by 5701h, applied again at close when
  bool writtenAfterTime = false;  // a write since may have moved the host's modification time
  timespec modified{};            // that date and time as host time
  ReadWindow window;
};

// This process's one description of a file that carries its handles' share marks for the other
// processes (share_locks.cpp).
struct ShareHolder {
  dev_t device = 0;
  ino_t inode = 0;
  int descriptor = -1;
};

struct Fault {
  unsigned countdown = 0;          // 0 = not armed; 1 = the next call of its kind fails
  int error = 0;                   // errno the failing call gives
  std::uint32_t partialBytes = 0;  // a failing write first writes this many bytes
};

// Hidden/system/archive bits of a file whose folder takes no extended attributes.
struct KeptAttributes {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint8_t bits = 0;
};

// What a folder holds, known without reading it again: its entries with a DOS form by their
// upper-case DOS name (host names in the folder's order; several when only the case differs).
// Kept in step with this process's own creates, renames and deletes, and read again when the
// folder's stamp moves otherwise (another process changed it). The host sets a folder's times
// from a clock that advances in ticks of a few milliseconds: a change by another process within
// the same tick as this process's last look at the folder moves only its size or link count
// (where the file system shows entries that way), else it is seen with the next change.
struct FolderStamp {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  off_t size = 0;
  nlink_t links = 0;
};

struct FolderNames {
  FolderStamp stamp;
  std::unordered_map<std::string, std::vector<std::string>> byDosName;
  std::uint64_t lastUse = 0;
};
inline constexpr std::size_t FolderNamesLimit = 16;  // folders known at once; least used goes

// A sub-folder held open as a path's walk last reached it: by its parent (the folder's identity)
// and its host name there. Used again only while that name in that parent is still this very
// folder (the same device and inode, which no other folder can have while it is held open).
struct KnownSubfolder {
  dev_t parentDevice = 0;
  ino_t parentInode = 0;
  std::string hostName;
  dev_t device = 0;
  ino_t inode = 0;
  std::shared_ptr<const HeldFolder> folder;
  std::uint64_t lastUse = 0;
};
inline constexpr std::size_t KnownSubfoldersLimit = 16;

// The last DOS date and time turned into host time, and the TZ setting it was turned under.
struct LastHostTime {
  std::uint32_t key = 0;  // date << 16 | time
  time_t answer = -1;
  std::string zone;
};

// ---- Windows, GDI objects and the queue (dialogs.cpp, gdi.cpp, queue.cpp) ---------------------------
inline constexpr std::size_t WindowLimit = 16;
inline constexpr HWND FirstWindowHandle = 0x1000;
struct WindowEntry {
  HWND handle;  // 0 while the slot is free
  HWND parent;  // the dialog of a control; 0 for a dialog
  std::int16_t id;
  std::uint32_t style;
  std::uint8_t controlClass;  // 0x80..0x85 for a control, 0 for the dialog itself
  RECT rect;                  // outer rectangle in screen pixels
  std::int16_t clientWidth, clientHeight;
  std::array<char, DialogTextCapacity> text;
  ResourceId iconId;    // SS_ICON controls: the icon group shown, 0 for none
  DLGPROC dialogProc;   // dialogs only
  bool lineOnTerminal;  // the dialog's line stands on a terminal, to be erased
  bool destroying;      // WM_DESTROY is being delivered; a nested DestroyWindow is refused
};

enum class GdiKind : std::uint8_t { Free = 0, Brush = 1, DeviceContext = 2 };
struct GdiEntry {
  GdiKind kind;
  HANDLE handle;   // 0 while free
  COLORREF color;  // a brush's colour
  HWND window;     // a device context's window
  int bkMode;      // TRANSPARENT or OPAQUE
  COLORREF bkColor;
};
inline constexpr std::size_t GdiLimit = 64;
// Handles count up from here and are not given twice until the counter wraps, so a stale
// handle names nothing rather than a newer object; after a wrap a handle still in use is skipped.
inline constexpr HANDLE FirstGdiHandle = 0x0100;

inline constexpr std::size_t QueueCapacity = 32;

// ---- The task and the programs it started (programs.cpp) ------------------------------------------
inline constexpr std::size_t InstanceLimit = 64;
inline constexpr HINSTANCE FirstStartedInstance = 32;

struct Instance {
  HINSTANCE handle;  // 0 while the slot is free
  pid_t pid;
  bool running;         // false once reaped
  long long startTime;  // the process's start time in clock ticks, -1 if unknown
  ModuleName module;
  std::array<char, 256> dosPath;  // the program's DOS path, upper case
};

// How long one process waits for the module registry's turn in all of its run, when another
// holds it without giving it up.
inline constexpr std::uint32_t RegistryPatienceMilliseconds = 5000;

struct BackendState {
  // The host configuration: prefix, drives, shares and settings.
  std::string prefix;
  std::array<DriveEntry, DriveCount> drives;
  std::uint8_t currentDrive = 2;  // 0 = A
  std::vector<ShareEntry> shares;
  HandleTable<OpenFile> files;
  FindRecord defaultTransferArea{};
  FindRecord* transferArea = &defaultTransferArea;
  SearchTable searches;
  std::vector<KeptAttributes> keptAttributes;
  std::uint16_t errorMode = 0;
  bool clockPinned = false;
  HostClock clock{};
  std::string windowsDirectory = "C:\\WINDOWS";
  ScreenSize screen{640, 480};
  std::vector<std::string> runnerWords;
  std::array<Fault, 10> faults;
  int lastErrno = 0;
  std::uint32_t fullDiskWrites = 0;  // writes that fell short on a full disk or a size limit
  std::vector<ShareHolder> shareHolders;
  std::vector<FolderNames> folderNames;
  std::uint64_t folderNamesUse = 0;
  LastHostTime lastHostTime;
  std::vector<KnownSubfolder> knownSubfolders;
  std::uint64_t knownSubfoldersUse = 0;
  // Drive roots opened anew after theirs was removed: a service may still borrow the old one,
  // so it is closed only with the machine.
  std::vector<HeldFolder> retiredRoots;
  // Windows, GDI objects, resources, the cursor, the message box observer.
  std::array<WindowEntry, WindowLimit> windows{};
  HWND nextWindowHandle = FirstWindowHandle;
  std::array<GdiEntry, GdiLimit> gdiObjects{};
  HANDLE nextGdiHandle = FirstGdiHandle;
  HCURSOR cursor = 0;
  std::span<const Resource> resources;
  MessageBoxObserver boxObserver = nullptr;
  void* boxObserverData = nullptr;
  // The message queue: posted messages in a ring, and a quit posted or taken from a signal.
  std::array<MSG, QueueCapacity> queue{};
  std::size_t queueHead = 0;  // index of the oldest message
  std::size_t queueCount = 0;
  bool quitPosted = false;
  int quitCode = 0;
  // The task, the programs it started, module handles, and this process's turn at the module
  // registry (a descriptor holding the lock, -1 without the turn).
  TaskRecord task;
  std::array<Instance, InstanceLimit> instances{};
  HINSTANCE nextInstance = FirstStartedInstance;
  ModuleTable modules;
  int registryTurn = -1;
  // How long this process may still wait for the turn, in all (milliseconds), and how many times
  // it tried the registry's lock.
  std::uint32_t registryPatience = RegistryPatienceMilliseconds;
  std::uint32_t registryLockTries = 0;
  // Network connections this process made, by drive index.
  std::array<bool, DriveCount> connected{};
};

// The host's millisecond clock (what an unpinned GetCurrentTime answers).
std::uint32_t HostMilliseconds();

// ---- Errors and faults --------------------------------------------------------------------------
// The one mapping of a host errno to a DOS code; keeps the errno for HostLastErrno.
DosError DosErrorFromErrno(int error, HostCall call);
// True (errno set) when an armed fault makes this call of the kind fail.
bool Faulted(HostCall call);
// Records a success of a service: HostLastErrno reads 0 after it.
DosError Succeed();

// ---- Names --------------------------------------------------------------------------------------
// Windows-1252 bytes to UTF-8 and back; false when a host name has no Windows-1252 form.
void AnsiToUtf8(const char* ansi, std::size_t length, std::string& utf8);
bool Utf8ToAnsi(const char* utf8, std::string& ansi);
// Upper case copy of a Windows-1252 text.
std::string UpperAnsi(const std::string& text);

// ---- Held folders and what they hold -------------------------------------------------------------
// The folder at a host path (symbolic links on the way followed: a configured folder).
HeldFolder OpenHeldFolder(const std::string& hostFolder);
// The sub-folder of a held folder by its host name; closed (not open) when it is missing, not a
// folder, or a symbolic link.
HeldFolder OpenHeldSubfolder(const HeldFolder& folder, const std::string& hostName);
// The same as a path's walk takes it: a sub-folder known from an earlier walk where it is still
// the entry of that name, else opened; `folderStamp` is the parent's stamp, `stamp` gets the
// sub-folder's (taken just now).
HeldFolder ReachSubfolder(const HeldFolder& folder, const FolderStamp& folderStamp, const std::string& hostName,
                          FolderStamp& stamp);
HeldFolder CopyHeldFolder(const HeldFolder& folder);
FolderStamp StampOf(const HeldFolder& folder);
// Host name of a DOS component inside a held folder, found case-blind; false when absent.
// `stamp`: the folder's stamp when the caller has just taken it.
bool FindHostName(const HeldFolder& folder, const std::string& dosName, std::string& hostName);
bool FindHostName(const HeldFolder& folder, const FolderStamp& stamp, const std::string& dosName,
                  std::string& hostName);
// The host names in a held folder whose DOS name has the 11-character form `form` (no wildcards);
// false when what the folder holds cannot be known. `stamp`: the folder's, taken just now.
bool NamesOfForm(const HeldFolder& folder, const FolderStamp& stamp, const std::array<char, 11>& form,
                 std::vector<std::string>& hostNames);
// A change this process made to one entry of a held folder; `before` is the folder's stamp taken
// just before the change. The folder's name map follows when it was current, else it is read anew.
void NoteEntryAdded(const HeldFolder& folder, const FolderStamp& before, const std::string& hostName);
void NoteEntryRemoved(const HeldFolder& folder, const FolderStamp& before, const std::string& hostName);
void NoteEntryRenamed(const HeldFolder& from, const FolderStamp& fromBefore, const std::string& oldName,
                      const HeldFolder& to, const FolderStamp& toBefore, const std::string& newName);
// "/proc/self/fd/N/NAME": the entry NAME of a held folder for calls that take only a path (the
// folder is reached through its descriptor; NAME itself is not followed by l* calls). The host
// path `fallback` where the process cannot see its descriptors that way.
std::string EntryPathOf(const HeldFolder& folder, const std::string& name, const std::string& fallback);

// ---- Resolution -----------------------------------------------------------------------------------
struct Resolved {
  int volume = 0;            // 0..25 drive letters, ShareVolumeBase + i shares
  std::string root;          // host folder of the drive or share
  std::string parent;        // host folder holding the last component (= root at the root)
  std::string hostPath;      // host path of the whole path (= root for the root itself)
  std::string dosDirectory;  // upper-case DOS form below the root, "" at the root
  std::string lastName;      // DOS form of the last component as written, "" at the root
  bool isRoot = false;
  bool exists = false;
  bool isSymlink = false;
  struct stat status {};  // valid when exists
  // The folder holding the last component (the root itself at the root; in Pattern mode the
  // folder searched), held open as it was reached, and the last component's host name in it
  // ("" at the root): every service acts on them, never on the paths above.
  HeldFolder folder;
  std::string leaf;
  // The stamp of `folder` taken while it was reached (not valid when it was not stamped then).
  FolderStamp folderStamp;
};
enum class ResolveMode : std::uint8_t { Entry, Pattern };
// Resolves a DOS path: drive letter or current drive, UNC path of a share when `allowUnc`,
// relative to the drive's current directory, "." and ".." resolved ("..", stopping at the root),
// '/' is no separator (and no name character), every directory on the way found case-blind and
// opened in the one before it, neither a link nor missing.
// In Pattern mode the last component is kept as written and not looked up.
// Errors: 3 drive not mapped, directory on the way missing or a link, UNC refused or unknown
// share; 2 the last component is not a valid DOS name.
DosError Resolve(const char* dosPath, Resolved& out, bool allowUnc, ResolveMode mode = ResolveMode::Entry);
// The index of the configured share a UNC path begins with (server and share case-blind), and
// the length of that "\\SERVER\SHARE" head; -1 when none.
int ShareOf(const char* uncPath, std::size_t& length);

// ---- Attributes and times -----------------------------------------------------------------------
std::uint8_t ReadAttributes(const std::string& hostPath, const struct stat& status);
DosError WriteKeptBits(const std::string& hostPath, const struct stat& status, std::uint8_t bits);
// The same for a file open as `descriptor` (a regular file, never a link).
DosError WriteKeptBitsOf(int descriptor, const struct stat& status, std::uint8_t bits);
void DosDateTimeOf(time_t when, std::uint16_t& time, std::uint16_t& date);
time_t TimeOfDosDateTime(std::uint16_t time, std::uint16_t date);
bool IsReadOnly(const struct stat& status);
// Drops what this process kept for a file that is gone (its inode may be reused).
void ForgetKeptBits(const struct stat& status);

// ---- Handles and searches ---------------------------------------------------------------------------
// True when an open handle holds the file.
bool FileIsOpen(dev_t device, ino_t inode);
void CloseAllFiles();
// The sharing modes between processes: takes the share marks of a handle about to be opened on
// the file of `descriptor` (not yet in the table); false, nothing taken, when a handle of another
// process conflicts. GiveBackShareMarks drops what only the closing handle needed.
bool TakeShareMarks(int descriptor, const struct stat& status, std::uint8_t access, std::uint8_t sharing);
void GiveBackShareMarks(const OpenFile& leaving);
void DropAllShareMarks();

}  // namespace platform
