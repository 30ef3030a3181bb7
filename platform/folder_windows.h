// The Windows side of Env's folders and files: handles opened through the
// wide-character API, the checks that stand in for openat's guarantees, and
// the one-run-per-folder lock.
#ifndef DELTAUP_PLATFORM_FOLDER_WINDOWS_H_
#define DELTAUP_PLATFORM_FOLDER_WINDOWS_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace deltaup {

// Opens a regular file on a disk only: the name is not followed through a
// reparse point (a link or junction at the name is refused), and a folder,
// pipe or device is refused. access, share, disposition and flags go to
// CreateFileW. *handle is a HANDLE.
Status OpenRegularFileWindows(const std::wstring& path, unsigned long access,
                              unsigned long share, unsigned long disposition,
                              unsigned long flags, void** handle);

// The open file of a handle from OpenRegularFileWindows, which it owns.
std::unique_ptr<OpenFile> WindowsOpenFileOf(void* handle);

// The folder at path, held open from now on: it cannot be renamed or
// removed while the Folder lives, and its calls reach the folder found now.
// A reparse point at the folder itself is followed once, here.
Status OpenWindowsFolder(const std::string& path, std::unique_ptr<Folder>* opened);

// An exclusive lock (LockFileEx) on a lock file in the temporary folder
// named after the folder's volume and file index, so that every name of one
// folder meets the same lock and nothing is written in the folder. The lock
// goes with the process however it ends.
Status LockWindowsFolder(const std::string& path, std::unique_ptr<FolderLock>* lock);

// path with "\" between its components, as "\\?\" paths need.
std::string WithBackslashes(const std::string& path);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_FOLDER_WINDOWS_H_
