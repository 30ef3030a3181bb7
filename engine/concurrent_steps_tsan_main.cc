// Patch steps of different records at once in one process, over the delta
// library's driver, built with -fsanitize=thread so that a data race
// between the steps stops the run: what two threads make must be what one
// step after the other makes, to the byte, the result and the progress.
#include <zlib.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_testutil.h"

namespace deltaup {
namespace {

struct Product {
  std::string path;  // "\" between components
  std::string old_bytes;
  std::string new_bytes;
};

// The bytes of a gzip file of bytes, written by zlib.
std::string Gzipped(const std::string& bytes) {
  TempFolder work;
  gzFile out = gzopen(work.PathOf("file.gz").c_str(), "wb");
  gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(out);
  return work.Read("file.gz");
}

std::string OnDisk(const std::string& path) {
  std::string on_disk = path;
  for (char& c : on_disk) c = c == '\\' ? '/' : c;
  return on_disk;
}

struct Outcome {
  PatchResult result = PatchResult::Failed;
  ProgressSeries progress;
};

// Applies records[i] for every i in order on one applier, each record's
// progress apart.
void ApplyInTurn(PatchApplier& applier, RecordingSink& sink, const std::string& folder,
                 const std::vector<std::vector<uint8_t>>& records, const std::vector<size_t>& order,
                 std::vector<Outcome>* outcomes) {
  for (size_t i : order) {
    sink.series.clear();
    (*outcomes)[i].result =
        applier.Apply(folder, PatchRecord(records[i].data(), records[i].size()));
    (*outcomes)[i].progress = sink.series;
  }
}

// Over its own Linux environment: the test double counts calls, which the
// threads would race on.
class ConcurrentStepsTest : public PatchStepTest {
 protected:
  // An old version and a new one that shares most of its bytes.
  static Product Related(const std::string& path, size_t size, unsigned seed, bool gzip) {
    Product product{path, Content(size, seed), ""};
    product.new_bytes =
        product.old_bytes.substr(0, size / 3) + "inserted" + product.old_bytes.substr(size / 2);
    if (gzip) product.old_bytes = Gzipped(product.old_bytes);
    return product;
  }

  void SetUp() override {
    // Two of the installed files are gzip files: their steps expand them to
    // temporary copies at the same time.
    products_ = {Related("a.bin", 3 << 20, 1, false), Related("Data\\b.bin", 2 << 20, 2, false),
                 Related("c.bin", 1 << 20, 3, true), Related("Data\\d.bin", 700000, 4, true)};
    for (const Product& product : products_) {
      records_.push_back(MakeRecord(product.old_bytes, product.new_bytes, product.path));
      ASSERT_FALSE(records_.back().empty()) << product.path;
    }
  }

  void Install(const TempFolder& folder) const {
    for (const Product& product : products_) folder.Write(OnDisk(product.path), product.old_bytes);
  }

  std::map<std::string, std::string> Expected() const {
    std::map<std::string, std::string> files;
    for (const Product& product : products_) files[OnDisk(product.path)] = product.new_bytes;
    return files;
  }

  // One step after the other: the reference.
  std::vector<Outcome> InTurn() {
    TempFolder folder;
    Install(folder);
    RecordingSink sink;
    PatchApplier applier(own_env_, &sink, LibraryDeltaDriver());
    std::vector<Outcome> outcomes(records_.size());
    ApplyInTurn(applier, sink, folder.path(), records_, {0, 1, 2, 3}, &outcomes);
    EXPECT_EQ(Expected(), folder.Contents());
    return outcomes;
  }

