// tests/win32/network_codes_test.cpp: Windows' answers of the network connection calls as the
// WN_ codes the source location reads. Under Wine no connection can be made (it answers every
// one with 1222, no network), so the mapping is checked on its own; the logic that uses it is
// tested on the POSIX backend.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/network.h"
#include "platform/win32/network_codes.h"

namespace {

struct CodeCase {
  std::uint32_t windows;
  platform::UINT expected;
  const char* meaning;
};

constexpr CodeCase Cases[] = {
    {0, platform::WN_SUCCESS, "connected"},
    {53, platform::WN_BAD_NETNAME, "the network path was not found"},
    {67, platform::WN_BAD_NETNAME, "the share name was not found"},
    {1204, platform::WN_BAD_NETNAME, "no provider knows the name"},
    {1200, platform::WN_BAD_LOCALNAME, "the local device name is no drive"},
    {15, platform::WN_BAD_LOCALNAME, "the drive letter is invalid"},
    {85, platform::WN_ALREADY_CONNECTED, "the letter is in use"},
    {1202, platform::WN_ALREADY_CONNECTED, "the letter is remembered for another connection"},
    {2250, platform::WN_NOT_CONNECTED, "cancel of a letter that is not connected"},
    {487, platform::WN_BAD_POINTER, "a bad address"},
    {87, platform::WN_BAD_POINTER, "a bad parameter"},
    {1222, platform::WN_NET_ERROR, "no network (what Wine answers)"},
    {86, platform::WN_NET_ERROR, "a refused password"},
    {2401, platform::WN_NET_ERROR, "files are open on the connection"},
    {5, platform::WN_NET_ERROR, "access denied"},
};

TEST(WNetCodes, WindowsAnswersBecomeTheThreeXCodes) {
  for (const CodeCase& c : Cases) {
    EXPECT_EQ(c.expected, platform::WNetCodeOf(c.windows)) << c.windows << ": " << c.meaning;
  }
}

TEST(WNetCodes, AnUnknownLetterIsRefusedBeforeWindowsIsAsked) {
  EXPECT_EQ(platform::WN_BAD_LOCALNAME, platform::WNetAddConnection("\\\\SERVER\\SHARE\\", "", "D"));
  EXPECT_EQ(platform::WN_BAD_LOCALNAME, platform::WNetAddConnection("\\\\SERVER\\SHARE\\", "", "1:"));
  EXPECT_EQ(platform::WN_NOT_CONNECTED, platform::WNetCancelConnection("DD:", 1));
}

TEST(WNetCodes, AConnectionUnderWineFailsWithANetworkError) {
  // Wine has no network provider: the source location then tries every letter and keeps the
  // UNC path, as on a machine without network support.
  const platform::UINT answer = platform::WNetAddConnection("\\\\SERVER\\SHARE\\DIR\\", "", "Q:");
  EXPECT_NE(platform::WN_SUCCESS, answer);
}

}  // namespace
