// The portable backend through its own interfaces: deltas applied from
// memory, the progress callback with its user pointer, several applies at
// once, the source pages' bound and digest, the control reader's edges.
// (Its agreement with the library backend is the differential test's.)
#include "delta/portable/portable_apply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "delta/delta.h"
#include "delta/delta_testutil.h"
#include "delta/portable/control.h"
#include "delta/portable/gzip_steps.h"
#include "delta/portable/source_pages.h"

namespace deltaup {

// The delta driver's, and its tests' helpers.
using delta::CompressibleBytes;
using delta::DeltaTest;
using delta::Md5Hex;
using delta::RandomBytes;
using delta::ReadControl;
using delta::ReadFileBytes;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::string* bytes) : bytes_(bytes) {}
  bool Write(const uint8_t* bytes, size_t count) override {
    bytes_->append(reinterpret_cast<const char*>(bytes), count);
    return true;
  }
  bool Finish() override { return true; }

 private:
  std::string* bytes_;
};

// Files held in memory, as an engine or another platform would hand them.
class MemoryFiles : public DeltaFiles {
 public:
  MemoryFiles(std::string delta, std::string source)
      : delta_(std::move(delta)), source_(std::move(source)) {}
  std::unique_ptr<ByteSource> OpenDelta(ApplyContext&) override {
    return std::unique_ptr<ByteSource>(new MemorySource(Bytes(delta_)));
  }
  std::unique_ptr<ByteSink> CreateOutput(ApplyContext&) override {
    return std::unique_ptr<ByteSink>(new MemorySink(&output));
  }
  std::unique_ptr<ByteSource> OpenSource(ApplyContext&) override {
    return std::unique_ptr<ByteSource>(new MemorySource(Bytes(source_)));
  }
  std::string output;

 private:
  std::string delta_;
  std::string source_;
};

class PortableApplyTest : public DeltaTest {
 protected:
  std::string MakeDeltaBytes(const std::string& old_bytes, const std::string& new_bytes) {
    return ReadFileBytes(MakeDelta("delta", old_bytes, new_bytes));
  }
};

struct ProgressLog {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
};

void RecordProgress(void* user, uint32_t done, uint32_t total) {
  static_cast<ProgressLog*>(user)->calls.push_back({done, total});
}

TEST_F(PortableApplyTest, AppliesFromMemoryWithProgressToTheTotal) {
  std::string old_bytes = CompressibleBytes(300000, 5);
  std::string new_bytes = old_bytes.substr(100000) + RandomBytes(5000, 6) + old_bytes.substr(0, 100000);
  MemoryFiles files(MakeDeltaBytes(old_bytes, new_bytes), old_bytes);
  ApplyContext context("delta", "old", "new");
  ProgressLog log;
  context.SetProgress(RecordProgress, &log);
  EXPECT_EQ(ApplyDelta(context, files), delta::Result::Applied);
  EXPECT_EQ(files.output, new_bytes);
  ASSERT_FALSE(log.calls.empty());
  for (size_t i = 1; i < log.calls.size(); i++) EXPECT_LE(log.calls[i - 1].first, log.calls[i].first);
  EXPECT_EQ(log.calls.back(), std::make_pair(uint32_t(new_bytes.size()), uint32_t(new_bytes.size())));
}

void CollectLines(void* user, const std::string& line) { *static_cast<std::string*>(user) += line; }

TEST_F(PortableApplyTest, ReportsGoToTheContextsReceiver) {
  std::string old_bytes = RandomBytes(5000, 1);
  MemoryFiles files(MakeDeltaBytes(old_bytes, old_bytes + "tail"), old_bytes.substr(1));
  ApplyContext context("d", "s", "o");
  std::string printed;
  context.SetReport(CollectLines, &printed);
  EXPECT_EQ(ApplyDelta(context, files), delta::Result::SourceLengthDiffers);
  EXPECT_EQ(printed, "XDelta: expected from file (s) of length 5000 bytes\n");
}

