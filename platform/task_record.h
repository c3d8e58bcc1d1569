// platform/task_record.h: what both backends keep of the running task, a part of their state
// record: its command-line text, its own file and its module name.
#pragma once

#include <array>
#include <string>

#include "platform/module_names.h"

namespace platform {

struct TaskRecord {
  std::string commandLine;             // what followed the program's name
  std::array<char, 256> moduleFile{};  // DOS path of the program's own file; "" when unknown
  ModuleName module{};
};

}  // namespace platform
