// The MD5 of the portable backend (compiled against OpenSSL's and against our
// own, one test binary each) on RFC 1321's test suite and on lengths around
// the 64-byte block.
#include "delta/portable/md5_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace deltaup {
namespace {

std::string HexOf(const std::string& text) {
  return Md5Hex(Md5Of(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(Md5DigestTest, Rfc1321TestSuite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexOf(c.first), c.second) << '"' << c.first << '"';
}

// Fed whole or a byte at a time, across the padding's boundaries (55, 56, 64).
TEST(Md5DigestTest, PiecesGiveTheDigestOfTheWhole) {
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    std::string bytes;
    for (size_t i = 0; i < length; i++) bytes += char(i * 7 + 3);
    Md5Digest pieces;
    for (char c : bytes) pieces.Update(reinterpret_cast<const uint8_t*>(&c), 1);
    EXPECT_EQ(Md5Hex(pieces.Final()), HexOf(bytes)) << length;
  }
}

TEST(Md5DigestTest, FinalStartsAgain) {
  Md5Digest digest;
  digest.Update(reinterpret_cast<const uint8_t*>("abc"), 3);
  digest.Final();
  EXPECT_EQ(Md5Hex(digest.Final()), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace deltaup
