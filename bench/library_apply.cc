// deltaup-library-apply DELTA OLD OUTPUT: applies a delta with the delta
// library's own apply over memory handles (delta/memory_apply.h), as a
// reader other than our driver would; the bench holds every delta to it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "delta/delta.h"
#include "delta/memory_apply.h"

namespace {

bool ReadAll(const char* path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && in.is_open();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: deltaup-library-apply DELTA OLD OUTPUT\n");
    return 2;
  }
  deltaup::delta::InitDeltaDriver();
  std::string delta;
  std::string old_bytes;
  std::string new_bytes;
  if (!ReadAll(argv[1], &delta) || !ReadAll(argv[2], &old_bytes)) {
    fprintf(stderr, "deltaup-library-apply: cannot read the inputs\n");
    return 1;
  }
  if (!deltaup::delta::ApplyWithLibrary(delta, old_bytes, &new_bytes)) {
    fprintf(stderr, "deltaup-library-apply: the library did not apply %s\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  out.write(new_bytes.data(), static_cast<std::streamsize>(new_bytes.size()));
  return out.good() ? 0 : 1;
}
