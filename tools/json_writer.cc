/*
 * Builds JSON by appending to one string. Separate runs before each value or opening bracket and
 * writes the comma and key that the place calls for, judging by two stacks that Open pushes and
 * Close pops together. Strings and keys go through JsonString, which escapes them piece by piece.
 * Callers must pair each Begin with its End, innermost first.
 */
#include "tools/json_writer.h"

#include <glib.h>

#include <cstdio>

namespace deltaup {

namespace {

std::string EscapedByte(unsigned char byte) {
  char escaped[8];
  snprintf(escaped, sizeof escaped, "\\u%04x", byte);
  return escaped;
}

// One character (or one byte of invalid UTF-8) at text[*at], advancing *at.
std::string EscapedCharacter(std::string_view text, size_t* at) {
  const unsigned char byte = static_cast<unsigned char>(text[*at]);
  if (byte == '"' || byte == '\\') {
    ++*at;
    return std::string("\\") + static_cast<char>(byte);
  }
  if (byte < 0x20 || byte == 0x7f) {
    ++*at;
    return EscapedByte(byte);
  }
  if (byte < 0x80) {
    ++*at;
    return std::string(1, static_cast<char>(byte));
  }
  const gchar* start = text.data() + *at;
  const gchar* end = nullptr;
  const gssize rest = static_cast<gssize>(text.size() - *at);
  // The result is ignored because end is what matters: it is set to the first invalid byte, or to
  // the end of the text. For c3 a9 ff it lies two bytes on.
  g_utf8_validate(start, rest, &end);
  const size_t valid = static_cast<size_t>(end - start);
  if (valid > 0) {
    // The valid run, up to the next character that needs escaping.
    size_t run = 0;
    while (run < valid && static_cast<unsigned char>(start[run]) >= 0x80) ++run;
    if (run > 0) {
      *at += run;
      return std::string(start, run);
    }
  }
  ++*at;
  return EscapedByte(byte);
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  // Each call moves at forward by at least one byte, which ends the loop.
  for (size_t at = 0; at < text.size();) quoted += EscapedCharacter(text, &at);
  return quoted + "\"";
}

void JsonWriter::Separate(std::string_view key) {
  // Outside any container there is neither a comma nor a key to write.
  if (first_.empty()) return;
  if (!first_.back()) text_ += ",";
  first_.back() = false;
  if (object_.back()) text_ += JsonString(key) + ":";
}

JsonWriter& JsonWriter::Open(std::string_view key, char bracket, bool object) {
  // Has to come before the pushes: the comma and key belong to the enclosing container, not to the
  // one being opened.
  Separate(key);
  text_ += bracket;
  first_.push_back(true);
  object_.push_back(object);
  return *this;
}

// The enclosing container was marked as non-empty when this one opened, so a following sibling
// gets its comma.
JsonWriter& JsonWriter::Close(char bracket) {
  text_ += bracket;
  first_.pop_back();
  object_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginObject(std::string_view key) { return Open(key, '{', true); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::BeginArray(std::string_view key) { return Open(key, '[', false); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::String(std::string_view key, std::string_view value) {
  Separate(key);
  text_ += JsonString(value);
  return *this;
}

JsonWriter& JsonWriter::Number(std::string_view key, uint64_t value) {
  Separate(key);
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(std::string_view key, bool value) {
  Separate(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Strings(std::string_view key, const std::vector<std::string>& values) {
  BeginArray(key);
  // The elements stand in an array, where Separate ignores the key.
  for (const std::string& value : values) String({}, value);
  return EndArray();
}

}  // namespace deltaup
