// platform/posix/host_state.h: the process-wide state of the emulated machine and the internal helpers
// that the host implementation files of platform/ share (never included outside platform/).
// Host() is the one owner of that state; ResetMachine() (machine.cpp) returns it to a fresh process.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/dos_search.h"
#include "platform/posix/host.h"

namespace platform {

inline constexpr std::size_t DriveCount = 26;
inline constexpr std::size_t HandleLimit = 64;       // DOS handles 5..63; 0..4 are the devices
inline constexpr DosHandle FirstFileHandle = 5;
inline constexpr std::size_t CurrentDirectoryLimit = 64;
inline constexpr int ShareVolumeBase = 100;          // volume number of share i: 100 + i

struct DriveEntry {
    bool mapped = false;
    bool fromPrefix = false;         // found as a sub-folder of the prefix, not mapped explicitly
    std::string folder;              // canonical host folder, no trailing slash
    std::string currentDirectory;    // DOS form, upper case, no leading backslash; "" = root
};

struct ShareEntry {
    std::string root;                // "\\SERVER\SHARE", upper case
    std::string folder;              // canonical host folder
};

struct OpenFile {
    bool inUse = false;
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint8_t access = 0;         // 0 read, 1 write, 2 both
    std::uint8_t sharing = 0;        // 0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 none
    bool timeSet = false;            // a date and time given by 5701h, applied again at close
    std::uint16_t time = 0, date = 0;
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

struct HostState {
    std::string prefix;
    std::array<DriveEntry, DriveCount> drives;
    std::uint8_t currentDrive = 2;   // 0 = A
    std::vector<ShareEntry> shares;
    std::array<OpenFile, HandleLimit> files;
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
};

HostState& Host();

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

// ---- Resolution -----------------------------------------------------------------------------------
struct Resolved {
    int volume = 0;                  // 0..25 drive letters, ShareVolumeBase + i shares
    std::string root;                // host folder of the drive or share
    std::string parent;              // host folder holding the last component (= root at the root)
    std::string hostPath;            // host path of the whole path (= root for the root itself)
    std::string dosDirectory;        // upper-case DOS form below the root, "" at the root
    std::string lastName;            // DOS form of the last component as written, "" at the root
    bool isRoot = false;
    bool exists = false;
    bool isSymlink = false;
    struct stat status {};           // valid when exists
};
enum class ResolveMode : std::uint8_t { Entry, Pattern };
// Resolves a DOS path: drive letter or current drive, UNC path of a share when `allowUnc`,
// relative to the drive's current directory, "." and ".." resolved ("..", stopping at the root),
// '/' is no separator (and no name character), every directory on the way found case-blind,
// neither a link nor missing.
// In Pattern mode the last component is kept as written and not looked up.
// Errors: 3 drive not mapped, directory on the way missing or a link, UNC refused or unknown
// share; 2 the last component is not a valid DOS name.
DosError Resolve(const char* dosPath, Resolved& out, bool allowUnc, ResolveMode mode = ResolveMode::Entry);
// The index of the configured share a UNC path begins with (server and share case-blind), and
// the length of that "\\SERVER\SHARE" head; -1 when none.
int ShareOf(const char* uncPath, std::size_t& length);
// Host name of a DOS component inside a host folder, found case-blind; false when absent.
bool FindHostName(const std::string& folder, const std::string& dosName, std::string& hostName);

// ---- Attributes and times -----------------------------------------------------------------------
std::uint8_t ReadAttributes(const std::string& hostPath, const struct stat& status);
DosError WriteKeptBits(const std::string& hostPath, const struct stat& status, std::uint8_t bits);
void DosDateTimeOf(time_t when, std::uint16_t& time, std::uint16_t& date);
time_t TimeOfDosDateTime(std::uint16_t time, std::uint16_t date);
bool IsReadOnly(const struct stat& status);
// Drops what this process kept for a file that is gone (its inode may be reused).
void ForgetKeptBits(const struct stat& status);

// ---- Handles and searches ---------------------------------------------------------------------------
// True when an open handle holds the file.
bool FileIsOpen(dev_t device, ino_t inode);
void CloseAllFiles();

}  // namespace platform
