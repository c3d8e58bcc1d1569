// arcv/shared/volume_names: the host file names of an archive's volumes, which create writes and
// the reading commands look for beside volume 1 (the rule is the archive module's).
#pragma once

#include "archive/volume_names.h"

namespace arcv {
using archive::VolumeFileName;
}  // namespace arcv
