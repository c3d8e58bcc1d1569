// platform/posix/host_attributes.cpp: DOS attributes and DOS date and time on host files, and the
// DOS date and time services (2Ah, 2Ch). Read-only is the absence of write permission; hidden,
// system and archive are kept in an extended attribute beside the file, or, where the folder
// takes none, in a table of this process (so they read back as set until the process ends).
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/posix/state.h"

namespace platform {
namespace {

constexpr char AttributeName[] = "user.setup16.attributes";

KeptAttributes* KeptEntry(const struct stat& status) {
  for (KeptAttributes& kept : Backend().keptAttributes) {
    if (kept.device == status.st_dev && kept.inode == status.st_ino) return &kept;
  }
  return nullptr;
}

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM; }

}  // namespace

std::uint8_t ReadAttributes(const std::string& hostPath, const struct stat& status) {
  std::uint8_t bits = 0;
  unsigned char stored = 0;
  if (lgetxattr(hostPath.c_str(), AttributeName, &stored, 1) == 1) {
    bits = stored & (AttrHidden | AttrSystem | AttrArchive);
  } else if (const KeptAttributes* kept = KeptEntry(status)) {
    bits = kept->bits;
  }
  if (S_ISDIR(status.st_mode)) return static_cast<std::uint8_t>(bits | AttrDirectory);
  if (IsReadOnly(status)) bits |= AttrReadOnly;
  return bits;
}

namespace {

// What follows the extended attribute's removal (bits 0) or setting (result 0, or -1 with errno).
DosError KeepBits(int result, const struct stat& status, std::uint8_t bits) {
  if (result != 0 && bits == 0 && errno == ENODATA) result = 0;
  if (result == 0) {
    if (KeptAttributes* kept = KeptEntry(status)) kept->bits = 0;
    return DosOk;
  }
  if (!Unsupported(errno)) return DosErrorFromErrno(errno, HostCall::Write);
  if (KeptAttributes* kept = KeptEntry(status)) {
    kept->bits = bits;
  } else if (bits != 0) {
    Backend().keptAttributes.push_back({status.st_dev, status.st_ino, bits});
  }
  return DosOk;
}

}  // namespace

DosError WriteKeptBits(const std::string& hostPath, const struct stat& status, std::uint8_t bits) {
  const unsigned char stored = bits;
  const int result = bits == 0 ? lremovexattr(hostPath.c_str(), AttributeName)
                               : lsetxattr(hostPath.c_str(), AttributeName, &stored, 1, 0);
  return KeepBits(result, status, bits);
}

DosError WriteKeptBitsOf(int descriptor, const struct stat& status, std::uint8_t bits) {
  const unsigned char stored = bits;
  const int result =
      bits == 0 ? fremovexattr(descriptor, AttributeName) : fsetxattr(descriptor, AttributeName, &stored, 1, 0);
  return KeepBits(result, status, bits);
}

void ForgetKeptBits(const struct stat& status) {
  if (KeptAttributes* kept = KeptEntry(status)) kept->bits = 0;
}

void DosDateTimeOf(time_t when, std::uint16_t& time, std::uint16_t& date) {
  tm local{};
  localtime_r(&when, &local);
  // DOS dates run from 1980 to 2107; a host time outside is clamped to the nearest end.
  const int year = local.tm_year + 1900;
  if (year < 1980) {
    date = 0 << 9 | 1 << 5 | 1;
    time = 0;
    return;
  }
  if (year > 2107) {
    date = static_cast<std::uint16_t>(127 << 9 | 12 << 5 | 31);
    time = static_cast<std::uint16_t>(23 << 11 | 59 << 5 | 29);
    return;
  }
  date = static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

time_t TimeOfDosDateTime(std::uint16_t time, std::uint16_t date) {
  // The members of an archive mostly share a few times: the last answer is kept (with the TZ
  // setting it was found under), so that they are not each converted anew.
  LastHostTime& last = Backend().lastHostTime;
  const std::uint32_t key = static_cast<std::uint32_t>(date) << 16 | time;
  const char* zone = std::getenv("TZ");
  const std::string_view zoneNow = zone != nullptr ? zone : "\x01unset";
  if (last.answer != -1 && key == last.key && zoneNow == last.zone) return last.answer;
  tm local{};
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_isdst = -1;
  last.answer = mktime(&local);
  last.key = key;
  last.zone = zoneNow;
  return last.answer;
}

DosDate DosGetDate() {
  if (Backend().clockPinned) return Backend().clock.date;
  const time_t now = ::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return DosDate{static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
                 static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_wday)};
}

DosTime DosGetTime() {
  if (Backend().clockPinned) return Backend().clock.time;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return DosTime{static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min),
                 static_cast<std::uint8_t>(local.tm_sec), static_cast<std::uint8_t>(now.tv_nsec / 10000000)};
}

}  // namespace platform
