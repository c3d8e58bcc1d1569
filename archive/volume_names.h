// archive/volume_names.h: the host file names of an archive's volumes, which the writers give
// them and the readers look for beside volume 1.
#pragma once

#include <cstddef>
#include <string>

namespace archive {

// The file name of volume `number` (1-based): volume 1 is `out`; volume N replaces the
// extension by its first letter (or 'a' when there is none) and N in two digits.
[[nodiscard]] std::string VolumeFileName(const std::string& out, std::size_t number);

}  // namespace archive
