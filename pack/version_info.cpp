// pack/version_info: the version resource and manifest of SETUP.EXE, written, found, read and
// patched.
#include "pack/version_info.h"

#include <algorithm>
#include <array>

#include "support/little_endian.h"

namespace pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a version resource as a tree of nested, length-prefixed nodes, reads such a tree back,
// and overwrites its text fields in place without changing a length. Building goes from the leaves
// up with Node; reading and patching enter through RootOf and go down with Children and ReadNode,
// which holds each node to its parent's end. TextFields serves both sides: it sets the room a
// field gets when built and names the field to patch. A freshly built resource still needs
// FinishVersionResource. The manifest is separate, a fixed text that ReadManifest searches as
// plain text.
constexpr std::uint32_t FixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t FixedInfoSize = 52;
constexpr std::uint16_t BinaryNode = 0;
constexpr std::uint16_t TextNode = 1;

struct TextField {
  const char* key;
  std::size_t capacity;
  const char* defaultText;
};
// Indexed by the numeric value of VersionText, so the order must follow that enum. Capacities are
// in UTF-16 units without the closing zero.
constexpr std::array<TextField, VersionTextCount> TextFields{{
    {"ProductName", 127, "setup16"},
    {"ProductVersion", 63, nullptr},  // the program's version
    {"CompanyName", 127, "the setup16 authors"},
    {"FileDescription", 127, "Setup"},
}};

