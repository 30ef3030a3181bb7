// <windows.h> for the Windows backend, without the macros that would
// rename Env's own operations (DeleteFile, ReplaceFile, YieldProcessor)
// wherever both are seen. Windows code includes this instead.
#ifndef DELTAUP_PLATFORM_WINDOWS_HEADERS_H_
#define DELTAUP_PLATFORM_WINDOWS_HEADERS_H_

#include <windows.h>

#undef DeleteFile
#undef ReplaceFile
#undef YieldProcessor
#undef GetFreeSpace

#endif  // DELTAUP_PLATFORM_WINDOWS_HEADERS_H_
