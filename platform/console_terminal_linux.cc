#include "platform/console_terminal.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace deltaup {

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// $HOME when it is set, else the user's entry in the password database.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace deltaup