// In developer mode an event stands after the place that raised it.
TEST_F(PortableApplyTest, DeveloperModePutsTheEventsPlaceFirst) {
  std::string old_bytes = RandomBytes(5000, 1);
  std::string damaged = old_bytes;
  damaged[100] ^= 1;
  MemoryFiles files(MakeDeltaBytes(old_bytes, old_bytes + "tail"), damaged);
  ApplyContext context("d", "s", "o");
  context.SetDeveloperMode(true);
  std::string printed;
  context.SetReport(CollectLines, &printed);
  EXPECT_EQ(ApplyDelta(context, files), delta::Result::ApplyFailed);
  EXPECT_EQ(printed.find("xdelta.c:286: o: Checksum validation failed"), 0u) << printed;
  EXPECT_NE(printed.find("\nxdelta.c:286: s: Checksum validation failed"), std::string::npos)
      << printed;
}

// What an apply gives; a failed one's output is its caller's to drop.
struct Outcome {
  delta::Result result;
  std::string output;
  std::string printed;
  // Where the progress ended, 0 if none came, and whether it went only up
  // (its steps may fall elsewhere, where a copy is split).
  uint32_t progress = 0;
  bool monotone = true;
  uint64_t old_bytes_read = 0;
  bool operator==(const Outcome& o) const {
    const bool outputs = result != delta::Result::Applied || output == o.output;
    return result == o.result && outputs && printed == o.printed && progress == o.progress &&
           monotone && o.monotone;
  }
};

// How the old file can be had in memory: not at all, whole, or cut short
// at lost_at (its bytes from there on zeros, as a mapping gives them).
struct OldFileView {
  bool offered = false;
  uint64_t lost_at = UINT64_MAX;
};

// The files of MemoryFiles; the first read of the old file is noted, and
// the bytes read of it counted (a view's are not: they are not read).
class NotedFiles : public MemoryFiles {
 public:
  NotedFiles(std::string delta, std::string source, std::atomic<bool>* old_read,
             OldFileView view = {})
      : MemoryFiles(std::move(delta), source), source_bytes_(Bytes(source)),
        old_read_(old_read), view_(view) {}
  std::unique_ptr<ByteSource> OpenSource(ApplyContext& context) override {
    return std::unique_ptr<ByteSource>(
        new Noted(MemoryFiles::OpenSource(context), this));
  }
  uint64_t old_bytes_read = 0;

 private:
  class Noted : public ByteSource {
   public:
    Noted(std::unique_ptr<ByteSource> source, NotedFiles* files)
        : source_(std::move(source)), files_(files) {}
    uint64_t Size() const override { return source_->Size(); }
    size_t ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override {
      Note();
      files_->old_bytes_read += count;
      return source_->ReadAt(offset, bytes, count);
    }
    const uint8_t* View() override {
      if (!files_->view_.offered) return nullptr;
      Note();
      std::vector<uint8_t>& bytes = files_->source_bytes_;
      if (files_->view_.lost_at < bytes.size()) {
        std::fill(bytes.begin() + files_->view_.lost_at, bytes.end(), 0);
      }
      return bytes.data();
    }
    bool ViewIntact() override {
      cut_ = files_->view_.lost_at < files_->source_bytes_.size();
      return !cut_;
    }
    bool Failed() const override { return cut_; }
    std::string FailureText() const override { return cut_ ? "cut short" : ""; }

   private:
    void Note() {
      if (files_->old_read_ != nullptr) files_->old_read_->store(true);
    }
    std::unique_ptr<ByteSource> source_;
    NotedFiles* files_;
    bool cut_ = false;
  };
  std::vector<uint8_t> source_bytes_;
  std::atomic<bool>* old_read_;
  OldFileView view_;
};

void NoteProgress(void* user, uint32_t done, uint32_t) {
  Outcome* outcome = static_cast<Outcome*>(user);
  outcome->monotone = outcome->monotone && done >= outcome->progress;
  outcome->progress = done;
}

