/*
 * Runs ReadFull over an in-memory file that gives short reads, to show that it goes on until the
 * request is met or the file ends.
 */
#include "tools/file_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace deltaup {
namespace {

// Hands out at most three bytes per read, as a pipe or a signal may.
class TrickleFile : public SequentialFile {
 public:
  explicit TrickleFile(std::string bytes) : bytes_(std::move(bytes)) {}
  Status Read(uint8_t* buffer, size_t n, size_t* got) override {
    *got = std::min({n, size_t{3}, bytes_.size() - at_});
    memcpy(buffer, bytes_.data() + at_, *got);
    at_ += *got;
    return Status();
  }
  Status Size(uint64_t* size) override {
    *size = bytes_.size();
    return Status();
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

TEST(FileReadingTest, ReadFullGathersShortReadsUntilTheEnd) {
  TrickleFile file("abcdefghij");
  uint8_t buffer[16];
  size_t got = 0;
  // The eight bytes take three reads, of 3, 3 and 2.
  ASSERT_TRUE(ReadFull(file, buffer, 8, &got).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "abcdefgh");
  // Reading resumes at offset 8: two bytes arrive, then a read of zero ends the loop.
  ASSERT_TRUE(ReadFull(file, buffer, 8, &got).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "ij");
  // At the end a further call still succeeds, with nothing read.
  ASSERT_TRUE(ReadFull(file, buffer, 8, &got).ok());
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace deltaup
