// bootstrap/resources.h: the resource table of the SETUP program (dialog 100, icon 100 and the
// icon image it names), handed to the platform at start-up. The bytes are constants.
#pragma once

#include <span>

#include "platform/windows.h"

namespace bootstrap {

using platform::ResourceId;
inline constexpr ResourceId ProgressDialogId = 100;
inline constexpr ResourceId ProgressIconId = 100;

[[nodiscard]] std::span<const platform::Resource> ProgramResources();

}  // namespace bootstrap
