// Fuzz target for the delta reader and the patch command: the input is the
// delta file's bytes, applied to a small fixed source file.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "delta/delta.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string source_bytes;
std::string source_path;
std::string delta_path;
std::string output_path;

// An unreadable file gives an empty string, which can never equal the 3000 source bytes, so a
// vanished source fails the check too.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the source and the delta: no output, no temporary copy left behind.
bool FolderHoldsOnlyTheInputs() {
  // A folder that cannot be listed counts as a failure rather than as an empty one.
  DIR* dir = opendir(deltaup::FuzzTempFolder().c_str());
  if (dir == nullptr) return false;
  int others = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "source" && name != "delta") others += 1;
  }
  closedir(dir);
  return others == 0;
}

}  // namespace

// Runs once before the inputs. source_bytes stays in memory as the reference that the file on disk
// is compared with after every input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& folder = deltaup::FuzzTempFolder();
  source_path = folder + "/source";
  delta_path = folder + "/delta";
  output_path = folder + "/output";
  source_bytes = deltaup::FuzzSourceBytes();
  deltaup::FuzzCheck(deltaup::WriteFuzzFile(source_path,
                                            reinterpret_cast<const uint8_t*>(source_bytes.data()),
                                            source_bytes.size()),
                     "cannot write the source file");
  deltaup::FuzzCheck(deltaup::delta::InitDeltaDriver() == 0, "the delta library does not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  deltaup::FuzzCheck(deltaup::WriteFuzzFile(delta_path, data, size), "cannot write the delta");
  int result =
      deltaup::delta::ApplyDeltaPatch(delta_path.c_str(), source_path.c_str(), output_path.c_str());
  // A refused delta is a normal outcome here; only a value outside the range is a finding.
  deltaup::FuzzCheck(result <= 0 && result >= -7, "result outside 0 to -7");
  // Must come before the folder check, which would count the output as a leftover. The result is
  // ignored because a failed patch may have made no output.
  unlink(output_path.c_str());
  deltaup::FuzzCheck(FolderHoldsOnlyTheInputs(), "a temporary file was left behind");
  // Read back from disk after each input, so damage is pinned to the input that caused it.
  deltaup::FuzzCheck(ReadWhole(source_path) == source_bytes, "the source file changed");
  return 0;
}
