// Helpers shared by the engine's tests.
#ifndef DELTAUP_ENGINE_ENGINE_TESTUTIL_H_
#define DELTAUP_ENGINE_ENGINE_TESTUTIL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/patch_applier.h"
#include "engine/progress.h"
#include "platform/system_env.h"
#include "platform/temp_folder.h"
#include "platform/test_env.h"

namespace deltaup {

using ProgressSeries = std::vector<std::pair<uint32_t, uint32_t>>;

// Keeps every Progress call.
class RecordingSink : public ProgressSink {
 public:
  void Progress(uint32_t done, uint32_t total) override {
    series.emplace_back(done, total);
  }
  ProgressSeries series;
};

// Makes a folder the current directory for the object's life.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& folder);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::string previous_;
};

// A test that reads real files in dir_ through the Env double, reporting
// to sink_.
class FileReadingTest : public ::testing::Test {
 protected:
  SystemEnv linux_;
  TestEnv env_{&linux_};
  TempFolder dir_;
  RecordingSink sink_;
};

// Patch steps over real files with the delta driver of delta/delta.h:
// install_ is the install folder, work_ the current directory (where
// "Patch.Tmp" goes).
class PatchStepTest : public ::testing::Test {
 protected:
  PatchResult Apply(const std::vector<uint8_t>& record);
  // Deterministic letters.
  static std::string Content(size_t size, unsigned seed);

  SystemEnv linux_;
  TestEnv env_{&linux_};
  TempFolder install_;
  TempFolder work_;
  CurrentDirectory cwd_{work_.path()};
  RecordingSink sink_;
  PatchApplier applier_{env_, &sink_};
};

std::vector<uint8_t> Bytes(const std::string& text);

// zlib's CRC-32 of the bytes, the reference for ours.
uint32_t ZlibCrc(const std::string& bytes);

// The record that turns old_bytes into new_bytes at path ("\" between
// components), made with WriteDeltaPatch; empty when that fails.
std::vector<uint8_t> MakeRecord(const std::string& old_bytes,
                                const std::string& new_bytes,
                                const std::string& path);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_ENGINE_TESTUTIL_H_