void Put16(Bytes& out, std::uint32_t value) { support::AppendLittle16(out, static_cast<std::uint16_t>(value)); }
void Store16(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  support::StoreLittle16(bytes.data() + at, static_cast<std::uint16_t>(value));
}
void Align4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}
// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
constexpr std::size_t Aligned4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// One node of a version resource: length, value length, type, key, the value and the
// children, each on a four-byte boundary; the length counts everything but trailing padding.
Bytes Node(std::string_view key, std::uint16_t type, std::uint16_t valueLength, const Bytes& value,
           const std::vector<Bytes>& children = {}) {
  Bytes out;
  // Holds the place of the length, which is known only once the children are in; Store16 fills it
  // in at the end.
  Put16(out, 0);
  Put16(out, valueLength);
  Put16(out, type);
  // Widens byte by byte, so keys must be ASCII.
  for (const char c : key) Put16(out, static_cast<std::uint8_t>(c));
  Put16(out, 0);
  Align4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    // Aligns within this node's own bytes. That still holds in the finished resource, because
    // every child starts on a four-byte boundary of its parent.
    Align4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  Store16(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

// A text node whose value has room for `capacity` code units and a zero. As written by the
// build the text is padded with blanks to the field's end, since resource compilers take a value
// to its first zero and insist that the node ends there; FinishVersionResource then turns the
// blanks into zeros, as PatchVersionText leaves a field, so a reader takes the text up to its
// first zero.
Bytes TextNodeOf(std::string_view key, const std::u16string& text, std::size_t capacity) {
  Bytes value;
  for (const char16_t unit : text) Put16(value, unit);
  while (value.size() < capacity * 2) Put16(value, ' ');
  Put16(value, 0);
  // A text node counts its value in UTF-16 units, not bytes: a capacity of 127 is declared as 128
  // and takes 256 bytes.
  return Node(key, TextNode, static_cast<std::uint16_t>(capacity + 1), value);
}

std::string DefaultText(const TextField& field, const std::string& version) {
  return field.defaultText != nullptr ? field.defaultText : version;
}

// UTF-8 to UTF-16; false for a malformed sequence or a control character.
bool Utf16Of(const std::string& utf8, std::u16string& out) {
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    // A continuation byte in lead position, such as 0x80, or a lead such as 0xF8 fits no case and
    // gets 0, which is refused below.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > utf8.size()) return false;
    // The mask keeps the lead's payload bits, 0x0F for length 3. The bytes E2 82 AC thus give 0x2,
    // then 0x82, then 0x20AC.
    std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Indexed by length: the smallest code that needs that many bytes. It refuses overlong forms,
    // such as C0 AF, which would decode to 0x2F.
    constexpr std::array<std::uint32_t, 5> Smallest{0, 0, 0x80, 0x800, 0x10000};
    if (code < Smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    // Tabs and line breaks are refused too, and so is a zero, which would end the field early for
    // a reader.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
    if (code >= 0x10000) {
      // For 0x1F600 the remainder is 0xF600; its upper ten bits give 0xD83D and its lower ten
      // 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return true;
}

// Takes the units as little-endian byte pairs and ignores an odd last byte. A surrogate without
// its partner goes through the three-byte case as a unit of its own.
std::string Utf8Of(std::span<const std::uint8_t> units) {
  std::string out;
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    std::uint32_t code = support::LoadLittle16(units, i);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < units.size()) {
      const std::uint32_t low = support::LoadLittle16(units, i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        // Skips the low half of the pair; the loop's own step skips the high half.
        i += 2;
      }
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Up to four dot-separated numbers of at most 65535; false for anything else.
bool VersionParts(const std::string& text, std::array<std::uint16_t, 4>& parts) {
  parts = {};
  std::size_t count = 0;
  std::uint32_t value = 0;
  bool digits = false;
  // The added dot closes the last number in the same branch as the others, so "1.2" fills two
  // parts and leaves the rest zero. An empty text, a doubled dot or a trailing dot meets a dot
  // without digits and fails, as does a fifth number.
  for (const char c : text + ".") {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Tested after each digit, so value is at most 65535 before the next multiplication and
      // cannot overflow.
      if (value > 0xFFFF) return false;
      digits = true;
    } else if (c == '.' && digits && count < parts.size()) {
      parts[count++] = static_cast<std::uint16_t>(value);
      value = 0;
      digits = false;
    } else {
      return false;
    }
  }
  return count > 0;
}

// A node as found in a resource: where its value and its children lie.
struct NodeView {
  // This and the other offsets count from the start of the whole resource, not from the enclosing
  // node.
  std::size_t at = 0;
  std::size_t end = 0;  // at + its length
  // In bytes for a binary node, in UTF-16 units for a text node.
  std::uint16_t valueLength = 0;
  std::uint16_t type = 0;
  std::string key;
  std::size_t valueAt = 0;
  // May lie past end when there are no children, because it is rounded up; Children then returns
  // an empty list.
  std::size_t childrenAt = 0;
};

// Reads the six header bytes, walks the key to its zero and derives the offsets of value and
// children. Entry: limit is at most bytes.size(), since the loads are checked against limit alone.
std::optional<NodeView> ReadNode(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t limit) {
  if (at + 6 > limit) return std::nullopt;
  NodeView node;
  node.at = at;
  node.end = at + support::LoadLittle16(bytes, at);
  node.valueLength = support::LoadLittle16(bytes, at + 2);
  node.type = support::LoadLittle16(bytes, at + 4);
  // Refusing lengths below six, zero included, also guarantees that Children moves forward with
  // each node it accepts.
  if (node.end > limit || node.end < at + 6) return std::nullopt;
  std::size_t cursor = at + 6;
  for (;; cursor += 2) {
    if (cursor + 2 > node.end) return std::nullopt;
    const std::uint16_t unit = support::LoadLittle16(bytes, cursor);
    if (unit == 0) break;
    // A unit outside ASCII becomes '?', so such a key matches none of the names looked up here.
    node.key += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  node.valueAt = Aligned4(cursor + 2);
  const std::size_t valueBytes = node.type == TextNode ? std::size_t{node.valueLength} * 2 : node.valueLength;
  node.childrenAt = Aligned4(node.valueAt + valueBytes);
  if (node.valueAt + valueBytes > node.end) return std::nullopt;
  return node;
}

// Goes from sibling to sibling by each one's rounded-up end. A node that cannot be read ends the
// list, and those before it are kept.
std::vector<NodeView> Children(std::span<const std::uint8_t> bytes, const NodeView& parent) {
  std::vector<NodeView> children;
  for (std::size_t at = parent.childrenAt; at < parent.end;) {
    const std::optional<NodeView> child = ReadNode(bytes, at, parent.end);
    if (!child) break;
    children.push_back(*child);
    at = Aligned4(child->end);
  }
  return children;
}

// The text nodes of every string table, in order.
std::vector<NodeView> TextNodes(std::span<const std::uint8_t> bytes, const NodeView& root) {
  std::vector<NodeView> texts;
  for (const NodeView& info : Children(bytes, root)) {
    if (info.key != "StringFileInfo") continue;
    for (const NodeView& table : Children(bytes, info)) {
      for (const NodeView& text : Children(bytes, table)) texts.push_back(text);
    }
  }
  return texts;
}

// Accepts the root only with the expected key and signature. The value length is tested first, so
// that the signature load, and the version offsets that ReadVersionInfo and PatchVersionText use
// later, stay inside the node.
std::optional<NodeView> RootOf(std::span<const std::uint8_t> resource) {
  std::optional<NodeView> root = ReadNode(resource, 0, resource.size());
  if (!root || root->key != "VS_VERSION_INFO" || root->valueLength < FixedInfoSize ||
      support::LoadLittle32(resource, root->valueAt) != FixedInfoSignature) {
    return std::nullopt;
  }
  return root;
}

}  // namespace

const char* VersionTextKey(VersionText text) { return TextFields[static_cast<std::size_t>(text)].key; }
std::size_t VersionTextCapacity(VersionText text) { return TextFields[static_cast<std::size_t>(text)].capacity; }

std::vector<std::uint8_t> BuildVersionResource(const std::string& version) {
  std::array<std::uint16_t, 4> parts{};
  (void)VersionParts(version, parts);
  // Thirteen 32-bit values make up the 52 bytes of FixedInfoSize, which the root declares as its
  // value length; the two must change together.
  Bytes fixed;
  support::AppendLittle32(fixed, FixedInfoSignature);
  support::AppendLittle32(fixed, 0x00010000);  // structure version 1.0
  for (int twice = 0; twice < 2; ++twice) {    // file version, then product version
    support::AppendLittle32(fixed, static_cast<std::uint32_t>(parts[0]) << 16 | parts[1]);
    support::AppendLittle32(fixed, static_cast<std::uint32_t>(parts[2]) << 16 | parts[3]);
  }
  support::AppendLittle32(fixed, 0x3F);     // the flags mask
  support::AppendLittle32(fixed, 0);        // flags: a release
  support::AppendLittle32(fixed, 0x40004);  // VOS_NT_WINDOWS32
  support::AppendLittle32(fixed, 1);        // VFT_APP
  support::AppendLittle32(fixed, 0);        // subtype
  support::AppendLittle32(fixed, 0);        // no date: a build is reproducible
  support::AppendLittle32(fixed, 0);

  // Widens char by char, so the texts passed here must be ASCII.
  const auto plain = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
  std::vector<Bytes> texts;
  for (const TextField& field : TextFields) {
    texts.push_back(TextNodeOf(field.key, plain(DefaultText(field, version)), field.capacity));
  }
  // This text and the next two are not in TextFields, so PatchVersionText cannot reach them and
  // FinishVersionResource leaves them alone. Each gets exactly the room its text needs, so there
  // are no blanks to clear.
  texts.push_back(TextNodeOf("FileVersion", plain(version), version.size()));
  texts.push_back(TextNodeOf("InternalName", plain("SETUP"), 5));
  texts.push_back(TextNodeOf("OriginalFilename", plain("SETUP.EXE"), 9));
  // US English in Unicode (1200): the table's key and the one translation.
  const Bytes table = Node("040904B0", TextNode, 0, {}, texts);
  const Bytes strings = Node("StringFileInfo", TextNode, 0, {}, {table});
  Bytes translation;
  Put16(translation, 0x0409);
  Put16(translation, 1200);
  // The node is binary, so its value length of 4 counts bytes: the language and the code page, 16
  // bits each.
  const Bytes variables = Node("VarFileInfo", TextNode, 0, {}, {Node("Translation", BinaryNode, 4, translation)});
  return Node("VS_VERSION_INFO", BinaryNode, static_cast<std::uint16_t>(FixedInfoSize), fixed, {strings, variables});
}

// The declaration follows the opening parenthesis directly, since XML allows nothing before it.
// ReadManifest's table names the same supportedOS ids; one added only here would be reported as
// its bare id.
std::string BuildManifest() {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>
      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>
      <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
</assembly>
)";
}

std::optional<VersionInfo> ReadVersionInfo(std::span<const std::uint8_t> resource) {
  const std::optional<NodeView> root = RootOf(resource);
  if (!root) return std::nullopt;
  VersionInfo info;
  const auto parts = [&](std::size_t at) {
    const std::uint32_t high = support::LoadLittle32(resource, at);
    const std::uint32_t low = support::LoadLittle32(resource, at + 4);
    return std::array<std::uint16_t, 4>{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
                                        static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
  };
  // The file version follows the signature and the structure version, four bytes each; the product
  // version comes eight bytes later.
  info.fileVersion = parts(root->valueAt + 8);
  info.productVersion = parts(root->valueAt + 16);
  for (const NodeView& text : TextNodes(resource, *root)) {
    // Stops at the first zero or at the declared length, so the zeros that fill a patched field
    // are not part of the text.
    std::size_t units = 0;
    while (units < text.valueLength && support::LoadLittle16(resource, text.valueAt + units * 2) != 0) ++units;
    info.texts.emplace_back(text.key, Utf8Of(resource.subspan(text.valueAt, units * 2)));
  }
  return info;
}

// The text is converted and its room checked before the first write, so any result but Ok leaves
// the resource unchanged. Only the first node with the key is patched, even when several string
// tables hold one.
VersionPatch PatchVersionText(std::span<std::uint8_t> resource, VersionText which, const std::string& utf8) {
  std::u16string text;
  if (!Utf16Of(utf8, text)) return VersionPatch::BadText;
  const std::optional<NodeView> root = RootOf(resource);
  if (!root) return VersionPatch::NoField;
  for (const NodeView& node : TextNodes(resource, *root)) {
    // ReadNode checked two bytes per unit for text nodes only; a binary node of the same name may
    // be too short for the fill below, so it is passed over.
    if (node.key != VersionTextKey(which) || node.type != TextNode) continue;
    const std::size_t room = node.valueLength;  // code units, the zero included
    // ProductName, with room for 128, takes 127 units. A character above 0xFFFF uses two of them.
    if (text.size() + 1 > room) return VersionPatch::TooLong;
    // Clears the whole field first, so that neither the build's blanks nor the tail of a longer
    // earlier text remains behind the new one.
    std::fill_n(resource.subspan(node.valueAt).begin(), room * 2, std::uint8_t{0});
    for (std::size_t i = 0; i < text.size(); ++i) Store16(resource, node.valueAt + 2 * i, text[i]);
    std::array<std::uint16_t, 4> parts{};
    // The fixed block holds the product version as numbers, which are kept in step with the text.
    // A text such as "2.0 beta" changes the string alone.
    if (which == VersionText::ProductVersion && VersionParts(utf8, parts)) {
      for (std::size_t half = 0; half < 2; ++half) {
        const std::size_t at = root->valueAt + 16 + 4 * half;
        Store16(resource, at, parts[2 * half + 1]);
        Store16(resource, at + 2, parts[2 * half]);
      }
    }
    return VersionPatch::Ok;
  }
  return VersionPatch::NoField;
}

// Patches each field with its own default, which leaves the text as it was and turns the padding
// into zeros. It stops at the first failure, with the fields before it already rewritten.
bool FinishVersionResource(std::span<std::uint8_t> resource, const std::string& version) {
  for (std::size_t i = 0; i < VersionTextCount; ++i) {
    if (PatchVersionText(resource, static_cast<VersionText>(i), DefaultText(TextFields[i], version)) !=
        VersionPatch::Ok) {
      return false;
    }
  }
  return true;
}

// Searches the text instead of parsing XML, so it finds only elements without a namespace prefix
// and attributes in double quotes with no blanks around the equals sign. The first
// requestedExecutionLevel counts.
ManifestFacts ReadManifest(std::string_view manifest) {
  struct KnownOs {
    const char* id;
    const char* name;
  };
  constexpr std::array<KnownOs, 5> Known{{
      {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "Windows Vista"},
      {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "Windows 7"},
      {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "Windows 8"},
      {"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "Windows 8.1"},
      {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "Windows 10 and 11"},
  }};
  // The value of the attribute `name` that follows `from`.
  const auto attribute = [manifest](std::size_t from, std::string_view name) -> std::string {
    const std::size_t at = manifest.find(std::string(name) + "=\"", from);
    if (at == std::string_view::npos) return {};
    // The 2 skips the equals sign and the opening quote.
    const std::size_t start = at + name.size() + 2;
    const std::size_t end = manifest.find('"', start);
    return end == std::string_view::npos ? std::string() : std::string(manifest.substr(start, end - start));
  };
  ManifestFacts facts;
  if (const std::size_t level = manifest.find("<requestedExecutionLevel"); level != std::string_view::npos) {
    facts.executionLevel = attribute(level, "level");
  }
  for (std::size_t at = manifest.find("<supportedOS"); at != std::string_view::npos;
       at = manifest.find("<supportedOS", at + 1)) {
    const std::string id = attribute(at, "Id");
    const auto known = std::find_if(Known.begin(), Known.end(), [&id](const KnownOs& os) { return id == os.id; });
    // An id missing from the table is reported as it stands, so an unfamiliar system still shows
    // up. The comparison is exact, letter case included.
    facts.supportedOs.emplace_back(known != Known.end() ? known->name : id);
  }
  return facts;
}

}  // namespace pack
