#include "platform/mapped_file_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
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

// The mapping holds the file's bytes; once another program cuts the file
// short, the bytes it lost read as zeros (and again, and on another page)
// instead of ending the process, the mapping is no longer intact, and the
// bytes the file kept still read as they were.
TEST_F(MappedFileTest, BytesTheFileLostReadAsZerosAndTheMappingIsNotIntact) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::string bytes(4 * page + 100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251 + 1);
  dir_.Write("old", bytes);
  std::unique_ptr<OpenFile> file = Open("old");
  std::unique_ptr<MappedBytes> mapped;
  ASSERT_TRUE(file->MapReadOnly(bytes.size(), &mapped).ok());
  ASSERT_EQ(mapped->size(), bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->data()), bytes.size()), bytes);
  EXPECT_TRUE(mapped->Intact());

  ASSERT_EQ(0, truncate(dir_.PathOf("old").c_str(), static_cast<off_t>(page)));
  EXPECT_TRUE(mapped->Intact());  // nothing lost was read yet
  for (size_t at : {2 * page + 5, 2 * page + 6, 3 * page}) {
    EXPECT_EQ(0, mapped->data()[at]) << at;
  }
  EXPECT_FALSE(mapped->Intact());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->data()), page), bytes.substr(0, page));
  // Another mapping of the file, made after the cut, is intact.
  std::unique_ptr<MappedBytes> again;
  ASSERT_TRUE(file->MapReadOnly(page, &again).ok());
  EXPECT_TRUE(again->Intact());
}

// A fault outside a watched mapping is not taken for a lost byte: it still
// ends the process, as it would without the mappings' handler.
TEST_F(MappedFileTest, AFaultOutsideTheMappingsStillEndsTheProcess) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  dir_.Write("old", std::string(3 * page, 'x'));
  std::unique_ptr<OpenFile> file = Open("old");
  std::unique_ptr<MappedBytes> mapped;
  ASSERT_TRUE(file->MapReadOnly(page, &mapped).ok());
  // The same file mapped by other code, which the handler does not watch.
  const int fd = open(dir_.PathOf("old").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* other = mmap(nullptr, 3 * page, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(other, MAP_FAILED);
  ASSERT_EQ(0, truncate(dir_.PathOf("old").c_str(), 0));
  const volatile uint8_t* lost = static_cast<const uint8_t*>(other) + page;
  EXPECT_EXIT((void)*lost, ::testing::KilledBySignal(SIGBUS), "");
  munmap(other, 3 * page);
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
