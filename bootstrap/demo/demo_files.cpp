// bootstrap/demo/demo_files.cpp: writes the demo package's two made files into a folder: a
// billboard bitmap (BBRD1.BMP, drawn here) and a stand-in 3-D controls library (CTL3DV2.DLL: a
// small file of our own that only says what it stands for, not anyone's library).
// Usage: demo_files FOLDER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/little_endian.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using support::AppendLittle16;
using support::AppendLittle32;

// A 64 x 32, 16-colour billboard: bands of the standard colours in a black frame.
Bytes Billboard() {
  constexpr std::uint32_t Width = 64, Height = 32, RowBytes = Width / 2;
  constexpr std::uint32_t Palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                         0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                         0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  Bytes bmp{'B', 'M'};
  const std::uint32_t pixelsAt = 14 + 40 + 64;
  AppendLittle32(bmp, pixelsAt + RowBytes * Height);
  AppendLittle32(bmp, 0);
  AppendLittle32(bmp, pixelsAt);
  AppendLittle32(bmp, 40);
  AppendLittle32(bmp, Width);
  AppendLittle32(bmp, Height);
  AppendLittle16(bmp, 1);
  AppendLittle16(bmp, 4);
  for (int i = 0; i < 6; ++i) AppendLittle32(bmp, 0);
  for (std::uint32_t rgb : Palette) AppendLittle32(bmp, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
  for (std::uint32_t y = 0; y < Height; ++y) {
    for (std::uint32_t x = 0; x < Width; x += 2) {
      auto colour = [&](std::uint32_t px) -> std::uint8_t {
        if (px == 0 || px == Width - 1 || y == 0 || y == Height - 1) return 0;
        return static_cast<std::uint8_t>(9 + (px * 6 / Width + y / 11) % 7);
      };
      bmp.push_back(static_cast<std::uint8_t>(colour(x) << 4 | colour(x + 1)));
    }
  }
  return bmp;
}

// The stand-in library: an "MZ" file that says what it is.
Bytes StandInLibrary() {
  const std::string text =
      "MZ setup16 demo: stand-in for the 3-D controls library CTL3DV2.DLL. "
      "It holds no code; the demo only shows that the bootstrap installs it "
      "into the system directory when none is there.\r\n";
  return Bytes(text.begin(), text.end());
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_files FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!WriteFile(folder + "/BBRD1.BMP", Billboard()) || !WriteFile(folder + "/CTL3DV2.DLL", StandInLibrary())) {
    std::fprintf(stderr, "demo_files: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
