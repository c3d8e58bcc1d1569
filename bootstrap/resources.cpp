// bootstrap/resources.cpp: the program's resources as its executable carries them: dialog 100
// (a Windows 3.x dialog template) and icon 100 (an icon group of one 32 x 32, 16-colour image,
// stored as icon resource 2). Both are built byte by byte at compile time; the picture, a parcel
// with an arrow pointing into it, is this program's own.
#include "bootstrap/resources.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace bootstrap {
namespace {

// Appends little-endian fields to a byte array, as a resource compiler writes them.
template <std::size_t Capacity>
struct ByteWriter {
  std::array<std::uint8_t, Capacity> bytes{};
  std::size_t length = 0;

  constexpr void Byte(std::uint32_t value) { bytes[length++] = static_cast<std::uint8_t>(value); }
  constexpr void Word(std::uint32_t value) {
    Byte(value & 0xFF);
    Byte((value >> 8) & 0xFF);
  }
  constexpr void Long(std::uint32_t value) {
    Word(value & 0xFFFF);
    Word(value >> 16);
  }
  constexpr void Text(const char* text) {
    for (; *text != '\0'; ++text) Byte(static_cast<unsigned char>(*text));
    Byte(0);
  }
};

// ---- Dialog 100 -----------------------------------------------------------------------------------------
constexpr std::size_t ProgressTemplateSize = 96;

constexpr std::array<std::uint8_t, ProgressTemplateSize> MakeProgressTemplate() {
  ByteWriter<ProgressTemplateSize> w;
  w.Long(0x908400C0);  // WS_POPUP | WS_VISIBLE | WS_BORDER | WS_THICKFRAME | DS_MODALFRAME | DS_SETFONT
  w.Byte(2);           // two controls
  w.Word(18);          // x, y, width, height in dialog units
  w.Word(18);
  w.Word(124);
  w.Word(28);
  w.Byte(0);   // no menu
  w.Byte(0);   // the standard dialog class
  w.Text("");  // no caption
  w.Word(10);  // font: 10 points
  w.Text("MS Sans Serif");
  // The text: a left-aligned static.
  w.Word(29);
  w.Word(10);
  w.Word(94);
  w.Word(9);
  w.Word(0xFFFF);      // id -1
  w.Long(0x50020000);  // WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT
  w.Byte(0x82);        // the static class
  w.Text("Starting setup, please wait.");
  w.Byte(0);  // no extra bytes
  // The icon: a static of SS_ICON showing icon resource 100, named by number.
  w.Word(9);
  w.Word(6);
  w.Word(16);
  w.Word(16);
  w.Word(0xFFFF);
  w.Long(0x50000003);  // WS_CHILD | WS_VISIBLE | SS_ICON
  w.Byte(0x82);
  w.Byte(0xFF);  // text by number
  w.Word(ProgressIconId);
  w.Byte(0);
  return w.length == ProgressTemplateSize ? w.bytes : std::array<std::uint8_t, ProgressTemplateSize>{};
}

// ---- Icon 100 ---------------------------------------------------------------------------------------------
constexpr int IconSide = 32;
constexpr std::size_t IconPaletteSize = 16 * 4;
constexpr std::size_t IconColorBytes = IconSide * IconSide / 2;  // 4 bits a pixel
constexpr std::size_t IconMaskBytes = IconSide * IconSide / 8;   // 1 bit a pixel, rows of 4 bytes
constexpr std::size_t IconImageSize = 40 + IconPaletteSize + IconColorBytes + IconMaskBytes;  // 744
constexpr ResourceId IconImageId = 2;

// The standard 16-colour palette, as red, green, blue.
constexpr std::uint32_t Palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                       0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr int Black = 0, DarkYellow = 3, DarkGreen = 2, Green = 10, Yellow = 11, Transparent = -1;

constexpr int Distance(int a, int b) { return a > b ? a - b : b - a; }

// The colour of a pixel (x from the left, y from the top), or Transparent.
constexpr int IconPixel(int x, int y) {
  // The parcel: an outlined box with a light band under its lid.
  if (x >= 5 && x <= 26 && y >= 15 && y <= 29) {
    if (x == 5 || x == 26 || y == 15 || y == 29 || y == 19) return Black;
    return y < 19 ? Yellow : DarkYellow;
  }
  // The arrow: a shaft from the top and a head that narrows into the lid. Columns 15 and 16
  // are its middle.
  const int fromMiddle = x < 16 ? Distance(x, 15) : Distance(x, 16);
  if (y >= 1 && y <= 8 && fromMiddle <= 1) return fromMiddle == 1 ? DarkGreen : Green;
  if (y >= 9 && y <= 14 && fromMiddle <= 14 - y) return fromMiddle == 14 - y ? DarkGreen : Green;
  return Transparent;
}

constexpr std::array<std::uint8_t, IconImageSize> MakeIconImage() {
  ByteWriter<IconImageSize> w;
  // BITMAPINFOHEADER; the height counts the colour image and the mask.
  w.Long(40);
  w.Long(IconSide);
  w.Long(IconSide * 2);
  w.Word(1);  // planes
  w.Word(4);  // bits a pixel
  w.Long(0);  // no compression
  w.Long(IconColorBytes + IconMaskBytes);
  w.Long(0);
  w.Long(0);
  w.Long(0);  // colours used: all 16
  w.Long(0);
  for (std::uint32_t rgb : Palette) {
    w.Byte(rgb & 0xFF);  // blue, green, red, reserved
    w.Byte((rgb >> 8) & 0xFF);
    w.Byte(rgb >> 16);
    w.Byte(0);
  }
  // Both images run bottom-up; a set mask bit lets the screen show through.
  for (int row = IconSide - 1; row >= 0; --row) {
    for (int x = 0; x < IconSide; x += 2) {
      const int left = IconPixel(x, row);
      const int right = IconPixel(x + 1, row);
      w.Byte(static_cast<std::uint32_t>((left < 0 ? 0 : left) << 4 | (right < 0 ? 0 : right)));
    }
  }
  for (int row = IconSide - 1; row >= 0; --row) {
    for (int x = 0; x < IconSide; x += 8) {
      std::uint32_t mask = 0;
      for (int bit = 0; bit < 8; ++bit) mask |= (IconPixel(x + bit, row) < 0 ? 0x80u >> bit : 0u);
      w.Byte(mask);
    }
  }
  return w.bytes;
}

constexpr std::array<std::uint8_t, 6 + 14> MakeIconGroup() {
  ByteWriter<6 + 14> w;
  w.Word(0);         // reserved
  w.Word(1);         // an icon
  w.Word(1);         // one image:
  w.Byte(IconSide);  // width, height, colours, reserved
  w.Byte(IconSide);
  w.Byte(16);
  w.Byte(0);
  w.Word(1);  // planes
  w.Word(4);  // bits a pixel
  w.Long(IconImageSize);
  w.Word(IconImageId);  // the RT_ICON resource that holds it
  return w.bytes;
}

constexpr std::array<std::uint8_t, ProgressTemplateSize> ProgressTemplate = MakeProgressTemplate();
constexpr std::array<std::uint8_t, IconImageSize> IconImage = MakeIconImage();
constexpr std::array<std::uint8_t, 6 + 14> IconGroup = MakeIconGroup();
static_assert(ProgressTemplate[0] == 0xC0 && ProgressTemplate[ProgressTemplateSize - 1] == 0,
              "the template is exactly as long as its fields");

constexpr platform::Resource Resources[] = {
    {platform::RT_DIALOG, ProgressDialogId, ProgressTemplate},
    {platform::RT_GROUP_ICON, ProgressIconId, IconGroup},
    {platform::RT_ICON, IconImageId, IconImage},
};

}  // namespace

std::span<const platform::Resource> ProgramResources() { return Resources; }

}  // namespace bootstrap
