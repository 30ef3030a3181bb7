/*
 * Gives the fuzz programs reproducible source bytes, a private scratch folder and a check that
 * aborts. The folder is made on first use and its path kept in one process-wide string, which
 * later calls return and the exit handler reads.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace deltaup {

namespace {

// Never freed, so the string is still valid when the exit handler runs.
std::string* temp_folder = nullptr;

void RemoveTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(*temp_folder, ignored);
}

}  // namespace

std::string FuzzSourceBytes() {
  // The standard fixes this generator's sequence, so a constant seed gives the same bytes in every
  // run; each draw supplies one byte.
  std::mt19937 generator(20240501);
  std::string bytes(3000, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

const std::string& FuzzTempFolder() {
  if (temp_folder != nullptr) return *temp_folder;
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/deltaup-fuzz-XXXXXX";
  // mkdtemp overwrites the X letters in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FuzzCheck(mkdtemp(name.data()) != nullptr, "cannot make a temporary folder");
  temp_folder = new std::string(name.data());
  setenv("TMPDIR", temp_folder->c_str(), 1);
  atexit(RemoveTempFolder);
  return *temp_folder;
}

bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes, so a late write error still shows in good().
  out.close();
  return out.good();
}

void FuzzCheck(bool holds, const char* what) {
  if (holds) return;
  fprintf(stderr, "fuzz check failed: %s\n", what);
  abort();
}

}  // namespace deltaup


// Every fuzz binary: an undefined behaviour report comes with its stack.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
