// bootstrap/demo/demo_disk.cpp: builds the demo's setup package: the SETUP program with an
// archive of the demo installer (SETUPMN.EXE), its setup information (SETUP.INF), a billboard
// bitmap (BBRD1.BMP, drawn here) and a stand-in 3-D controls library (CTL3DV2.DLL, made here: a
// small file of our own, not a library of anyone's).
// Usage: demo_disk SETUP-PROGRAM SOURCE-FOLDER OUTPUT
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/package.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns false, leaving `bytes` as it was, when the file cannot be opened. An empty file gives
// true with an empty vector, and earlier contents are replaced.
bool ReadFile(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Appends the low byte first; bits above 16 are dropped by the casts, so 0x12345 is stored as 45
// 23.
void Put16(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, which with Put16 gives little-endian order: 1142 (0x476) becomes 76 04
// 00 00.
void Put32(Bytes& bytes, std::uint32_t value) {
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

// A 64 x 32, 16-colour billboard: bands of the standard colours in a black frame.
Bytes Billboard() {
    constexpr std::uint32_t Width = 64, Height = 32, RowBytes = Width / 2;
    constexpr std::uint32_t Palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    Bytes bmp{'B', 'M'};
    // The pixels follow the 14-byte file header, the 40-byte information header and 16 palette
    // entries of 4 bytes, so they start at 118. The file size is then 118 + 32 * 32 = 1142.
    const std::uint32_t pixelsAt = 14 + 40 + 64;
    Put32(bmp, pixelsAt + RowBytes * Height);
    Put32(bmp, 0);
    Put32(bmp, pixelsAt);
    Put32(bmp, 40);
    Put32(bmp, Width);
    // A positive height means rows are stored bottom-up, so y = 0 below is the lowest row of the
    // picture.
    Put32(bmp, Height);
    Put16(bmp, 1);
    Put16(bmp, 4);
    // Compression, image size, both resolutions and both colour counts. Zero means uncompressed
    // pixels and, at 4 bits each, a full palette of 16.
    for (int i = 0; i < 6; ++i) Put32(bmp, 0);
    for (std::uint32_t rgb : Palette) Put32(bmp, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
    // A row is 32 bytes, already a multiple of 4 as the format demands, so no padding is written.
    // Another width could need some.
    for (std::uint32_t y = 0; y < Height; ++y) {
        for (std::uint32_t x = 0; x < Width; x += 2) {
            auto colour = [&](std::uint32_t px) -> std::uint8_t {
                if (px == 0 || px == Width - 1 || y == 0 || y == Height - 1) return 0;
                // The sum runs from 0 to 7 and the remainder folds 7 back to 0, keeping the index
                // within 9..15. At px = 40, y = 12 it is 9 + (3 + 1) = 13.
                return static_cast<std::uint8_t>(9 + (px * 6 / Width + y / 11) % 7);
            };
            // Two pixels share a byte, the left one in the high half; the even width keeps x + 1
            // inside the row.
            bmp.push_back(static_cast<std::uint8_t>(colour(x) << 4 | colour(x + 1)));
        }
    }
    return bmp;
}

// The stand-in library: an "MZ" file that says what it is.
Bytes StandInLibrary() {
    const std::string text = "MZ setup16 demo: stand-in for the 3-D controls library CTL3DV2.DLL. "
                             "It holds no code; the demo only shows that the bootstrap installs it "
                             "into the system directory when none is there.\r\n";
    return Bytes(text.begin(), text.end());
}

}  // namespace

// Exits with 2 for wrong usage and 1 for a failure. The package is completed in memory before the
// output is opened, so earlier failures leave an existing output file untouched.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_disk SETUP-PROGRAM SOURCE-FOLDER OUTPUT\n");
        return 2;
    }
    const std::string sources = argv[2];
    Bytes stub, installer, information;
    if (!ReadFile(argv[1], stub) || !ReadFile(sources + "/SETUPMN.EXE", installer) ||
        !ReadFile(sources + "/SETUP.INF", information)) {
        std::fprintf(stderr, "demo_disk: cannot read the SETUP program or the demo's sources\n");
        return 1;
    }
    const std::vector<pack::Member> members{
        pack::MakeMember("SETUPMN.EXE", installer, pack::Storage::Auto),
        pack::MakeMember("SETUP.INF", information, pack::Storage::Auto),
        pack::MakeMember("BBRD1.BMP", Billboard(), pack::Storage::Auto),
        pack::MakeMember("CTL3DV2.DLL", StandInLibrary(), pack::Storage::Auto),
    };
    const pack::WrittenArchive archive = pack::WriteArchive(members);
    if (!archive.error.empty()) {
        std::fprintf(stderr, "demo_disk: %s\n", archive.error.c_str());
        return 1;
    }
    Bytes package;
    pack::ConfigFields fields{};
    const pack::PackageStatus status = pack::BuildPackage(stub, archive.volumes, package, &fields);
    if (status != pack::PackageStatus::Ok) {
        std::fprintf(stderr, "demo_disk: %s\n", pack::PackageStatusText(status));
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    // A failed open or write leaves the stream in a failed state, so this one test after flushing
    // catches those too.
    if (!out.flush()) {
        std::fprintf(stderr, "demo_disk: cannot write %s\n", argv[3]);
        return 1;
    }
    // The member count is literal text and must follow the list above.
    std::printf("   %zu bytes: the program (%u bytes, configuration block at %u) and an archive of 4 members "
                "at %u\n", package.size(), fields.archiveOffset, fields.blockPosition, fields.archiveOffset);
    return 0;
}
