// platform/win32/network_codes.h: the answers of Windows' WNetAddConnection and
// WNetCancelConnection turned into the WN_ codes of the 3.x network services. Pure, so that it
// can be tested where no network connection can be made (Wine answers every connection 1222).
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace platform {

[[nodiscard]] UINT WNetCodeOf(std::uint32_t windowsCode);

}  // namespace platform
