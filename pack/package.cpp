// pack/package.cpp: BuildPackage: the stub's block planned, filled in, and the archives appended.
#include "pack/package.h"

#include <limits>
#include <vector>

namespace pack {

// Lays out a package as the stub followed by its archives and records that layout in a block
// inside the copied stub. BuildPackage collects the archive sizes and has PlanPackage find the
// block and compute the fields before it writes any output, so a failed plan leaves package as it
// was. Once the bytes are joined, StoreConfigFields encodes the fields at the position the plan
// found.
PackageStatus PlanPackage(std::span<const std::uint8_t> stub, std::span<const std::uint64_t> archiveSizes,
                          ConfigFields& fields) {
  std::size_t at = 0;
  if (const PackageStatus status = archive::FindStubBlock(stub, at); status != PackageStatus::Ok) return status;
  std::uint64_t total = stub.size();
  for (const std::uint64_t size : archiveSizes) total += size;
  // Checked in 64 bits before anything is narrowed; each offset below is at most this total, so
  // the 32-bit casts keep its value.
  if (total > std::numeric_limits<std::uint32_t>::max()) return PackageStatus::TooLarge;
  fields = ConfigFields{};
  fields.blockPosition = static_cast<std::uint32_t>(at);
  fields.archiveOffset = archiveSizes.empty() ? 0u : static_cast<std::uint32_t>(stub.size());
  // With a stub of 1000 bytes and archives of 500 and 300, the offsets are 1000 and 1500 and the
  // file size is 1800.
  fields.secondArchiveOffset = archiveSizes.size() < 2 ? 0u : static_cast<std::uint32_t>(stub.size() + archiveSizes[0]);
  fields.fileSize = static_cast<std::uint32_t>(total);
  return PackageStatus::Ok;
}

void StoreConfigFields(std::span<std::uint8_t> bytes, const ConfigFields& fields) {
  archive::EncodeConfigFields(bytes.subspan(fields.blockPosition).first<archive::ConfigBlockSize>(), fields);
}

PackageStatus BuildPackage(std::span<const std::uint8_t> stub, std::span<const std::vector<std::uint8_t>> archives,
                           std::vector<std::uint8_t>& package, ConfigFields* fields) {
  std::vector<std::uint64_t> sizes;
  for (const std::vector<std::uint8_t>& archive : archives) sizes.push_back(archive.size());
  ConfigFields filled{};
  if (const PackageStatus status = PlanPackage(stub, sizes, filled); status != PackageStatus::Ok) return status;
  package.assign(stub.begin(), stub.end());
  package.reserve(filled.fileSize);
  for (const std::vector<std::uint8_t>& archive : archives)
    package.insert(package.end(), archive.begin(), archive.end());
  StoreConfigFields(package, filled);
  if (fields != nullptr) *fields = filled;
  return PackageStatus::Ok;
}

}  // namespace pack
