// arcv/docs/manual: the arcv(1) manual page, made from the help texts (arcv/docs/help) so that the page
// and `arcv --help` never say different things. The build writes it with arcv-manual.
#pragma once

#include <string>
#include <string_view>

namespace arcv {

// The whole page in man(7) markup, dated `date` (YYYY-MM-DD).
[[nodiscard]] std::string ManualPage(const std::string& date = {});

// The page's date: the day of SOURCE_DATE_EPOCH (seconds since 1970) in UTC when it is set and
// a number, as a reproducible build asks, else the release date.
[[nodiscard]] std::string ManualDate(const char* sourceDateEpoch, const std::string& releaseDate);

// Text made safe for a line of man(7) markup: backslashes and dashes escaped, a leading '.' or
// '\'' kept from reading as a request.
[[nodiscard]] std::string RoffEscape(std::string_view text);

}  // namespace arcv
