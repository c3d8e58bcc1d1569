// bootstrap/config_block.h: the program's one ConfigBlock (layout and marker in
// archive/package_format.h), 148 bytes of initialised data in its own file that the package
// builder finds by its marker and fills in. The program reads blockPosition and archiveOffset
// and changes nothing.
#pragma once

#include "archive/package_format.h"

namespace bootstrap {

// The fields as the block in the program image holds them. The block is volatile so that every
// read goes to the bytes the builder wrote, never to a value the compiler folded.
[[nodiscard]] archive::ConfigFields ReadConfigBlock();

}  // namespace bootstrap
