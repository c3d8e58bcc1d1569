// arcv/terminal/json_writer: a small streaming JSON writer for arcv's one document on stdout. The writer
// owns the text being built and the commas between values; strings are given as UTF-8 and
// escaped so that the document stays valid whatever bytes a name held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arcv {

struct JsonWriter {
  std::string text;
  std::vector<bool> needsComma;  // one entry per open object or array
  bool afterKey = false;         // a key was written; its value comes next
};

void JsonBeginObject(JsonWriter& writer);
void JsonEndObject(JsonWriter& writer);
void JsonBeginArray(JsonWriter& writer);
void JsonEndArray(JsonWriter& writer);
void JsonKey(JsonWriter& writer, std::string_view key);
void JsonString(JsonWriter& writer, std::string_view utf8);
void JsonNumber(JsonWriter& writer, std::int64_t value);
void JsonBool(JsonWriter& writer, bool value);
void JsonNull(JsonWriter& writer);

// The string as a JSON string literal, quotes included (control characters as \u00XX).
std::string JsonQuote(std::string_view utf8);

}  // namespace arcv
