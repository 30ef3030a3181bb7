// Helpers shared by the fuzz targets and the program that makes their seeds.
#ifndef DELTAUP_FUZZ_FUZZ_SUPPORT_H_
#define DELTAUP_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace deltaup {

// The fixed source file of the delta target: every seed delta is made from
// it, and every input is applied to it.
std::string FuzzSourceBytes();

// A folder of this process's own below $TMPDIR (or /tmp), made on the first
// call and removed with all it holds when the process exits. TMPDIR then
// names it, so the delta driver's temporary copies land there too.
const std::string& FuzzTempFolder();

// Writes a whole file; false when it cannot.
bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size);

// Stops the process with a message when an invariant does not hold, so that
// the fuzzer reports the input.
void FuzzCheck(bool holds, const char* what);

}  // namespace deltaup

#endif  // DELTAUP_FUZZ_FUZZ_SUPPORT_H_
