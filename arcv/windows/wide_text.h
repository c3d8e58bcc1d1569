// arcv/windows/wide_text.h: UTF-8, as arcv holds host names, to Windows' UTF-16 and back.
#pragma once

#include <string>
#include <string_view>

namespace arcv {

// "" for text that is no UTF-8 (or no UTF-16), so that a wrong name never reaches a file.
[[nodiscard]] std::wstring WideOf(std::string_view utf8);
[[nodiscard]] std::string Utf8Of(std::wstring_view wide);

}  // namespace arcv
