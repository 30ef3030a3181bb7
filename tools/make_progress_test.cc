/*
 * Drives MakeProgress through a string stream and compares the text it leaves. The same two
 * records go through both output modes: plain lines when the terminal flag is false, a redrawn bar
 * when it is true. A third case checks how a long path is shortened.
 */
#include "tools/make_progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace deltaup {
namespace {

void MakeTwo(MakeProgress* progress) {
  progress->Starting(1, "Data\\a.bin");
  progress->Finished(1, "Data\\a.bin", "DATA_A_BIN_0000", 10, 12, 99);
  progress->Starting(2, "b");
  progress->Finished(2, "b", "B_0000", 0, 1, 50);
  progress->End();
}

TEST(MakeProgressTest, WritesOneLinePerRecordOnAPipe) {
  std::ostringstream out;
  MakeProgress progress(out, false, 2);
  MakeTwo(&progress);
  EXPECT_EQ(out.str(),
            "[1/2] Data\\a.bin (DATA_A_BIN_0000): 10 -> 12 bytes, delta 99 bytes\n"
            "[2/2] b (B_0000): 0 -> 1 bytes, delta 50 bytes\n");
}

TEST(MakeProgressTest, RedrawsOneBarOnATerminalAndClearsIt) {
  std::ostringstream out;
  MakeProgress progress(out, true, 2);
  MakeTwo(&progress);
  std::string text = out.str();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The bar counts finished records: it is empty while the first of two is being made and half
  // full once that one is done.
  EXPECT_NE(text.find("\r[..............................] [1/2] Data\\a.bin\033[K"),
            std::string::npos) << text;
  EXPECT_NE(text.find("\r[###############...............] [2/2] b\033[K"), std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K");
}

TEST(MakeProgressTest, ShowsTheEndOfALongPath) {
  std::ostringstream out;
  MakeProgress progress(out, true, 1);
  // The 73-character path comes out as 40: three dots, 24 of the x's, then the 13 characters of
  // separator and name.
  progress.Starting(1, std::string(60, 'x') + "\\the-name.bin");
  EXPECT_NE(out.str().find("...xxxxxxxxxxxxxxxxxxxxxxxx\\the-name.bin\033[K"), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace deltaup
