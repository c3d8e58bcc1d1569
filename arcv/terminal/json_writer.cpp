// arcv/terminal/json_writer: the JSON writer.
#include "arcv/terminal/json_writer.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <utility>

#include "arcv/terminal/console.h"

namespace arcv {
namespace {

// Text is passed on in pieces of about this size: few writes, and little held in memory.
constexpr std::size_t PassOnSize = 256u << 10;

bool WriteAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = ::write(descriptor, bytes, count);
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// Passes the text on once it is long enough: the document's to stdout, a held run's to its
// temporary file (made when first needed; without one the run stays in memory).
void PassOn(JsonWriter& writer) {
  if (writer.text.size() < PassOnSize) return;
  if (writer.toStdout) {
    WriteStdout(writer.text);
    writer.text.clear();
    return;
  }
  if (!writer.holding || writer.spillFailed) return;
  if (writer.spill < 0) {
    std::FILE* file = std::tmpfile();
    if (file != nullptr) {
      writer.spill = ::dup(::fileno(file));
      std::fclose(file);
    }
  }
  // After a failed write the text stays here; what part of it reached the file lies past the
  // `spilled` bytes that are read back.
  if (writer.spill < 0 || !WriteAll(writer.spill, writer.text.data(), writer.text.size())) {
    writer.spillFailed = true;
    return;
  }
  writer.spilled += writer.text.size();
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

JsonWriter::JsonWriter(JsonWriter&& other) noexcept
    : text(std::move(other.text)),
      needsComma(std::move(other.needsComma)),
      afterKey(other.afterKey),
      toStdout(other.toStdout),
      holding(other.holding),
      spill(std::exchange(other.spill, -1)),
      spillFailed(other.spillFailed),
      spilled(std::exchange(other.spilled, 0)) {}

JsonWriter& JsonWriter::operator=(JsonWriter&& other) noexcept {
  if (this == &other) return *this;
  if (spill >= 0) ::close(spill);
  text = std::move(other.text);
  needsComma = std::move(other.needsComma);
  afterKey = other.afterKey;
  toStdout = other.toStdout;
  holding = other.holding;
  spill = std::exchange(other.spill, -1);
  spillFailed = other.spillFailed;
  spilled = std::exchange(other.spilled, 0);
  return *this;
}

JsonWriter::~JsonWriter() {
  if (spill >= 0) ::close(spill);
}

void JsonBeginHeld(JsonWriter& writer) {
  writer.holding = true;
  writer.needsComma.assign(1, false);
}

void JsonSplice(JsonWriter& into, JsonWriter& held) {
  if (held.spilled == 0 && held.text.empty()) return;
  BeforeValue(into);
  std::string piece;
  for (std::uint64_t at = 0; at < held.spilled;) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(PassOnSize, held.spilled - at)));
    ssize_t got = ::pread(held.spill, piece.data(), piece.size(), static_cast<off_t>(at));
    if (got <= 0) break;  // a temporary file that cannot be read back: what it held is lost
    into.text.append(piece, 0, static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
    PassOn(into);
  }
  into.text += held.text;
  PassOn(into);
  if (held.spill >= 0) ::close(held.spill);
  held.spill = -1;
  held.spilled = 0;
  held.spillFailed = false;
  held.text.clear();
  held.needsComma.assign(1, false);
}

}  // namespace arcv
