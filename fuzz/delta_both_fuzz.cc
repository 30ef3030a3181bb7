// Fuzz target holding the portable delta backend to the library backend:
// each input is applied as a delta file to the fixed source by both, and
// the exit value, the standard-error text and the output must agree. Its
// seeds are the delta target's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "delta/delta.h"
#include "delta/handle.h"
#include "delta/portable/portable_apply.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string source_path;
std::string delta_path;
std::string output_path;
std::string printed_path;

// A file that cannot be opened reads as an empty string, so callers that must tell missing from
// empty have to ask separately.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What one backend did with one input, in the terms the two are compared by.
struct Outcome {
  int result;
  std::string printed;
  bool output_exists;
  std::string output;
};

// Removes the output once it is read. Both backends write to the same path, so a file left by the
// first would otherwise be taken for the second's.
void TakeOutput(Outcome* outcome) {
  outcome->output_exists = access(output_path.c_str(), F_OK) == 0;
  outcome->output = outcome->output_exists ? ReadWhole(output_path) : std::string();
  unlink(output_path.c_str());
}

// The library prints on standard error, which is pointed at a file for the
// call.
Outcome ApplyWithLibrary() {
  Outcome outcome;
  // Text already buffered goes to the real standard error before descriptor 2 is pointed
  // elsewhere.
  fflush(stderr);
  // This duplicate is the only way back to the real standard error once dup2 has replaced
  // descriptor 2.
  int saved = dup(2);
  int printed = open(printed_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(printed, 2);
  close(printed);
  outcome.result =
      deltaup::delta::ApplyDeltaPatch(delta_path.c_str(), source_path.c_str(), output_path.c_str());
  // Flushed before descriptor 2 is restored, else buffered text would miss the file and the
  // comparison.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  outcome.printed = ReadWhole(printed_path);
  unlink(printed_path.c_str());
  TakeOutput(&outcome);
  return outcome;
}

// Adds no line break of its own: the text must match the library's byte for byte, so each line has
// to bring its own ending. user is the string handed to SetReport.
void AddLine(void* user, const std::string& line) {
  *static_cast<std::string*>(user) += line;
}

Outcome ApplyPortably() {
  Outcome outcome;
  deltaup::ApplyContext context(delta_path, source_path, output_path);
  context.SetReport(AddLine, &outcome.printed);
  outcome.result = static_cast<int>(deltaup::PortableApplyDeltaPatch(context));
  TakeOutput(&outcome);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Done before the library starts, so that a value inherited from the caller's environment is
  // gone by then.
  unsetenv("EDSIO_DEVEL");
  const std::string& folder = deltaup::FuzzTempFolder();
  source_path = folder + "/source";
  delta_path = folder + "/delta";
  output_path = folder + "/output";
  printed_path = folder + "/printed";
  std::string source = deltaup::FuzzSourceBytes();
  deltaup::FuzzCheck(deltaup::WriteFuzzFile(source_path,
                                            reinterpret_cast<const uint8_t*>(source.data()),
                                            source.size()),
                     "cannot write the source file");
  deltaup::FuzzCheck(deltaup::delta::InitDeltaDriver() == 0, "the delta library does not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  deltaup::FuzzCheck(deltaup::WriteFuzzFile(delta_path, data, size), "cannot write the delta");
  Outcome library = ApplyWithLibrary();
  Outcome portable = ApplyPortably();
  // Both texts are shown before the checks, because FuzzCheck aborts with a fixed message that
  // does not say what differed.
  if (library.result != portable.result || library.printed != portable.printed) {
    fprintf(stderr, "library: %d\n%sportable: %d\n%s", library.result, library.printed.c_str(),
            portable.result, portable.printed.c_str());
  }
  deltaup::FuzzCheck(library.result == portable.result, "the backends' exit values differ");
  deltaup::FuzzCheck(library.printed == portable.printed, "the backends printed different texts");
  // Existence is compared as well as content, since a missing output and an empty one both give an
  // empty string.
  deltaup::FuzzCheck(library.output_exists == portable.output_exists &&
                         library.output == portable.output,
                     "the backends' outputs differ");
  return 0;
}
