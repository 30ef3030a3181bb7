// The portable driver held to the library's over the step's open files:
// the same result, the same lines on standard error, the same output, and
// output progress that ends where the library's does, case by case.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "delta/delta.h"
#include "engine/delta_driver.h"
#include "engine/engine_testutil.h"

namespace deltaup {
namespace {

struct Applied {
  int result = 0;
  std::string printed;
  std::string output;
  ProgressSeries progress;
};

// Deterministic letters, compressible as product files are.
std::string Letters(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>('a' + generator() % 26);
  return bytes;
}

std::string Gzipped(const std::string& bytes) {
  uLongf size = compressBound(bytes.size()) + 32;
  std::string out(size, '\0');
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(size);
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class PortableDeltaDriverTest : public ::testing::Test {
 protected:
  // The delta from old_bytes to new_bytes, made by the delta writer.
  std::string MakeDelta(const std::string& old_bytes, const std::string& new_bytes) {
    dir_.Write("from", old_bytes);
    dir_.Write("to", new_bytes);
    EXPECT_EQ(0, delta::WriteDeltaPatch(dir_.PathOf("from").c_str(), dir_.PathOf("to").c_str(),
                                   dir_.PathOf("made").c_str(), "from", "to", nullptr));
    return dir_.Read("made");
  }

  // Applies delta to source (none when null) with driver, its standard
  // error captured; the files opened through env, the real one when null.
  Applied Apply(DeltaDriver& driver, const std::string& delta, const std::string* source,
                Env* env = nullptr, bool durable = true, ProgressSink* progress = nullptr) {
    dir_.Write("delta", delta);
    if (source != nullptr) dir_.Write("old", *source);
    std::unique_ptr<Folder> folder;
    EXPECT_TRUE((env != nullptr ? *env : linux_).OpenFolder(dir_.path(), "", &folder).ok());
    std::unique_ptr<OpenFile> delta_file, source_file, output_file;
    EXPECT_TRUE(folder->OpenForReading("delta", &delta_file).ok());
    if (source != nullptr) {
      EXPECT_TRUE(folder->OpenForReading("old", &source_file).ok());
    }
    folder->Delete("new");
    EXPECT_TRUE(folder->CreateNew("new", &output_file).ok());
    const DeltaApplyFiles files{*delta_file, source_file.get(), *output_file,
                                dir_.PathOf("delta"), dir_.PathOf("old"), dir_.PathOf("new")};
    RecordingSink sink;
    Applied applied;
    std::fflush(stderr);
    const int saved = dup(2);
    const int printed = open(dir_.PathOf("printed").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(printed, 2);
    close(printed);
    driver.Init();
    applied.result = driver.ApplyDeltaPatch(
        files, DeltaApplyOptions{progress != nullptr ? progress : &sink, durable});
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    output_file.reset();
    applied.printed = dir_.Read("printed");
    applied.output = dir_.Read("new");
    applied.progress = sink.series;
    return applied;
  }

  LinuxEnv linux_;
  TempFolder dir_;
};

TEST_F(PortableDeltaDriverTest, AnswersAsTheLibraryDriverDoes) {
  const std::string old_bytes = Letters(3u << 20, 5);
  std::string new_bytes = old_bytes.substr(1u << 20) + Letters(70000, 6) +
                          old_bytes.substr(0, 1u << 20);
  const std::string delta = MakeDelta(old_bytes, new_bytes);
  const std::string fresh = MakeDelta("", Letters(5000, 7));
  std::string other = old_bytes;
  other[12345] ^= 1;
  const std::string shorter = old_bytes.substr(1);
  const std::string gzipped = Gzipped(old_bytes);
  struct Case {
    const char* name;
    const std::string& delta;
    const std::string* source;
    int result;
  };
  const Case cases[] = {
      {"applies", delta, &old_bytes, 0},
      {"a new file's delta, no source", fresh, nullptr, 0},
      {"a source with other bytes", delta, &other, -6},
      {"a source one byte short", delta, &shorter, -5},
      {"a source in gzip form", delta, &gzipped, 0},
      {"no source for a delta that needs one", delta, nullptr, -4},
      {"a delta cut short", delta.substr(0, delta.size() / 2), &old_bytes, -1},
  };
  for (const Case& c : cases) {
    const Applied library = Apply(LibraryDeltaDriver(), c.delta, c.source);
    const Applied portable = Apply(PortableDeltaDriver(), c.delta, c.source);
    EXPECT_EQ(c.result, library.result) << c.name;
    EXPECT_EQ(library.result, portable.result) << c.name;
    EXPECT_EQ(library.printed, portable.printed) << c.name;
    EXPECT_TRUE(library.output == portable.output) << c.name;
    // The output's progress ends where the library's does, rising all the
    // way; its steps may be of other sizes (the source is read in pieces of
    // its own).
    EXPECT_EQ(library.progress.empty(), portable.progress.empty()) << c.name;
    if (!library.progress.empty() && !portable.progress.empty()) {
      EXPECT_EQ(library.progress.back(), portable.progress.back()) << c.name;
    }
    for (size_t i = 1; i < portable.progress.size(); i++) {
      EXPECT_GE(portable.progress[i].first, portable.progress[i - 1].first) << c.name;
      EXPECT_EQ(portable.progress[i].second, portable.progress[0].second) << c.name;
    }
    if (c.result == 0) {
      ASSERT_FALSE(portable.progress.empty()) << c.name;
      EXPECT_EQ(portable.progress.back().first, portable.progress.back().second) << c.name;
    }
  }
}

// A durable output of a few MB is synced while it is written: a sync that
// fails there fails the apply with the sync's error, and an output that is
// not durable is never synced.
TEST_F(PortableDeltaDriverTest, ASyncFailingWhileTheOutputIsWrittenFailsTheApply) {
  const std::string old_bytes = Letters(3u << 20, 8);
  const std::string new_bytes = Letters(70000, 9) + old_bytes;
  const std::string delta = MakeDelta(old_bytes, new_bytes);
  for (bool durable : {true, false}) {
    TestEnv env(&linux_);
    env.FailCalls(EnvOp::kSyncFile, Status(Status::kIoError, 5));
    const Applied applied = Apply(PortableDeltaDriver(), delta, &old_bytes, &env, durable);
    if (!durable) {
      EXPECT_EQ(0, applied.result);
      EXPECT_TRUE(applied.output == new_bytes);
      continue;
    }
    EXPECT_NE(0, applied.result);
    EXPECT_NE(applied.printed.find("XDelta: write failed: Input/output error\n"), std::string::npos)
        << applied.printed;
  }
}

// Cuts the old file short at the apply's first progress, as another
// program might while the file is read from memory.
class CuttingSink : public ProgressSink {
 public:
  explicit CuttingSink(std::string path) : path_(std::move(path)) {}
  void Progress(uint32_t, uint32_t) override {
    if (!cut_) cut_ = truncate(path_.c_str(), 0) == 0;
  }

 private:
  std::string path_;
  bool cut_ = false;
};

// An old file cut short while the apply copies out of it fails the apply
// with a read failure; the process goes on.
TEST_F(PortableDeltaDriverTest, AnOldFileCutShortDuringTheApplyFailsIt) {
  const std::string old_bytes = Letters(3u << 20, 10);
  std::string new_bytes = old_bytes;
  for (size_t i = 0; i < new_bytes.size(); i += 100000) new_bytes[i] = '#';
  const std::string delta = MakeDelta(old_bytes, new_bytes);
  CuttingSink cutting(dir_.PathOf("old"));
  const Applied applied =
      Apply(PortableDeltaDriver(), delta, &old_bytes, nullptr, true, &cutting);
  EXPECT_NE(0, applied.result);
  EXPECT_EQ(applied.printed, "XDelta: read failed: No data available\n");
  EXPECT_EQ(dir_.Read("old"), "");
}

}  // namespace
}  // namespace deltaup
