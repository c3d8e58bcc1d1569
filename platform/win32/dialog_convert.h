// platform/win32/dialog_convert.h: a 3.x dialog template record turned into the bytes of a
// Win32 dialog template (DLGTEMPLATE and its items: UTF-16 texts, items on 4-byte boundaries),
// which CreateDialogIndirectParamW takes and which stands in SETUP.EXE as dialog resource 100.
// Pure: it includes no Windows header, so the build's resource step can run it on the build
// machine.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dialog_template.h"

namespace platform {

[[nodiscard]] std::vector<std::uint8_t> Win32DialogTemplate(const DialogTemplate& dialog);

}  // namespace platform