Outcome ApplyWith(const std::string& delta, const std::string& source, PatchReadAhead* ahead,
                  std::atomic<bool>* old_read = nullptr, OldFileView view = {}) {
  NotedFiles files(delta, source, old_read, view);
  ApplyContext context("d", "s", "o");
  Outcome outcome;
  context.SetReport(CollectLines, &outcome.printed);
  context.SetProgress(NoteProgress, &outcome);
  outcome.result = ApplyDelta(context, files, ahead);
  outcome.output = files.output;
  outcome.old_bytes_read = files.old_bytes_read;
  return outcome;
}

// The delta read ahead from memory gives the apply what its own reading
// gives: for a sound delta, a damaged control (the reading ahead reports,
// so the apply reads again and reports), a delta of another length than
// the bytes read ahead, and a reading left untaken.
TEST_F(PortableApplyTest, AReadingAheadGivesWhatTheApplyGivesAlone) {
  const std::string old_bytes = CompressibleBytes(3 << 20, 7);
  std::string new_bytes = old_bytes;
  for (size_t i = 0; i < new_bytes.size(); i += 4099) new_bytes[i] ^= 0x5A;
  const std::string delta = MakeDeltaBytes(old_bytes, new_bytes);
  std::string damaged = delta;
  damaged[damaged.size() - 40] ^= 0x10;
  const struct {
    const char* name;
    std::string applied;
    std::string read_ahead;
  } cases[] = {
      {"sound", delta, delta},
      {"damaged control", damaged, damaged},
      {"other length", delta.substr(0, delta.size() - 1), delta},
  };
  for (const auto& c : cases) {
    const Outcome alone = ApplyWith(c.applied, old_bytes, nullptr);
    PatchReadAhead ahead(reinterpret_cast<const uint8_t*>(c.read_ahead.data()), c.read_ahead.size());
    EXPECT_TRUE(ApplyWith(c.applied, old_bytes, &ahead) == alone) << c.name << ": " << alone.printed;
  }
  EXPECT_EQ(ApplyWith(delta, old_bytes, nullptr).output, new_bytes);
  EXPECT_EQ(ApplyWith(damaged, old_bytes, nullptr).result, delta::Result::DeltaUnreadable);
  // Taken, the reading stands for the file's control, which is not read
  // again: here the file's copy of it differs, and the apply still builds.
  PatchReadAhead sound(reinterpret_cast<const uint8_t*>(delta.data()), delta.size());
  EXPECT_EQ(ApplyWith(damaged, old_bytes, &sound).output, new_bytes);
  PatchReadAhead untaken(reinterpret_cast<const uint8_t*>(delta.data()), delta.size());
}

// Patch data large enough to be inflated while the control is read: the
// apply following the reading gives what the apply gives alone, whether
// the data is sound or damaged (refused whole, then inflated in steps up
// to the damage).
TEST_F(PortableApplyTest, PatchDataInflatedEarlyGivesWhatTheApplyGivesAlone) {
  const std::string old_bytes = CompressibleBytes(1 << 20, 11);
  const std::string new_bytes =
      old_bytes.substr(0, 500000) + RandomBytes(700000, 12) + old_bytes.substr(500000);
  const std::string delta = MakeDeltaBytes(old_bytes, new_bytes);
  std::string damaged = delta;
  damaged[delta.size() / 2] ^= 0x10;  // amid the patch data
  const std::string* deltas[] = {&delta, &damaged};
  for (const std::string* d : deltas) {
    const Outcome alone = ApplyWith(*d, old_bytes, nullptr);
    PatchReadAhead ahead(reinterpret_cast<const uint8_t*>(d->data()), d->size());
    const Outcome early = ApplyWith(*d, old_bytes, &ahead);
    EXPECT_TRUE(early == alone) << early.printed << " against " << alone.printed;
  }
  EXPECT_EQ(ApplyWith(delta, old_bytes, nullptr).output, new_bytes);
  EXPECT_NE(ApplyWith(damaged, old_bytes, nullptr).result, delta::Result::Applied);
}

