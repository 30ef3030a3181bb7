/*
 * Copies the argc strings of argv unchanged, without the closing null.
 */
#include "platform/program_arguments.h"

namespace deltaup {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace deltaup
