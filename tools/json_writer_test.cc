/*
 * Compares the writer's output with exact JSON texts: first the escaping of single strings, then
 * commas and keys across nested containers.
 */
#include "tools/json_writer.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(JsonWriterTest, StringsAreValidJsonWhateverTheBytes) {
  // text is a std::string so that the NUL case can state its length of 5; a bare literal would be
  // cut at the NUL.
  const struct {
    std::string text;
    const char* json;
  } cases[] = {
      {"Game.exe", "\"Game.exe\""},
      {"Data\\Maps", "\"Data\\\\Maps\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"tab\tnew\nline\x7f", "\"tab\\u0009new\\u000aline\\u007f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\""},  // UTF-8 kept
      {"bad\xe9.txt", "\"bad\\u00e9.txt\""},                       // Latin-1 byte escaped
      {"\xc3\xa9\xff\xc3\xa9", "\"\xc3\xa9\\u00ff\xc3\xa9\""},
      {"cut\xe6\x97", "\"cut\\u00e6\\u0097\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(JsonWriterTest, MembersAndElementsAreSeparatedOnce) {
  JsonWriter json;
  // The number is the largest a uint64_t holds and must come out with all its digits.
  json.BeginObject()
      .String("a", "x")
      .Number("n", 18446744073709551615ull)
      .Strings("empty", {})
      .BeginArray("list");
  json.BeginObject().Bool("ok", true).EndObject().BeginObject().EndObject().String({}, "s");
  // \"inner\" follows a closed array, so this also checks that the comma survives a Close.
  json.EndArray().BeginObject("inner").Bool("no", false).EndObject().EndObject();
  EXPECT_EQ(json.Text(),
            "{\"a\":\"x\",\"n\":18446744073709551615,\"empty\":[],\"list\":[{\"ok\":true},{},"
            "\"s\"],\"inner\":{\"no\":false}}\n");
}

}  // namespace
}  // namespace deltaup