// Holds a reading after a batch until the apply reads the old file (5 s at
// most); *followed tells whether it did meanwhile.
std::function<void()> HoldUntilRead(const std::atomic<bool>& old_read, bool* followed) {
  return [&old_read, followed] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!old_read.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *followed = *followed || old_read.load();
  };
}

// Held after its first instructions until the apply reads the old file,
// the reading is followed: the copies begin before the control's end. What
// the apply reports and how its progress moves are those of the apply
// alone: for a sound delta, a damaged control (found at its end, after
// copies were made), and a damaged old file (the output check fails).
TEST_F(PortableApplyTest, AnApplyFollowingTheReadingGivesWhatTheApplyGivesAlone) {
  const std::string old_bytes = CompressibleBytes(3 << 20, 8);
  std::string new_bytes = old_bytes;
  for (size_t i = 0; i < new_bytes.size(); i += 1021) new_bytes[i] ^= 0x5A;
  const std::string delta = MakeDeltaBytes(old_bytes, new_bytes);
  // The size word is checked when the control has been read.
  delta::DeltaImage image = delta::SplitDeltaBytes(delta);
  image.control[7] = char(image.control[7] + 8);
  const std::string damaged_control = delta::BuildDelta(image);
  std::string damaged_old = old_bytes;
  damaged_old[5000] ^= 1;
  const struct {
    const char* name;
    const std::string& delta;
    const std::string& old_file;
    delta::Result result;
  } cases[] = {
      {"sound", delta, old_bytes, delta::Result::Applied},
      {"damaged control", damaged_control, old_bytes, delta::Result::DeltaUnreadable},
      {"damaged old file", delta, damaged_old, delta::Result::ApplyFailed},
  };
  for (const auto& c : cases) {
    const Outcome alone = ApplyWith(c.delta, c.old_file, nullptr);
    EXPECT_EQ(alone.result, c.result) << c.name;
    std::atomic<bool> old_read{false};
    bool followed = false;
    const auto hold = HoldUntilRead(old_read, &followed);
    PatchReadAhead ahead(reinterpret_cast<const uint8_t*>(c.delta.data()), c.delta.size(), hold);
    const Outcome following = ApplyWith(c.delta, c.old_file, &ahead, &old_read);
    EXPECT_TRUE(followed) << c.name;
    EXPECT_TRUE(following == alone) << c.name << ": " << following.printed << " against "
                                    << alone.printed;
  }
  EXPECT_EQ(ApplyWith(delta, old_bytes, nullptr).output, new_bytes);
}

// Followed, an old file larger than the cache is read under the plan the
// reading has made: copies that go back to the file's start after more than
// any cache holds (without a plan, 64 pages of 1 MiB in the least recently
// used order, the start would be read again) still read each byte once,
// and the outcome is the apply's alone. The whole control is one batch,
// planned before it is handed on.
TEST_F(PortableApplyTest, AFollowedApplyOfAnOldFileLargerThanTheCacheReadsItOnce) {
  const size_t kNear = 8u << 20;
  const std::string old_bytes = CompressibleBytes((kMaxResidentPages + 4) * kPageBytes, 9);
  std::string near_edited = old_bytes.substr(0, kNear);
  for (size_t i = 0; i < near_edited.size(); i += 64 << 10) near_edited[i] ^= 0x5A;
  const std::string new_bytes = near_edited + old_bytes.substr(kNear) + old_bytes.substr(0, kNear);
  const std::string delta = MakeDeltaBytes(old_bytes, new_bytes);
  // Each byte once, and the two of the gzip magic looked at first.
  const uint64_t kReadOnce = old_bytes.size() + 2;
  const Outcome alone = ApplyWith(delta, old_bytes, nullptr);
  ASSERT_EQ(alone.result, delta::Result::Applied);
  EXPECT_EQ(alone.old_bytes_read, kReadOnce);
  std::atomic<bool> old_read{false};
  bool followed = false;
  const auto hold = HoldUntilRead(old_read, &followed);
  PatchReadAhead ahead(reinterpret_cast<const uint8_t*>(delta.data()), delta.size(), hold);
  const Outcome following = ApplyWith(delta, old_bytes, &ahead, &old_read);
  EXPECT_TRUE(followed);
  EXPECT_TRUE(following == alone) << following.printed;
  EXPECT_EQ(following.output, new_bytes);
  EXPECT_EQ(following.old_bytes_read, kReadOnce);
}

