/*
 * Runs WriteFileAtomically in fresh folders through a success, a failing writer and a folder that
 * does not exist. Comparing everything below the folder, not just the target, also catches a
 * temporary file left behind.
 */
#include "tools/atomic_output.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/temp_folder.h"
#include "tools/tools_testutil.h"

namespace deltaup {
namespace {

TEST(AtomicOutputTest, ReplacesTheFileWholeWithTheModeGiven) {
  TempFolder dir;
  dir.Write("out", "earlier");
  // Differs from the mode asked for below, so 0755 at the end can't be the earlier file's mode
  // carried over.
  dir.SetMode("out", 0600);
  std::string error = WriteFileAtomically(dir.PathOf("out"), 0755, [](std::ostream& out) {
    out << "complete";
    return std::string();
  });
  EXPECT_EQ(error, "");
  EXPECT_EQ(FilesBelow(dir.path()), (std::map<std::string, std::string>{{"out", "complete"}}));
  EXPECT_EQ(dir.Mode("out"), 0755);
}

TEST(AtomicOutputTest, AFailedWriteLeavesTheEarlierFileAndNoTemporary) {
  TempFolder dir;
  dir.Write("out", "earlier");
  std::string error = WriteFileAtomically(dir.PathOf("out"), 0755, [](std::ostream& out) {
    // Output is already in the stream when the writer reports its failure, so a partly written
    // temporary has to be discarded.
    out << "half";
    return std::string("stream broke");
  });
  EXPECT_EQ(error, "stream broke");
  EXPECT_EQ(FilesBelow(dir.path()), (std::map<std::string, std::string>{{"out", "earlier"}}));
}

TEST(AtomicOutputTest, AMissingFolderIsReported) {
  TempFolder dir;
  // Reserving the temporary name fails first, so the writer is not called.
  std::string error = WriteFileAtomically(dir.PathOf("none/out"), 0755, [](std::ostream&) {
    return std::string();
  });
  EXPECT_NE(error.find("cannot create a temporary file beside"), std::string::npos) << error;
}

}  // namespace
}  // namespace deltaup
