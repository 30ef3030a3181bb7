// Fixtures for the delta driver's tests: a scratch folder, file helpers, and
// a builder for delta containers with chosen magic, flags, names, sources.
#ifndef DELTAUP_DELTA_DELTA_TESTUTIL_H_
#define DELTAUP_DELTA_DELTA_TESTUTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "delta/delta_file.h"

namespace deltaup::delta {

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
std::string Md5Hex(const std::string& bytes);
std::string Gzip(const std::string& bytes);
std::string Gunzip(const std::string& bytes);
// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t count, uint32_t seed);
// Deterministic bytes that deflate into many blocks, unlike random bytes.
std::string CompressibleBytes(size_t count, uint32_t seed);
// The temporary copy name with the given sequence number.
std::string TempCopyName(int number);
// Files in the temporary directory whose name starts with "xd-<pid>.".
std::vector<std::string> TempCopiesOfThisProcess();
// Every "xd-*" file in the temporary directory, sorted.
std::vector<std::string> AllTempCopies();

// Everything a container holds, taken apart so that tests can change a part
// and put it together again.
struct DeltaImage {
  std::string magic = kDeltaMagic1_1;
  std::string trailing_magic = kDeltaMagic1_1;
  uint32_t flags = kSegmentsCompressedFlag;
  std::string from_name;
  std::string to_name;
  std::string data;     // uncompressed patch data
  std::string control;  // serialized control, uncompressed
  bool has_tail_magic = true;
  int64_t control_offset_override = -1;
};

// Serializes a control as the library writes it.
std::string SerializeControl(XdeltaControl* control);
// A version-0 control as the library serializes it: a 7-byte output, the
// given number of 85-byte sources and of instructions.
std::string Version0Control(guint32 sources, guint32 instructions);
std::string BuildDelta(const DeltaImage& image);
// Takes apart a delta file written by WriteDeltaPatch.
DeltaImage SplitDelta(const std::string& path);
DeltaImage SplitDeltaBytes(const std::string& bytes);
// Reads the control of a delta file; the caller frees it.
XdeltaControl* ReadControl(const std::string& delta_path);

class DeltaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes);
  // A delta from old to new bytes, written by WriteDeltaPatch.
  std::string MakeDelta(const std::string& name, const std::string& old_bytes,
                        const std::string& new_bytes,
                        DeltaGeneratorKind generator = DeltaGeneratorKind::Own);
  // Reads bytes (or image) as the delta file Path("delta"); returns whether
  // ReadDeltaPatch accepted it and the messages printed.
  std::pair<bool, std::string> ReadBytes(const std::string& bytes);
  std::pair<bool, std::string> Read(const DeltaImage& image) { return ReadBytes(BuildDelta(image)); }
  // Runs fn with standard error captured and returns what it printed.
  static std::string Stderr(const std::function<void()>& fn);
  // Temporary copies named for this process that the test itself made: an
  // earlier process with the same id may have been killed leaving some.
  std::vector<std::string> NewTempCopies() const;
  // A write handle on the new file Path(name), which out_path_ then names.
  DeltaWriteHandle* OpenOutput(const std::string& name);
  static void Release(DeltaFileHandle* fh);
  // The handle's digest in hexadecimal.
  static std::string Digest(FileHandle* fh);

  // The context the test's handles are opened in.
  ApplyContext context_;
  std::string dir_;
  std::string out_path_;
  std::vector<std::string> temp_copies_before_;
};

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_DELTA_TESTUTIL_H_
