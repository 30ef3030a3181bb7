// Whole reads through the Env.
#ifndef DELTAUP_TOOLS_FILE_READING_H_
#define DELTAUP_TOOLS_FILE_READING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace deltaup {

// Fills buffer up to n bytes; fewer only at the end of the file.
Status ReadFull(SequentialFile& file, uint8_t* buffer, size_t n, size_t* got);

Status ReadWholeFile(Env& env, const std::string& name, std::vector<uint8_t>* bytes);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_FILE_READING_H_
