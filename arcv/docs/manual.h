// arcv/docs/manual: the arcv(1) manual page, made from the help texts (arcv/docs/help) so that the page
// and `arcv --help` never say different things. The build writes it with arcv-manual.
#pragma once

#include <string>
#include <string_view>

namespace arcv {

// The whole page in man(7) markup.
[[nodiscard]] std::string ManualPage();

// Text made safe for a line of man(7) markup: backslashes and dashes escaped, a leading '.' or
// '\'' kept from reading as a request.
[[nodiscard]] std::string RoffEscape(std::string_view text);

}  // namespace arcv
