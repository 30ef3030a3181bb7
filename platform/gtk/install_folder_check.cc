#include "platform/gtk/install_folder_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace deltaup {

bool HoldsReadableBaseFile(const std::string& folder,
                           const std::string& base_file) {
  const std::string candidate = folder + "/" + base_file;
  // Non-blocking, so that a FIFO of that name cannot hang the browser.
  const int fd =
      open(candidate.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}

}  // namespace deltaup