// An old file had in memory is copied from there, none of it read (but
// the gzip magic, looked at first, and a damaged file for its checksum),
// and the apply gives what it gives reading the file: alone and following
// the reading, for a sound delta and a damaged old file, with copies
// within and across the output's blocks.
TEST_F(PortableApplyTest, AnOldFileInMemoryGivesWhatReadingItGives) {
  const std::string old_bytes = CompressibleBytes(3 << 20, 13);
  std::string new_bytes = old_bytes.substr(1 << 20) + old_bytes.substr(0, 1 << 20);
  for (size_t i = 0; i < new_bytes.size(); i += 3001) new_bytes[i] ^= 0x5A;
  const std::string delta = MakeDeltaBytes(old_bytes, new_bytes);
  std::string damaged_old = old_bytes;
  damaged_old[70000] ^= 1;
  const OldFileView in_memory{true};
  const std::string* old_files[] = {&old_bytes, &damaged_old};
  for (const std::string* old_file : old_files) {
    for (bool follow : {false, true}) {
      const Outcome read = ApplyWith(delta, *old_file, nullptr);
      PatchReadAhead ahead(reinterpret_cast<const uint8_t*>(delta.data()), delta.size());
      const Outcome viewed =
          ApplyWith(delta, *old_file, follow ? &ahead : nullptr, nullptr, in_memory);
      EXPECT_TRUE(viewed == read) << viewed.printed << " against " << read.printed;
      EXPECT_GE(read.old_bytes_read, old_bytes.size() / 2);
      if (old_file == &old_bytes) {
        EXPECT_EQ(viewed.old_bytes_read, 2u);
      }
    }
  }
  EXPECT_EQ(ApplyWith(delta, old_bytes, nullptr, nullptr, in_memory).output, new_bytes);
}

// An old file in memory that lost bytes the copies took (read as zeros)
// fails the apply with the source's own text, not as a damaged file.
TEST_F(PortableApplyTest, AnOldFileCutShortInMemoryFailsTheApply) {
  const std::string old_bytes = CompressibleBytes(2 << 20, 14);
  std::string new_bytes = old_bytes;
  for (size_t i = 0; i < new_bytes.size(); i += 50000) new_bytes[i] ^= 0x5A;
  const std::string delta = MakeDeltaBytes(old_bytes, new_bytes);
  for (uint64_t lost_at : {uint64_t{0}, uint64_t{old_bytes.size() / 2}}) {
    const Outcome cut = ApplyWith(delta, old_bytes, nullptr, nullptr, OldFileView{true, lost_at});
    EXPECT_EQ(cut.result, delta::Result::ApplyFailed) << lost_at;
    EXPECT_EQ(cut.printed, "XDelta: read failed: cut short\n") << lost_at;
  }
}

