// Read-only mappings of open files, watched by a SIGBUS handler: a byte
// the file has lost meanwhile reads as zero and marks its mapping.
#ifndef DELTAUP_PLATFORM_MAPPED_FILE_LINUX_H_
#define DELTAUP_PLATFORM_MAPPED_FILE_LINUX_H_

#include <memory>

#include "platform/env.h"

namespace deltaup {

// Maps the first size bytes of the regular file open at fd (size > 0).
Status MapFileReadOnly(int fd, uint64_t size, std::unique_ptr<MappedBytes>* mapped);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_MAPPED_FILE_LINUX_H_
