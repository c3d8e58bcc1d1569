// arcv/terminal/json_writer: the JSON writer.
#include "arcv/terminal/json_writer.h"

#include "arcv/terminal/console.h"

namespace arcv {
namespace {

// Passes the text on once it is long enough: the document's to stdout, a held run's to its
// held text.
void PassOn(JsonWriter& writer) {
  if (writer.text.size() < HeldPieceSize) return;
  if (writer.toStdout) WriteStdout(writer.text);
  else if (writer.holding) Hold(writer.held, writer.text);
  else return;
  writer.text.clear();
}

// Length of the valid UTF-8 sequence at `at`, or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead < 0xE0) length = 2;
  else if (lead >= 0xE0 && lead < 0xF0) length = 3;
  else if (lead >= 0xF0 && lead < 0xF5) length = 4;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Places the comma that separates this value from the previous one at the same level.
void BeforeValue(JsonWriter& writer) {
  if (writer.afterKey) {
    writer.afterKey = false;
    return;
  }
  if (writer.needsComma.empty()) return;
  if (writer.needsComma.back()) writer.text += ',';
  writer.needsComma.back() = true;
}

}  // namespace

std::string JsonQuote(std::string_view utf8) {
  constexpr std::string_view Hex = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // Host paths need not be UTF-8; the document must be, so a stray byte becomes U+FFFD.
      std::size_t length = Utf8SequenceLength(utf8, i);
      if (length == 0) {
        out += "\\ufffd";
      } else {
        out.append(utf8.substr(i, length));
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += Hex[byte >> 4];
          out += Hex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

void JsonBeginObject(JsonWriter& writer) {
  BeforeValue(writer);
  writer.text += '{';
  writer.needsComma.push_back(false);
}

void JsonEndObject(JsonWriter& writer) {
  writer.needsComma.pop_back();
  writer.text += '}';
  PassOn(writer);
}

void JsonBeginArray(JsonWriter& writer) {
  BeforeValue(writer);
  writer.text += '[';
  writer.needsComma.push_back(false);
}

void JsonEndArray(JsonWriter& writer) {
  writer.needsComma.pop_back();
  writer.text += ']';
}

void JsonKey(JsonWriter& writer, std::string_view key) {
  BeforeValue(writer);
  writer.text += JsonQuote(key);
  writer.text += ':';
  writer.afterKey = true;
}

void JsonString(JsonWriter& writer, std::string_view utf8) {
  BeforeValue(writer);
  writer.text += JsonQuote(utf8);
}

void JsonNumber(JsonWriter& writer, std::int64_t value) {
  BeforeValue(writer);
  writer.text += std::to_string(value);
}

void JsonBool(JsonWriter& writer, bool value) {
  BeforeValue(writer);
  writer.text += value ? "true" : "false";
}

void JsonNull(JsonWriter& writer) {
  BeforeValue(writer);
  writer.text += "null";
}

void JsonBeginHeld(JsonWriter& writer) {
  writer.holding = true;
  writer.needsComma.assign(1, false);
}

void JsonSplice(JsonWriter& into, JsonWriter& held) {
  if (!HoldsText(held.held) && held.text.empty()) return;
  BeforeValue(into);
  ReleaseHeld(
      held.held,
      [](void* data, std::string_view piece) {
        auto& writer = *static_cast<JsonWriter*>(data);
        writer.text += piece;
        PassOn(writer);
      },
      &into);
  into.text += held.text;
  PassOn(into);
  held.text.clear();
  held.needsComma.assign(1, false);
}

}  // namespace arcv
