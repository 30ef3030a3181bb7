/*
 * Makes the fixtures the engine's tests run on: seeded file contents, the records that patch them,
 * and a current directory that is put back afterwards. MakeRecord runs the real delta writer over
 * both versions and wraps its delta, with the header's sizes and CRC, into the bytes that
 * PatchStepTest::Apply hands to the applier. Failures come back as an empty record, so a test has
 * to check for one before applying it.
 */
#include "engine/engine_testutil.h"

#include <filesystem>
#include <random>

#include <zlib.h>

#include "engine/patch_record.h"
#ifdef _WIN32
#include "delta/plain_delta.h"
#else
#include "delta/delta.h"
#endif

namespace deltaup {

CurrentDirectory::CurrentDirectory(const std::string& folder)
    : previous_(std::filesystem::current_path().string()) {
  // The old directory is already in previous_ here, as initializers run before the body.
  std::filesystem::current_path(folder);
}

CurrentDirectory::~CurrentDirectory() {
  // The overload taking an error code does not throw, which a destructor must not do: the previous
  // directory may be gone by now.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

PatchResult PatchStepTest::Apply(const std::vector<uint8_t>& record) {
  return applier_.Apply(install_.path(),
                        PatchRecord(record.data(), record.size()));
}

std::string PatchStepTest::Content(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  // The standard fixes this generator's sequence, so one seed gives the same letters with every
  // standard library.
  for (char& c : bytes) c = static_cast<char>('a' + generator() % 26);
  return bytes;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uInt>(bytes.size())));
}

std::vector<uint8_t> MakeRecord(const std::string& old_bytes,
                                const std::string& new_bytes,
                                const std::string& path) {
  PatchRecordHeader header;
  header.oldSize = static_cast<uint32_t>(old_bytes.size());
  header.newSize = static_cast<uint32_t>(new_bytes.size());
  // This stays the CRC of the file as given, even where the writer's expanded length replaces
  // oldSize below.
  header.oldCrc = ZlibCrc(old_bytes);
#ifdef _WIN32
  // The Windows edition has no delta writer: its fixtures are plain deltas.
  PlainDelta made;
  if (!MakePlainDelta(old_bytes, new_bytes, "old", "new", &made)) return {};
  header.instructionCount = made.instruction_count;
  return encode_patch_record(header, path, Bytes(made.bytes));
#else
  TempFolder work;
  work.Write("old", old_bytes);
  work.Write("new", new_bytes);
  delta::DeltaWriteInfo info{};
  if (delta::WriteDeltaPatch(work.PathOf("old").c_str(), work.PathOf("new").c_str(),
                             work.PathOf("delta").c_str(), "old", "new", &info) != 0) {
    return {};
  }
  // The writer's lengths: an old file in gzip is made from expanded.
  header.oldSize = info.from_length;
  header.newSize = info.to_length;
  header.instructionCount = info.instruction_count;
  return encode_patch_record(header, path, Bytes(work.Read("delta")));
#endif
}

}  // namespace deltaup
