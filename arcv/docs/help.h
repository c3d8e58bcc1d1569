// arcv/docs/help: the --help texts of arcv and of each command, the --version line, and the
// description of the JSON output; the manual page is made from these same texts.
#pragma once

#include <string>

#include "arcv/cli/options.h"

namespace arcv {

// The help of `command` (Command::None: the tool's overview), ending in a newline.
std::string HelpText(Command command);
const char* VersionText();
// The fields of --json output, for the manual page.
std::string JsonFieldsText();
// The options every command takes, as the tool's help lists them (each command's page points
// there, in the line CommonPointerText gives, instead of repeating them).
std::string CommonOptionsText();
const char* CommonPointerText();
// One line that points a user who made a usage error to the help.
const char* UsageHint();

}  // namespace arcv
