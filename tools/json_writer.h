// A small JSON writer for the machine-readable summaries (--json): values
// appended in order, commas and escapes taken care of.
#ifndef DELTAUP_TOOLS_JSON_WRITER_H_
#define DELTAUP_TOOLS_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace deltaup {

// A JSON string literal of text. Valid UTF-8 is kept; control characters
// and the bytes of invalid UTF-8 become \u00XX (a byte read as Latin-1), so
// the result is always valid JSON whatever bytes a file name holds.
std::string JsonString(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& BeginObject(std::string_view key = {});
  JsonWriter& EndObject();
  JsonWriter& BeginArray(std::string_view key = {});
  JsonWriter& EndArray();
  // Members: the key names them inside an object and is ignored inside an
  // array.
  JsonWriter& String(std::string_view key, std::string_view value);
  JsonWriter& Number(std::string_view key, uint64_t value);
  JsonWriter& Bool(std::string_view key, bool value);
  JsonWriter& Strings(std::string_view key, const std::vector<std::string>& values);

  // The document, followed by a newline.
  std::string Text() const { return text_ + "\n"; }

 private:
  void Separate(std::string_view key);
  JsonWriter& Open(std::string_view key, char bracket, bool object);
  JsonWriter& Close(char bracket);

  std::string text_;
  std::vector<bool> first_;   // per open container: no member yet
  std::vector<bool> object_;  // per open container: an object, not an array
};

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_JSON_WRITER_H_
