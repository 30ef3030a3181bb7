#include "platform/gtk/readable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace deltaup {

bool IsReadableRegularFile(const std::string& path) {
  // Non-blocking, so that a FIFO cannot hang the browser.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}

}  // namespace deltaup
