// The Linux side of Env's folders: open folder descriptors and the lock.
#ifndef DELTAUP_PLATFORM_FOLDER_LINUX_H_
#define DELTAUP_PLATFORM_FOLDER_LINUX_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace deltaup {

// Writes all n bytes at the descriptor's offset, or fails.
Status WriteAll(int fd, const uint8_t* data, size_t n);
Status SizeOf(int fd, uint64_t* size);

// Opens a regular file only, relative to folder_fd (AT_FDCWD for the
// current directory). The open does not wait for a FIFO's other end, and a
// FIFO, device or folder at the name is refused: planted at a name the
// program reads or writes, it would stall the run or take its bytes. The
// descriptor is blocking again when it is handed out.
Status OpenRegularFileAt(int folder_fd, const std::string& name, int flags,
                         int* fd);

// The folder at path (links followed), as a Folder.
Status OpenLinuxFolder(const std::string& path,
                       std::unique_ptr<Folder>* opened);

// An exclusive flock on the folder itself: nothing is written in it, and
// the lock goes with the process however it ends.
Status LockLinuxFolder(const std::string& path,
                       std::unique_ptr<FolderLock>* lock);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_FOLDER_LINUX_H_
