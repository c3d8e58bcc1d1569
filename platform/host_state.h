// platform/host_state.h: the process-wide state of the emulated machine, shared by the host
// implementation files of platform/ only (never included outside platform/).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host.h"

namespace platform {

inline constexpr std::size_t DriveCount = 26;
inline constexpr std::size_t HandleLimit = 64;       // DOS handles 5..63; 0..4 are the devices
inline constexpr DosHandle FirstFileHandle = 5;
inline constexpr std::size_t SearchLimit = 32;       // searches alive at once; oldest evicted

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
    std::uint8_t sharing = 0;        // 0 compatibility .. 4 deny none
    bool timeSet = false;            // a date and time given by 5701h, applied again at close
    std::uint16_t time = 0, date = 0;
};

struct SearchMatch {
    std::array<char, 13> name{};     // 8.3, upper case
    std::uint8_t attribute = 0;
    std::uint16_t time = 0, date = 0;
    std::uint32_t size = 0;
};

struct SearchEntry {
    const FindRecord* key = nullptr; // the record the search belongs to; nullptr = free
    std::uint32_t serial = 0;        // also written into the record's state bytes
    std::vector<SearchMatch> matches;
    std::size_t next = 0;            // index of the match the next 4Fh reports
};

struct Fault {
    unsigned countdown = 0;          // 0 = not armed; 1 = the next call fails
    int error = 0;
    std::uint32_t partialBytes = 0;
};

struct HostState {
    std::string prefix;
    std::array<DriveEntry, DriveCount> drives;
    std::uint8_t currentDrive = 2;   // 0 = A
    std::vector<ShareEntry> shares;
    std::array<OpenFile, HandleLimit> files;
    FindRecord* transferArea = nullptr;
    std::array<SearchEntry, SearchLimit> searches;
    std::uint32_t nextSearchSerial = 1;
    bool clockPinned = false;
    HostClock clock{};
    std::string windowsDirectory = "C:\\WINDOWS";
    ScreenSize screen{640, 480};
    std::string runner;
    std::array<Fault, 10> faults;
    int lastErrno = 0;
};

HostState& Host();

}  // namespace platform
