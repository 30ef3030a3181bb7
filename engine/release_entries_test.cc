/*
 * Checks that entries survive encoding and decoding, and that cut or unacceptable ones are
 * refused. The encoders accept bad paths, modes and targets without complaint, which lets the
 * tests build the entries that the decoders must turn down. LinkTargetStaysInTree is also tried
 * directly.
 */
#include "engine/release_entries.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(ReleaseEntriesTest, EachKindReadsBackWhatWasWritten) {
  const std::vector<uint8_t> delta = {1, 2, 3};
  // The path has 10 characters and so takes 12 bytes with its zeros; the delta starts at byte 28,
  // after the 16 of the header.
  const std::vector<uint8_t> new_file = EncodeNewFileEntry("lib\\a.d.ts", 77, 0755, delta);
  NewFileEntry file;
  std::string problem;
  ASSERT_TRUE(DecodeNewFileEntry(new_file.data(), new_file.size(), &file, &problem)) << problem;
  EXPECT_EQ(file.path, "lib\\a.d.ts");
  EXPECT_EQ(file.size, 77u);
  EXPECT_EQ(file.mode, 0755u);
  // file.delta points into new_file, which therefore has to outlive this comparison.
  EXPECT_EQ(std::vector<uint8_t>(file.delta, file.delta + file.delta_length), delta);

  const LinkEntry link{"usr\\lib\\libz.so", "libz.so.1.2", "libz.so.1.3", 0};
  const std::vector<uint8_t> link_bytes = EncodeLinkEntry(link);
  LinkEntry read_link;
  ASSERT_TRUE(DecodeLinkEntry(link_bytes.data(), link_bytes.size(), &read_link, &problem));
  EXPECT_EQ(read_link.old_target, "libz.so.1.2");
  EXPECT_EQ(read_link.new_target, "libz.so.1.3");

  const ModeEntry mode{"bin\\tool", 5, 0x1234, 0644, 0755};
  const std::vector<uint8_t> mode_bytes = EncodeModeEntry(mode);
  ModeEntry read_mode;
  ASSERT_TRUE(DecodeModeEntry(mode_bytes.data(), mode_bytes.size(), &read_mode, &problem));
  EXPECT_EQ(read_mode.new_mode, 0755u);
  EXPECT_EQ(read_mode.crc, 0x1234u);

  // Starts as the other value, so that the check below shows the decoder really set it.
  UpdateMode update = UpdateMode::kPerFile;
  const std::vector<uint8_t> all = EncodeUpdateMode(UpdateMode::kAllOrNothing);
  ASSERT_TRUE(DecodeUpdateMode(all.data(), all.size(), &update));
  EXPECT_EQ(update, UpdateMode::kAllOrNothing);
}

// Every cut of an entry is refused, never read past its end.
TEST(ReleaseEntriesTest, EveryCutIsRefused) {
  const std::vector<uint8_t> bytes =
      EncodeLinkEntry(LinkEntry{"a\\b", "", "../c", 0});
  // The entry has 32 bytes: 16 of header, then 4, 4 and 8 for the texts. The cuts run from 0 to
  // 28, and the last of them takes away the four zeros that end "../c".
  for (size_t cut = 0; cut < bytes.size() - 3; ++cut) {
    // A copy of just the cut's size, so that a read past its end would leave the vector's elements
    // instead of finding the rest of the entry.
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    LinkEntry link;
    std::string problem;
    EXPECT_FALSE(DecodeLinkEntry(part.data(), part.size(), &link, &problem)) << cut;
  }
}

TEST(ReleaseEntriesTest, HostileEntriesAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool (*decode)(const std::vector<uint8_t>&);
  };
  // These lambdas capture nothing, which is what lets them convert to the plain function pointer
  // in Case.
  const auto link = [](const std::vector<uint8_t>& b) {
    LinkEntry e;
    std::string p;
    return DecodeLinkEntry(b.data(), b.size(), &e, &p);
  };
  const auto file = [](const std::vector<uint8_t>& b) {
    NewFileEntry e;
    std::string p;
    return DecodeNewFileEntry(b.data(), b.size(), &e, &p);
  };
  const auto removal = [](const std::vector<uint8_t>& b) {
    RemovedFileEntry e;
    std::string p;
    return DecodeRemovedFileEntry(b.data(), b.size(), &e, &p);
  };
  // Only the refusal is checked, not its reason, so each case should have a single thing wrong
  // with it.
  const Case cases[] = {
      {"new file climbing out", EncodeNewFileEntry("..\\evil", 1, 0644, {}), file},
      {"new file at an absolute path", EncodeNewFileEntry("\\etc\\x", 1, 0644, {}), file},
      {"new file set-user", EncodeNewFileEntry("a", 1, 04755, {}), file},
      {"link to an absolute path", EncodeLinkEntry({"a", "", "/etc/passwd", 0}), link},
      {"link climbing out", EncodeLinkEntry({"a\\b", "", "../../x", 0}), link},
      {"link at a path climbing out", EncodeLinkEntry({"..\\a", "", "b", 0}), link},
      {"link with no target", EncodeLinkEntry({"a", "", "", 0}), link},
      {"removal of the root", EncodeRemovedFileEntry({"", 0, 0}), removal},
      {"removal climbing out", EncodeRemovedFileEntry({"a\\..\\..\\b", 0, 0}), removal},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.decode(c.bytes)) << c.name;
  // The publisher may let a link leave the product.
  EXPECT_TRUE(link(EncodeLinkEntry({"a", "", "/usr/share/x", LinkEntry::kMayLeaveTree})));
}

// The depth starts at the number of "\" in the path: "a\b\c" starts at 2, so "../../d/e" touches 0
// and stays inside, while "a" starts at 0 and can't climb at all.
TEST(ReleaseEntriesTest, LinkTargetsStayInTheTreeOrNot) {
  struct {
    const char* path;
    const char* target;
    bool inside;
  } const cases[] = {
      {"a", "b", true},          {"a\\b", "../c", true},  {"a\\b", "../../c", false},
      {"a", "./x/../y", true},   {"a", "/x", false},      {"a\\b\\c", "../../d/e", true},
      {"a", "x/../../y", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinkTargetStaysInTree(c.path, c.target), c.inside) << c.path << " " << c.target;
  }
}

}  // namespace
}  // namespace deltaup
