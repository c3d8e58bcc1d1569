// arcv/terminal/json_writer: a small streaming JSON writer for arcv's one document on stdout. The writer
// owns the text being built and the commas between values; strings are given as UTF-8 and
// escaped so that the document stays valid whatever bytes a name held. So that a document of a
// million members needs no more memory than one of a thousand, the text does not pile up: the
// document's writer passes it on to stdout as it grows, and a held run of values (an archive's
// members, which come after the archive's status in its object but are known before it) is
// held text (arcv/terminal/held_text) until it is spliced into the document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arcv/terminal/held_text.h"

namespace arcv {

struct JsonWriter {
  std::string text;              // written and not passed on yet
  std::vector<bool> needsComma;  // one entry per open object or array
  bool afterKey = false;         // a key was written; its value comes next
  bool toStdout = false;         // the document: its text goes to stdout as it grows
  bool holding = false;          // a held run of values (JsonBeginHeld)
  HeldText held;                 // the held run's text before `text`
};

// Makes `writer` a held run: the values written into it are separated by commas as the
// elements of an array are, to be spliced into another writer's open array.
void JsonBeginHeld(JsonWriter& writer);
// Appends the held run's values to `into`'s open array (with the commas) and empties the run.
void JsonSplice(JsonWriter& into, JsonWriter& held);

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
