// pack/package.h: runnable setup packages: the SETUP program's bytes (the stub, holding exactly
// one ConfigBlock with the marker "S~S~") with the archives appended behind its image, and the
// block filled in to describe the finished file. The block's layout, its field record and the
// scans that find it are the package format's (archive/package_format.h). Works on bytes in
// memory; writing the file is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/package_format.h"

namespace pack {

using archive::ConfigFields;
using archive::PackageStatus;

// The block fields of stub + archives of the given sizes, as BuildPackage fills them in.
[[nodiscard]] PackageStatus PlanPackage(std::span<const std::uint8_t> stub, std::span<const std::uint64_t> archiveSizes,
                                        ConfigFields& fields);
// Writes the fields into the block at fields.blockPosition of bytes (a copy of the stub).
void StoreConfigFields(std::span<std::uint8_t> bytes, const ConfigFields& fields);

// Builds stub + archives[0] + archives[1] + ... and fills in the copy's ConfigBlock: the block's
// own offset, archiveOffset = the stub's size (0 when `archives` is empty: the archive then goes
// beside the program as SETUPMN.ARV), secondArchiveOffset = where archives[1] starts (0 with one
// archive), fileSize. The marker and the reserved bytes stay as the stub has them.
[[nodiscard]] PackageStatus BuildPackage(std::span<const std::uint8_t> stub,
                                         std::span<const std::vector<std::uint8_t>> archives,
                                         std::vector<std::uint8_t>& package, ConfigFields* fields = nullptr);

}  // namespace pack
