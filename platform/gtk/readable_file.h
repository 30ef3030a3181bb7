// The folder browser's test of the base file, run on the GTK thread for
// every highlighted or typed folder.
#ifndef DELTAUP_PLATFORM_GTK_READABLE_FILE_H_
#define DELTAUP_PLATFORM_GTK_READABLE_FILE_H_

#include <string>

namespace deltaup {

// True when path names a regular file that this process can open for
// reading. Never waits: a FIFO of that name is refused at once.
bool IsReadableRegularFile(const std::string& path);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_READABLE_FILE_H_
