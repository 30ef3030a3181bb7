#include "platform/mapped_file_linux.h"

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folder_linux.h"
#include "platform/temp_folder.h"

namespace deltaup {
namespace {

class MappedFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<OpenFile> Open(const std::string& name) {
    std::unique_ptr<Folder> folder;
    EXPECT_TRUE(OpenLinuxFolder(dir_.path(), &folder).ok());
    std::unique_ptr<OpenFile> file;
    EXPECT_TRUE(folder->OpenForReading(name, &file).ok());
    return file;
  }

  TempFolder dir_;
};

// The bytes copy out as the file holds them; once another program cuts the
// file short, a copy of what it lost fails, and every time, while the
// bytes it kept still copy.
TEST_F(MappedFileTest, ACopyOfBytesTheFileLostFailsInsteadOfEndingTheProcess) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::string bytes(4 * page + 100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  dir_.Write("old", bytes);
  std::unique_ptr<OpenFile> file = Open("old");
  std::unique_ptr<MappedBytes> mapped;
  ASSERT_TRUE(file->MapReadOnly(bytes.size(), &mapped).ok());
  ASSERT_EQ(mapped->size(), bytes.size());
  std::vector<uint8_t> out(bytes.size());
  ASSERT_TRUE(mapped->CopyOut(out.data(), mapped->data(), bytes.size()));
  EXPECT_EQ(std::string(out.begin(), out.end()), bytes);

  ASSERT_EQ(0, truncate(dir_.PathOf("old").c_str(), static_cast<off_t>(page)));
  for (int again = 0; again < 2; ++again) {
    EXPECT_FALSE(mapped->CopyOut(out.data(), mapped->data() + 2 * page, page)) << again;
    EXPECT_FALSE(mapped->CopyOut(out.data(), mapped->data(), bytes.size())) << again;
    EXPECT_TRUE(mapped->CopyOut(out.data(), mapped->data() + 10, 100)) << again;
    EXPECT_EQ(std::string(out.begin(), out.begin() + 100), bytes.substr(10, 100));
  }
}

// A fault outside a copy is not taken for a lost byte: it still ends the
// process, as it would without the mapping's handler.
TEST_F(MappedFileTest, AFaultOutsideACopyStillEndsTheProcess) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  dir_.Write("old", std::string(3 * page, 'x'));
  std::unique_ptr<OpenFile> file = Open("old");
  std::unique_ptr<MappedBytes> mapped;
  ASSERT_TRUE(file->MapReadOnly(3 * page, &mapped).ok());
  ASSERT_EQ(0, truncate(dir_.PathOf("old").c_str(), 0));
  const volatile uint8_t* lost = mapped->data() + page;
  EXPECT_EXIT((void)*lost, ::testing::KilledBySignal(SIGBUS), "");
}

// Only a regular file's bytes that are there now are mapped.
TEST_F(MappedFileTest, MapsOnlyWhatTheFileHolds) {
  dir_.Write("old", "twelve bytes");
  std::unique_ptr<OpenFile> file = Open("old");
  std::unique_ptr<MappedBytes> mapped;
  EXPECT_FALSE(file->MapReadOnly(0, &mapped).ok());
  EXPECT_FALSE(file->MapReadOnly(13, &mapped).ok());
  EXPECT_EQ(mapped, nullptr);
  ASSERT_TRUE(file->MapReadOnly(6, &mapped).ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->data()), 6), "twelve");
}

}  // namespace
}  // namespace deltaup
