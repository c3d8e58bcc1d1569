// tests/common/pe_program: the bytes of the smallest signed Windows program (PE) that the readers
// of signatures and packages accept, with bytes of the test's own behind its headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_common {

// PE headers (i386, one section, 16 data directories), zero bytes up to `contentAt`, `content`,
// `padding` zero bytes, then a certificate table of 40 bytes that the security directory names
// (with `named` false, that no directory names).
[[nodiscard]] std::vector<std::uint8_t> SignedPeProgram(const std::vector<std::uint8_t>& content, std::size_t contentAt,
                                                        std::size_t padding, bool named = true);

}  // namespace test_common
