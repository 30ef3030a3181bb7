#include "platform/console_terminal.h"

#include <glib.h>
#include <unistd.h>

namespace deltaup {

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::string HomeFolder() { return g_get_home_dir(); }

}  // namespace deltaup
