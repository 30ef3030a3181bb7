// Fixtures for the publisher's tool: product trees, a stand-in patcher and
// runs of the built deltaup binary.
#ifndef DELTAUP_TOOLS_TOOLS_TESTUTIL_H_
#define DELTAUP_TOOLS_TOOLS_TESTUTIL_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/temp_folder.h"

namespace deltaup {

// Deterministic pseudo-random bytes.
std::string Bytes(size_t count, uint32_t seed);

// Writes a copy of /bin/true, executable, as folder/relative; returns its path.
std::string WriteStubPatcher(const TempFolder& folder, const std::string& relative);

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the deltaup binary of this build (in $DELTAUP_BIN_DIR) with args, its
// messages in English (LANG=C) whatever the locale of the test.
ToolRun RunDeltaup(const std::vector<std::string>& args);

// Every file below root by relative path ("/" separated), with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& root);

// The CRC-32 of bytes as 8 lower-case hex digits, by zlib.
std::string CrcHexOf(const std::string& bytes);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_TOOLS_TESTUTIL_H_
