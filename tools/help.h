// tools/help: the --help texts of arcv and of each command, and the --version line.
#pragma once

#include <string>

#include "tools/options.h"

namespace tools {

// The help of `command` (Command::None: the tool's overview), ending in a newline.
std::string HelpText(Command command);
const char* VersionText();
// One line that points a user who made a usage error to the help.
const char* UsageHint();

}  // namespace tools