// Each apply keeps its state in its own context: applies on several threads
// at once give what each gives alone.
TEST_F(PortableApplyTest, ApplyOnSeveralThreadsAtOnce) {
  std::vector<std::string> olds, news, deltas;
  for (uint32_t i = 0; i < 4; i++) {
    olds.push_back(CompressibleBytes(200000 + i * 1000, i));
    news.push_back(olds.back().substr(i * 5000) + RandomBytes(3000, i));
    deltas.push_back(MakeDeltaBytes(olds.back(), news.back()));
  }
  std::vector<std::unique_ptr<MemoryFiles>> files;
  std::vector<delta::Result> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < 4; i++) files.emplace_back(new MemoryFiles(deltas[i], olds[i]));
  for (size_t i = 0; i < 4; i++) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5 && results[i] == delta::Result::Applied; round++) {
        files[i]->output.clear();
        ApplyContext context("delta", "old", "new");
        results[i] = ApplyDelta(context, *files[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(results[i], delta::Result::Applied) << i;
    EXPECT_EQ(files[i]->output, news[i]) << i;
  }
}

TEST_F(PortableApplyTest, PathEntryMatchesTheFilesItWrites) {
  std::string old_bytes = RandomBytes(4000, 9);
  std::string new_bytes = old_bytes.substr(0, 1000) + "new" + old_bytes.substr(2000);
  std::string delta = MakeDelta("delta", old_bytes, new_bytes);
  Write("old", old_bytes);
  EXPECT_EQ(PortableApplyDeltaPatch(delta.c_str(), Path("old").c_str(), Path("new").c_str()),
            delta::Result::Applied);
  EXPECT_EQ(ReadFileBytes(Path("new")), new_bytes);
  std::string printed = Stderr([&] {
    EXPECT_EQ(PortableApplyDeltaPatch(delta.c_str(), Path("none").c_str(),
                                      Path("new").c_str()),
              delta::Result::SourceNotOpened);
  });
  EXPECT_EQ(printed, "XDelta: open " + Path("none") + " failed: No such file or directory\n");
}

// A source of a few pages read through a cache of at most kMaxResidentPages.
class SourcePagesTest : public ::testing::Test {
 protected:
  SourcePagesTest() : bytes_(Bytes(RandomBytes(kPageBytes * 2 + kPageBytes / 2, 3))),
                      file_(bytes_) {}
  Md5Bytes WholeMd5() const { return Md5Of(bytes_.data(), bytes_.size()); }
  std::vector<uint8_t> bytes_;
  MemorySource file_;
};

TEST_F(SourcePagesTest, PagesOfTheLastAndBeyond) {
  SourcePages pages(file_, uint32_t(bytes_.size()), false);
  EXPECT_EQ(pages.last_page(), 2u);
  uint32_t size = 0;
  ASSERT_NE(pages.Map(2, &size), nullptr);
  EXPECT_EQ(size, kPageBytes / 2);
  ASSERT_NE(pages.Map(0, &size), nullptr);
  EXPECT_EQ(size, kPageBytes);
}

TEST_F(SourcePagesTest, DigestIsTheWholeFileWhateverTheOrder) {
  SourcePages pages(file_, uint32_t(bytes_.size()), false);
  uint32_t size = 0;
  pages.Map(2, &size);
  pages.Map(0, &size);
  Md5Bytes digest{};
  ASSERT_TRUE(pages.Checksum(&digest));
  EXPECT_EQ(digest, WholeMd5());
}

// Under no-verify pages loaded in their turn are skipped; one loaded ahead of
// its turn is fed when the checksum reaches it.
TEST_F(SourcePagesTest, NoVerifyDigestCoversPagesLoadedAheadOnly) {
  SourcePages pages(file_, uint32_t(bytes_.size()), true);
  uint32_t size = 0;
  pages.Map(1, &size);
  pages.Map(0, &size);
  Md5Bytes digest{};
  ASSERT_TRUE(pages.Checksum(&digest));
  EXPECT_EQ(digest, Md5Of(bytes_.data() + kPageBytes, kPageBytes));
}

TEST(SourcePagesBoundTest, ResidentPagesStayWithinTheBound) {
  const uint32_t length = kPageBytes * (kMaxResidentPages + 6) + 10;
  std::vector<uint8_t> bytes(length, 7);
  MemorySource file(bytes);
  SourcePages pages(file, length, false);
  uint32_t size = 0;
  for (uint32_t pgno = 0; pgno <= pages.last_page(); pgno++) ASSERT_NE(pages.Map(pgno, &size), nullptr);
  EXPECT_EQ(pages.resident_pages(), kMaxResidentPages);
  Md5Bytes digest{};
  ASSERT_TRUE(pages.Checksum(&digest));
  EXPECT_EQ(digest, Md5Of(bytes.data(), bytes.size()));
}

ControlReading ReadBytes(const std::string& bytes) {
  MemorySource source(Bytes(bytes));
  SegmentStream stream(source, 0, false);
  return ReadControl(stream);
}

std::string Raw(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Header(uint32_t type, uint32_t size) {
  std::string out;
  for (uint32_t w : {type, size})
    for (int shift = 24; shift >= 0; shift -= 8) out += char(w >> shift);
  return out;
}

// The control reader's edges: numbers of five groups at most, flags that
// are any byte but 0, the size word, version-0 conversion.
TEST(ControlReaderTest, Cases) {
  const std::string md5(16, '\x11');
  // to_len 5, has_data, no sources, no instructions.
  const std::string empty_body = md5 + Raw({0x05, 0x01, 0, 0});
  struct Case {
    const char* what;
    std::string bytes;
    ControlFailure failure;
  };
  const Case cases[] = {
      {"empty current control", Header(0x8003, 72) + empty_body,
       ControlFailure::None},
      {"size word off by 8", Header(0x8003, 80) + empty_body,
       ControlFailure::Corrupt},
      {"other type", Header(0x8004, 72) + empty_body,
       ControlFailure::Corrupt},
      {"cut in the digest", Header(0x8003, 72) + md5.substr(0, 9), ControlFailure::ShortRead},
      {"five-group length", Header(0x8003, 72) + md5 + Raw({0xff, 0xff, 0xff, 0xff, 0x0f, 1, 0, 0}),
       ControlFailure::None},
      {"six-group length", Header(0x8003, 72) + md5 + Raw({0xff, 0xff, 0xff, 0xff, 0xff, 1, 1, 0, 0}),
       ControlFailure::Corrupt},
      {"instruction naming no source",
       Header(0x8003, 88) + md5 + Raw({5, 1, 0, 1, 0, 0, 5}),
       ControlFailure::BadSourceIndex},
      {"version 0 with an instruction",
       Header(0x2003, 112) + Raw({1, 0}) + md5 + md5 + Raw({0, 0, 1}),
       ControlFailure::Version0WithInstructions},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadBytes(c.bytes).failure, c.failure) << c.what;
  ControlReading five = ReadBytes(cases[4].bytes);
  EXPECT_EQ(five.control.to_len, 0xFFFFFFFFu);
}

// A number in base 128, low group first, in `groups` groups at least (the
// last ones 0x80 or 0x00 as needed); the top group may carry bits above
// the 32nd, which the reader drops.
std::string Varint(uint64_t value, int groups = 1) {
  std::string out;
  for (int group = 0; value >= 0x80 || group + 1 < groups; group++) {
    out += char(0x80 | (value & 0x7F));
    value >>= 7;
  }
  return out + char(value);
}

// A current control with one source (no name) and the instructions' bytes.
std::string OneSourceControl(const std::string& instructions, uint32_t count) {
  const std::string md5(16, '\x11');
  return Header(0x8003, 72 + 64 + 8 + 16 * count) + md5 + Raw({5, 1, 1}) + Raw({0}) + md5 +
         Raw({9, 0, 1}) + Varint(count) + instructions;
}

// Many instructions of numbers of one to five groups, read across the
// reader's 64 KiB steps: each one's numbers as written (bits above the
// 32nd dropped), and an over-long number, a cut or a bad index met where
// the bytes are read a word at a time, near a step's end or at the end.
TEST(ControlReaderTest, InstructionsOfEveryLengthAcrossSteps) {
  const uint32_t count = 30000;
  std::string bytes;
  std::vector<ControlInstruction> written;
  std::vector<size_t> starts;  // of each instruction in bytes
  for (uint32_t i = 0; i < count; i++) {
    ControlInstruction instruction;
    const int groups = int(i % 5) + 1;
    // Exactly `groups` groups, within 32 bits.
    const uint64_t top = groups == 1 ? 0 : uint64_t{1} << (7 * (groups - 1));
    const uint64_t offset = top | ((uint64_t{i} * 2654435761u) & (groups == 1 ? 0x7F : top - 1));
    // Five groups holding bits above the 32nd, every 7th instruction.
    const uint64_t length = i % 7 == 0 ? (uint64_t{0x7F} << 28 | i) : i % 300;
    instruction.offset = uint32_t(offset);
    instruction.length = uint32_t(length);
    starts.push_back(bytes.size());
    bytes += Varint(0) + Varint(offset, groups) + Varint(length, i % 7 == 0 ? 5 : 1);
    written.push_back(instruction);
  }
  ASSERT_GT(bytes.size(), 2u * kInflateStepBytes);
  const size_t head = OneSourceControl("", count).size();
  ControlReading whole = ReadBytes(OneSourceControl(bytes, count));
  ASSERT_EQ(whole.failure, ControlFailure::None);
  ASSERT_EQ(whole.control.instructions.size(), count);
  for (uint32_t i = 0; i < count; i++) {
    const ControlInstruction& read = whole.control.instructions[i];
    ASSERT_EQ(read.index, 0u) << i;
    ASSERT_EQ(read.offset, written[i].offset) << i;
    ASSERT_EQ(read.length, written[i].length) << i;
  }
  // The instruction that starts nearest before the first step's end.
  size_t at_step_end = 0;
  while (head + starts[at_step_end + 1] + 3 < kInflateStepBytes) at_step_end++;
  struct Case {
    const char* what;
    size_t instruction;  // whose offset is made over-long, or at whose end the bytes stop
    bool cut;
    ControlFailure failure;
  };
  const Case cases[] = {
      {"six groups mid-step", 100, false, ControlFailure::Corrupt},
      {"six groups across a step's end", at_step_end, false, ControlFailure::Corrupt},
      {"six groups in the last", count - 1, false, ControlFailure::Corrupt},
      {"cut after the first", 0, true, ControlFailure::ShortRead},
      {"cut mid-step", 5000, true, ControlFailure::ShortRead},
      {"cut before the last's length", count - 1, true, ControlFailure::ShortRead},
  };
  for (const Case& c : cases) {
    std::string changed = bytes;
    if (c.cut) {
      changed.resize(c.instruction + 1 < count ? starts[c.instruction + 1] : bytes.size() - 1);
    } else {
      changed.insert(starts[c.instruction] + 1, std::string(5, char(0x81)));
    }
    EXPECT_EQ(ReadBytes(OneSourceControl(changed, count)).failure, c.failure) << c.what;
  }
  std::string bad = bytes;
  bad[starts[7000]] = 3;
  bad[starts[9000]] = 1;
  ControlReading reading = ReadBytes(OneSourceControl(bad, count));
  EXPECT_EQ(reading.failure, ControlFailure::BadSourceIndex);
  EXPECT_EQ(reading.bad_index, 3u);
}

TEST(ControlReaderTest, Version0IsConvertedAsTheLibraryConvertsIt) {
  std::string md5(16, '\x22'), real_md5(16, '\x33'), source_md5(16, '\x44');
  std::string bytes = Header(0x2003, 96 + 48) + Raw({1, 7}) + md5 + real_md5 + Raw({9, 1}) +
                      source_md5 + real_md5 + Raw({0x55, 0});
  ControlReading reading = ReadBytes(bytes);
  ASSERT_EQ(reading.failure, ControlFailure::None);
  const Control& control = reading.control;
  EXPECT_TRUE(control.from_version0);
  EXPECT_EQ(control.to_len, 9u);
  EXPECT_EQ(Md5Hex(control.to_md5), std::string(32, '3'));
  ASSERT_EQ(control.sources.size(), 2u);
  EXPECT_EQ(control.sources[0].name, "(patch data)");
  EXPECT_TRUE(control.sources[0].isdata);
  EXPECT_EQ(control.sources[0].length, 7u);
  EXPECT_EQ(Md5Hex(control.sources[0].md5), std::string(30, '2') + "00");
  EXPECT_EQ(control.sources[1].name, "unnamed");
  EXPECT_EQ(control.sources[1].length, 0x55u);
}

}  // namespace
}  // namespace deltaup
