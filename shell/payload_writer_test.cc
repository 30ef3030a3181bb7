/*
 * Checks that BuildPayload and WriteExecutableWithPayload agree, on refused resources as on
 * accepted ones. Refusals must carry the same error text from both and leave no output. An
 * accepted set must stream as the executable followed by exactly the bytes BuildPayload returns,
 * and ResourceStore must parse the result.
 */
#include "shell/payload_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/resource_store.h"

namespace deltaup {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(PayloadWriterTest, RefusesWhatTheStoreCannotHoldAndWritesNothing) {
  struct Case {
    std::vector<PayloadResource> resources;
    const char* reason;
  };
  // The lengths passed to std::string keep the embedded zero bytes, which a plain literal
  // conversion would stop at. The duplicate PATCH/A entries have PATCH/B between them, so
  // comparing neighbours in the given order would miss them.
  const std::vector<Case> cases = {
      {{{"", "A", {}}}, "is empty"},
      {{{"PATCH", "", {}}}, "is empty"},
      {{{std::string("PA\0CH", 5), "A", {}}}, "holds a zero byte"},
      {{{"PATCH", std::string("A\0", 2), {}}}, "holds a zero byte"},
      {{{"PATCH", "A", Bytes("1")}, {"PATCH", "B", {}}, {"PATCH", "A", Bytes("2")}},
       "duplicate resource PATCH/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // The size 3 matches the "exe" written below, so both calls describe the same input and their
    // errors can be compared.
    const PayloadBytes payload = BuildPayload(3, c.resources);
    EXPECT_NE(payload.error.find(c.reason), std::string::npos) << payload.error;
    EXPECT_TRUE(payload.bytes.empty());

    const std::vector<uint8_t> executable = Bytes("exe");
    std::ostringstream out;
    const std::string error = WriteExecutableWithPayload(
        out, ByteSpan{executable.data(), executable.size()}, c.resources);
    EXPECT_EQ(error, payload.error);
    EXPECT_TRUE(out.str().empty());
  }
}

TEST(PayloadWriterTest, StreamGetsTheExecutableThenItsPayload) {
  // The literal is split because E is a hex digit and would be read into the \x7f escape. At 21
  // bytes the stub is off a 16-byte boundary, so the total size check below depends on the
  // payload's length.
  const std::vector<uint8_t> executable = Bytes("\x7f" "ELF stub of 21 bytes");
  const std::vector<PayloadResource> resources = {
      {"PATCH", "B_0000", Bytes("second")},
      {"PATCH", "A_0000", Bytes("first")},
  };
  std::ostringstream out;
  EXPECT_EQ(WriteExecutableWithPayload(
                out, ByteSpan{executable.data(), executable.size()}, resources),
            "");

  const PayloadBytes payload = BuildPayload(executable.size(), resources);
  ASSERT_EQ(payload.error, "");
  std::string expected(executable.begin(), executable.end());
  expected.append(payload.bytes.begin(), payload.bytes.end());
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(out.str().size() % 16, 0u);

  // out.str() returns a temporary, so the string is kept here while the span points into it.
  const std::string image = out.str();
  const ResourceStore store = ResourceStore::Parse(
      ByteSpan{reinterpret_cast<const uint8_t*>(image.data()), image.size()});
  EXPECT_TRUE(store.ok()) << store.error();
}

TEST(PayloadWriterTest, FailedStreamIsReported) {
  // A stream built on a null buffer starts with badbit set, so writes to it fail.
  std::ostream broken(nullptr);
  EXPECT_EQ(WriteExecutableWithPayload(broken, ByteSpan{},
                                       {{"PATCH", "A", Bytes("x")}}),
            "writing the executable failed");
}

}  // namespace
}  // namespace deltaup
