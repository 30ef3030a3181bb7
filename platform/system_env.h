// The Env of the system the program is built for.
#ifndef DELTAUP_PLATFORM_SYSTEM_ENV_H_
#define DELTAUP_PLATFORM_SYSTEM_ENV_H_

#ifdef _WIN32
#include "platform/env_windows.h"
#else
#include "platform/env_linux.h"
#endif

namespace deltaup {

#ifdef _WIN32
using SystemEnv = WindowsEnv;
#else
using SystemEnv = LinuxEnv;
#endif

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_SYSTEM_ENV_H_