  LinuxEnv own_env_;
  std::vector<Product> products_;
  std::vector<std::vector<uint8_t>> records_;
};

TEST_F(ConcurrentStepsTest, TwoThreadsWithAnApplierEachMakeWhatOneAfterTheOtherMakes) {
  const std::vector<Outcome> reference = InTurn();
  for (const Outcome& outcome : reference) ASSERT_EQ(PatchResult::Updated, outcome.result);
  TempFolder folder;
  Install(folder);
  std::vector<Outcome> outcomes(records_.size());
  std::vector<std::thread> threads;
  for (const std::vector<size_t>& order : {std::vector<size_t>{0, 2}, std::vector<size_t>{1, 3}}) {
    threads.emplace_back([&, order] {
      RecordingSink sink;
      PatchApplier applier(own_env_, &sink, LibraryDeltaDriver());
      ApplyInTurn(applier, sink, folder.path(), records_, order, &outcomes);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Expected(), folder.Contents());
  for (size_t i = 0; i < records_.size(); ++i) {
    EXPECT_EQ(reference[i].result, outcomes[i].result) << products_[i].path;
    EXPECT_EQ(reference[i].progress, outcomes[i].progress) << products_[i].path;
  }
}

// One run's applier, shared by the threads of a pool: the folders each
// step opens are swept once between them.
TEST_F(ConcurrentStepsTest, TwoThreadsOnOneApplierMakeWhatOneAfterTheOtherMakes) {
  const std::vector<Outcome> reference = InTurn();
  TempFolder folder;
  Install(folder);
  folder.Write("Data/.deltaup-7-abcdefgh.new", "left by an interrupted step");
  PatchApplier applier(own_env_, nullptr, LibraryDeltaDriver());
  std::vector<Outcome> outcomes(records_.size());
  std::thread first([&] {
    RecordingSink unused;
    ApplyInTurn(applier, unused, folder.path(), records_, {0, 3}, &outcomes);
  });
  std::thread second([&] {
    RecordingSink unused;
    ApplyInTurn(applier, unused, folder.path(), records_, {2, 1}, &outcomes);
  });
  first.join();
  second.join();
  EXPECT_EQ(Expected(), folder.Contents());
  for (size_t i = 0; i < records_.size(); ++i)
    EXPECT_EQ(reference[i].result, outcomes[i].result) << products_[i].path;
}

// Failures at once: each apply of a delta to a source of the right length
// but other bytes fails in the library, which raises its event, and makes
// its text, as it delivers it.
TEST_F(ConcurrentStepsTest, FailingAppliesAtOnceFailAsAlone) {
  TempFolder folder;
  for (size_t t = 0; t < 2; ++t) {
    const PatchRecord record(records_[t].data(), records_[t].size());
    folder.Write(std::to_string(t) + ".delta",
                 std::string(reinterpret_cast<const char*>(record.delta()), record.deltaLength()));
    std::string other = products_[t].old_bytes;
    other[other.size() / 2] ^= 1;
    folder.Write(std::to_string(t) + ".old", other);
  }
  std::unique_ptr<Folder> opened;
  ASSERT_TRUE(own_env_.OpenFolder(folder.path(), "", &opened).ok());
  std::vector<std::vector<int>> results(2);
  std::vector<std::thread> threads;
  ::testing::internal::CaptureStderr();
  for (size_t t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = std::to_string(t);
      for (int round = 0; round < 10; ++round) {
        std::unique_ptr<OpenFile> delta, source, output;
        const std::string output_name = name + "." + std::to_string(round) + ".new";
        if (!opened->OpenForReading(name + ".delta", &delta).ok() ||
            !opened->OpenForReading(name + ".old", &source).ok() ||
            !opened->CreateNew(output_name, &output).ok())
          break;
        const DeltaApplyFiles files{*delta,          source.get(),  *output,
                                    name + ".delta", name + ".old", output_name};
        results[t].push_back(LibraryDeltaDriver().ApplyDeltaPatch(files, DeltaApplyOptions()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  for (size_t t = 0; t < 2; ++t) EXPECT_EQ(std::vector<int>(10, -6), results[t]) << t;
  // Each failure printed its lines whole.
  const std::string line = "XDelta: ";
  size_t lines = 0;
  for (size_t at = 0; (at = printed.find(line, at)) != std::string::npos; at += line.size())
    ++lines;
  EXPECT_EQ(0u, lines % 20) << printed;
  EXPECT_EQ(std::string::npos, printed.find("ThreadSanitizer")) << printed;
}

}  // namespace
}  // namespace deltaup
