/*
 * Runs a table of name lists through the matcher, checking status code and chosen name together.
 */
#include "platform/name_match.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

// For a failing case, match is the empty string the test starts with, so the row also proves that
// a failure writes nothing.
struct MatchCase {
  std::vector<std::string> names;
  std::string wanted;
  Status::Code code;
  std::string match;
};

TEST(MatchNameIgnoringCaseTest, ExactWinsThenUniqueCaselessMatch) {
  const MatchCase cases[] = {
      {{"a.bin", "A.BIN"}, "A.BIN", Status::kOk, "A.BIN"},
      {{"Data", "other"}, "DATA", Status::kOk, "Data"},
      {{"data", "DATA"}, "Data", Status::kAmbiguous, ""},
      {{"data", "DATA", "Data"}, "Data", Status::kOk, "Data"},
      {{"data1"}, "data", Status::kNotFound, ""},
      {{}, "x", Status::kNotFound, ""},
      // Only ASCII letters fold: bytes above 0x7F must match as they are.
      {{"\xC3\xA9"}, "\xC3\x89", Status::kNotFound, ""},
  };
  // c.wanted labels a failure, though two rows share "Data"; the values printed tell them apart.
  for (const MatchCase& c : cases) {
    std::string match;
    Status status = MatchNameIgnoringCase(c.names, c.wanted, &match);
    EXPECT_EQ(c.code, status.code()) << c.wanted;
    EXPECT_EQ(c.match, match) << c.wanted;
  }
}

}  // namespace
}  // namespace deltaup
