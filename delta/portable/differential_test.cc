// The portable backend held to the library backend: every delta that the
// project's writer makes over generated pairs, container variants of them,
// and mutated ones (each header byte flipped, each control byte flipped,
// cuts at every 64th of the file, sizes, counts and offsets out of range)
// is applied by both; exit value, standard-error text and output bytes must
// agree. The library side runs in a child process, so that its process-wide
// state starts fresh for each delta and a crash inside it is recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "delta/delta.h"
#include "delta/delta_testutil.h"
#include "delta/handle.h"
#include "delta/portable/control.h"
#include "delta/portable/md5_digest.h"
#include "delta/portable/portable_apply.h"

namespace deltaup {

// The delta driver's, and its tests' helpers.
using delta::ApplyDeltaPatch;
using delta::BuildDelta;
using delta::CompressibleBytes;
using delta::DeltaImage;
using delta::FileExists;
using delta::Gzip;
using delta::InitDeltaDriver;
using delta::RandomBytes;
using delta::ReadControl;
using delta::ReadFileBytes;
using delta::SplitDelta;
using delta::Version0Control;
using delta::WriteDeltaPatch;
using delta::WriteFileBytes;

namespace {

// The output's bytes are kept up to this size; larger ones are compared by
// their length and MD5 alone.
const uint64_t kKeptOutputBytes = 16u << 20;

struct Outcome {
  int result = 0;
  std::string printed;
  bool output_exists = false;
  uint64_t output_size = 0;
  std::string output_md5;
  std::string output;
  int signal = 0;  // the library's child was killed by this signal
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.result == b.result && a.printed == b.printed && a.output_exists == b.output_exists &&
         a.output_size == b.output_size && a.output_md5 == b.output_md5 && a.output == b.output;
}

std::string Describe(const Outcome& outcome) {
  std::string text = "result " + std::to_string(outcome.result);
  if (outcome.signal != 0) text += " (signal " + std::to_string(outcome.signal) + ")";
  text += outcome.output_exists ? ", output of " + std::to_string(outcome.output_size) +
                                      " bytes, MD5 " + outcome.output_md5
                                : ", no output";
  return text + ", printed:\n" + outcome.printed;
}

// One generated pair of files, and the delta the writer made for it.
struct Pair {
  std::string name;
  std::string old_bytes;
  std::string new_bytes;
  std::string delta;
};

std::string Slice(const std::string& bytes, size_t at, size_t count) {
  return at < bytes.size() ? bytes.substr(at, count) : std::string();
}

// Pairs of several sizes and kinds of change.
std::vector<Pair> MakePairs() {
  std::vector<Pair> pairs;
  auto add = [&](const std::string& name, std::string old_bytes, std::string new_bytes) {
    pairs.push_back({name, std::move(old_bytes), std::move(new_bytes), ""});
  };
  add("both_empty", "", "");
  add("empty_old", "", RandomBytes(500, 1));
  add("empty_new", RandomBytes(500, 2), "");
  add("one_byte", "a", "b");
  add("one_byte_same", "a", "a");
  add("one_to_many", "x", RandomBytes(3000, 3));
  const size_t sizes[] = {2, 17, 300, 4096, 20000, 100000};
  uint32_t seed = 10;
  for (size_t size : sizes) {
    std::mt19937 random(seed);
    std::string base = size >= 4096 ? CompressibleBytes(size, seed) : RandomBytes(size, seed);
    std::string tag = std::to_string(size);
    add("same_" + tag, base, base);
    add("unrelated_" + tag, base, RandomBytes(size, seed + 1));
    for (int variant = 0; variant < 4; variant++) {
      std::string edited = base;
      for (int i = 0; i < 1 + variant * 3 && !edited.empty(); i++)
        edited[random() % edited.size()] ^= char(1 + random() % 255);
      add("edits_" + tag + "_" + std::to_string(variant), base, edited);
      size_t at = random() % (size + 1);
      add("insert_" + tag + "_" + std::to_string(variant), base,
          base.substr(0, at) + RandomBytes(1 + random() % 700, seed + variant) + Slice(base, at, size));
      size_t cut = random() % (size / 2 + 1);
      add("delete_" + tag + "_" + std::to_string(variant), base,
          base.substr(0, at) + Slice(base, at + cut, size));
      size_t a = random() % (size / 2 + 1), b = a + random() % (size / 2 + 1);
      add("move_" + tag + "_" + std::to_string(variant), base,
          Slice(base, b, size) + Slice(base, a, b - a) + base.substr(0, a));
    }
    add("append_" + tag, base, base + RandomBytes(100, seed + 7));
    add("prepend_" + tag, base, RandomBytes(100, seed + 8) + base);
    add("twice_" + tag, base, base + base);
    seed += 10;
  }
  // The shapes the delta tests make: text with lines changed, and many
  // small changes scattered over a larger file.
  std::string text;
  for (int line = 0; line < 60; line++) text += "line " + std::to_string(line * 7919 % 1000) + " of the text\n";
  std::string edited_text = text;
  for (size_t at = 40; at + 8 < edited_text.size(); at += 150) edited_text.replace(at, 3, "CHANGED");
  add("text", text, edited_text);
  std::string scattered_old = CompressibleBytes(1200000, 77);
  std::string scattered_new = scattered_old;
  for (size_t at = 1000; at + 16 < scattered_new.size(); at += 4999) scattered_new[at] ^= 0x5A;
  add("scattered", scattered_old, scattered_new);
  // Across source pages: 1 MiB is the page size.
  std::string big = CompressibleBytes(2621440, 99);
  std::string moved = Slice(big, 1500000, big.size()) + big.substr(0, 1500000);
  moved[1048570] ^= 0x55;
  add("pages_moved", big, moved);
  add("pages_edit", big, big.substr(0, 2000000) + "inserted" + Slice(big, 2000000, big.size()));
  // More than 1 MiB of patch data and of gzip control, inflated ahead of
  // their reading: bytes changed a few apart at random and a large insertion.
  std::string many_old = CompressibleBytes(8000000, 55);
  std::string many_new = many_old;
  std::mt19937 gaps(57);
  for (size_t at = 5; at < many_new.size(); at += 3 + gaps() % 28) many_new[at] ^= 0x33;
  add("ahead_many_copies", many_old,
      many_new.substr(0, 1000000) + RandomBytes(1500000, 56) + Slice(many_new, 1000000, many_new.size()));
  return pairs;
}

// Library workers at once: the library side waits mostly on the system.
const int kWorkers = 4;

class DifferentialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("EDSIO_DEVEL");
    InitDeltaDriver();
    char dir[] = "/tmp/deltaup-differential-XXXXXX";
    dir_ = mkdtemp(dir);
    for (int i = 0; i < kWorkers; i++) {
      Slot slot;
      slot.dir = Path("slot" + std::to_string(i));
      std::filesystem::create_directory(slot.dir);
      slots_.push_back(slot);
    }
    pairs_ = new std::vector<Pair>(MakePairs());
    for (Pair& pair : *pairs_) {
      std::string old_path = dir_ + "/" + pair.name + ".old";
      std::string new_path = dir_ + "/" + pair.name + ".new";
      std::string delta_path = dir_ + "/" + pair.name + ".delta";
      WriteFileBytes(old_path, pair.old_bytes);
      WriteFileBytes(new_path, pair.new_bytes);
      ASSERT_EQ(WriteDeltaPatch(old_path.c_str(), new_path.c_str(), delta_path.c_str(),
                                pair.name.c_str(), pair.name.c_str(), nullptr),
                0);
      pair.delta = ReadFileBytes(delta_path);
      unlink(new_path.c_str());
      unlink(delta_path.c_str());
    }
  }
  static void TearDownTestSuite() {
    for (Slot& slot : slots_) StopWorker(slot);
    std::filesystem::remove_all(dir_);
    delete pairs_;
    std::printf("differential: %d deltas applied by both backends, %d of them mutated; "
                "%d disagreements; %d library crashes (%s)\n",
                total_, mutated_, disagreements_, crashes_, crash_kinds_.c_str());
  }

  static std::string Path(const std::string& name) { return dir_ + "/" + name; }

  // A library worker: one child process that applies a delta per request
  // (no fork per delta) in a folder of its own, so that several run at once;
  // the one process-wide state that reaches the answers (no_verify, which the
  // next read warns about) is cleared before each. When the child dies, the
  // next request starts another. The portable side then applies the same
  // delta in the same folder, so that the texts name the same paths.
  struct Slot {
    std::string dir;
    pid_t worker = 0;
    int request_fd = -1;
    int answer_fd = -1;
    bool busy = false;
    std::string label;
    std::string source;
    bool mutated = false;
  };

  static void StartWorker(Slot& slot) {
    int requests[2], answers[2];
    ASSERT_EQ(pipe(requests), 0);
    ASSERT_EQ(pipe(answers), 0);
    fflush(stderr);
    slot.worker = fork();
    if (slot.worker == 0) {
      close(requests[1]);
      close(answers[0]);
      // Other workers' pipes stay theirs, so that each sees its own end.
      for (Slot& other : slots_) {
        if (&other == &slot || other.worker <= 0) continue;
        close(other.request_fd);
        close(other.answer_fd);
      }
      ServeRequests(slot.dir, requests[0], answers[1]);
      _exit(0);
    }
    close(requests[0]);
    close(answers[1]);
    slot.request_fd = requests[1];
    slot.answer_fd = answers[0];
  }

  static void ServeRequests(const std::string& dir, int requests, int answers) {
    FILE* printed = fopen((dir + "/library.stderr").c_str(), "wb");
    dup2(fileno(printed), 2);
    std::string delta = dir + "/delta", output = dir + "/output";
    char source[4096];
    ssize_t got;
    while ((got = read(requests, source, sizeof source - 1)) > 0) {
      source[got] = 0;
      (void)!ftruncate(2, 0);
      lseek(2, 0, SEEK_SET);
      int8_t result = static_cast<int8_t>(ApplyDeltaPatch(delta.c_str(), source, output.c_str()));
      fflush(stderr);
      if (write(answers, &result, 1) != 1) break;
    }
  }

  static Outcome LibraryAnswer(Slot& slot) {
    Outcome outcome;
    int8_t result = 0;
    if (read(slot.answer_fd, &result, 1) == 1) {
      outcome.result = result;
    } else {
      int status = 0;
      waitpid(slot.worker, &status, 0);
      outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
      slot.worker = 0;
      StopWorker(slot);
    }
    outcome.printed = ReadFileBytes(slot.dir + "/library.stderr");
    TakeOutput(slot.dir + "/output", &outcome);
    return outcome;
  }

  static void StopWorker(Slot& slot) {
    close(slot.request_fd);
    close(slot.answer_fd);
    if (slot.worker > 0) {
      int status = 0;
      waitpid(slot.worker, &status, 0);
    }
    slot.worker = 0;
  }

  static void AddLine(void* user, const std::string& line) {
    *static_cast<std::string*>(user) += line;
  }

  static Outcome RunPortable(const Slot& slot) {
    Outcome outcome;
    ApplyContext context(slot.dir + "/delta", slot.source, slot.dir + "/output");
    context.SetReport(AddLine, &outcome.printed);
    outcome.result = static_cast<int>(PortableApplyDeltaPatch(context));
    TakeOutput(slot.dir + "/output", &outcome);
    return outcome;
  }

  static void TakeOutput(const std::string& path, Outcome* outcome) {
    outcome->output_exists = FileExists(path);
    if (outcome->output_exists) {
      FILE* file = std::fopen(path.c_str(), "rb");
      Md5Digest md5;
      std::vector<uint8_t> block(1 << 20);
      size_t got;
      while (file != nullptr && (got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        md5.Update(block.data(), got);
        if (outcome->output_size + got <= kKeptOutputBytes)
          outcome->output.append(reinterpret_cast<char*>(block.data()), got);
        outcome->output_size += got;
      }
      if (file != nullptr) std::fclose(file);
      outcome->output_md5 = Md5Hex(md5.Final());
      if (outcome->output_size > kKeptOutputBytes) outcome->output.clear();
    }
    unlink(path.c_str());
  }

  // Applies delta_bytes to the source file with both backends and compares
  // (when a slot is next needed, or at Drain). The source file must stay as
  // it is until then.
  static void Compare(const std::string& label, const std::string& delta_bytes,
                      const std::string& source_path, bool mutated) {
    Slot& slot = slots_[next_slot_++ % slots_.size()];
    if (slot.busy) Finish(slot);
    if (slot.worker <= 0) StartWorker(slot);
    WriteFileBytes(slot.dir + "/delta", delta_bytes);
    slot.label = label;
    slot.source = source_path;
    slot.mutated = mutated;
    slot.busy = true;
    if (write(slot.request_fd, source_path.data(), source_path.size()) !=
        ssize_t(source_path.size()))
      ADD_FAILURE() << label << ": the library worker takes no request";
  }

  static void Drain() {
    for (Slot& slot : slots_)
      if (slot.busy) Finish(slot);
  }

  static void Finish(Slot& slot) {
    slot.busy = false;
    Outcome library = LibraryAnswer(slot);
    Outcome portable = RunPortable(slot);
    const std::string& label = slot.label;
    total_ += 1;
    if (slot.mutated) mutated_ += 1;
    if (library.signal != 0) {
      crashes_ += 1;
      std::string kind = label.substr(0, label.find(' '));
      if (crash_kinds_.find(kind) == std::string::npos)
        crash_kinds_ += (crash_kinds_.empty() ? "" : ", ") + kind;
      EXPECT_LT(portable.result, 0) << label << ": the library crashed, ours must refuse";
      return;
    }
    if (library == portable) return;
    disagreements_ += 1;
    ADD_FAILURE() << label << "\nlibrary: " << Describe(library)
                  << "\nportable: " << Describe(portable);
  }

  void TearDown() override { Drain(); }

  static std::string OldPath(const Pair& pair) { return Path(pair.name + ".old"); }

  // Up to count pairs whose delta is at most limit bytes, spread over the
  // kinds and sizes, for the sweeps that make many deltas of each.
  static std::vector<const Pair*> SmallPairs(size_t limit, size_t count) {
    std::vector<const Pair*> small;
    for (const Pair& pair : *pairs_)
      if (pair.delta.size() <= limit) small.push_back(&pair);
    if (small.size() <= count) return small;
    std::vector<const Pair*> spread;
    for (size_t i = 0; i < count; i++) spread.push_back(small[i * small.size() / count]);
    return spread;
  }

  static std::string dir_;
  static std::vector<Pair>* pairs_;
  static int total_, mutated_, disagreements_, crashes_;
  static std::string crash_kinds_;
  static std::vector<Slot> slots_;
  static size_t next_slot_;
};
std::vector<DifferentialTest::Slot> DifferentialTest::slots_;
size_t DifferentialTest::next_slot_ = 0;


std::string DifferentialTest::dir_;
std::vector<Pair>* DifferentialTest::pairs_ = nullptr;
int DifferentialTest::total_ = 0;
int DifferentialTest::mutated_ = 0;
int DifferentialTest::disagreements_ = 0;
int DifferentialTest::crashes_ = 0;
std::string DifferentialTest::crash_kinds_;

// Every writer delta over its own old file, over an old file of the right
// length with other bytes, one byte short, missing, and gzip-compressed.
TEST_F(DifferentialTest, WriterDeltasOverTheirSourcesAndWrongOnes) {
  for (const Pair& pair : *pairs_) {
    Compare("writer " + pair.name, pair.delta, OldPath(pair), false);
    std::string other = pair.old_bytes;
    if (!other.empty()) other[other.size() / 2] ^= 0x20;
    std::string wrong = Path(pair.name + ".wrong"), shorter = Path(pair.name + ".short");
    std::string gzipped = Path(pair.name + ".gz");
    WriteFileBytes(wrong, other);
    Compare("writer-wrong-bytes " + pair.name, pair.delta, wrong, false);
    WriteFileBytes(shorter, Slice(pair.old_bytes, 1, pair.old_bytes.size()));
    Compare("writer-short " + pair.name, pair.delta, shorter, false);
    WriteFileBytes(gzipped, Gzip(pair.old_bytes));
    Compare("writer-gzip-source " + pair.name, pair.delta, gzipped, false);
    std::string cut = Path(pair.name + ".gz-cut");
    WriteFileBytes(cut, Gzip(pair.old_bytes).substr(0, 30));
    Compare("writer-gzip-source-cut " + pair.name, pair.delta, cut, true);
  }
  Compare("writer-missing-source", (*pairs_)[10].delta, Path("missing"), false);
  Compare("writer-source-is-folder", (*pairs_)[10].delta, dir_, false);
}

// The same deltas in every container the reader accepts: each magic, plain
// segments, the flags one at a time, the whole file gzip-compressed.
TEST_F(DifferentialTest, ContainerVariants) {
  std::vector<const Pair*> chosen = SmallPairs(1 << 20, 40);
  // The pairs across source pages, for the no-verify digest of pages loaded
  // out of order.
  for (const Pair& pair : *pairs_)
    if (pair.name.rfind("pages_", 0) == 0) chosen.push_back(&pair);
  for (const Pair* pair : chosen) {
    WriteFileBytes(Path("split"), pair->delta);
    DeltaImage base = SplitDelta(Path("split"));
    std::vector<std::pair<std::string, DeltaImage>> variants;
    for (const char* magic : {"%XDZ003%", "%XDZ002%", "%XDZ001%", "%XDELTA%", "%XDZ005%"}) {
      DeltaImage v = base;
      v.magic = v.trailing_magic = magic;
      v.has_tail_magic = std::string(magic) != "%XDZ002%";
      variants.push_back({std::string("magic ") + magic, v});
    }
    DeltaImage mixed = base;
    mixed.magic = "%XDZ003%";
    variants.push_back({"magic-mixed", mixed});
    for (uint32_t flags : {0u, 1u, 2u, 4u, 8u | 1u, 8u | 2u, 8u | 4u, 0xFFFFFFF8u, 8u | 0x10u}) {
      DeltaImage v = base;
      v.flags = flags;
      variants.push_back({"flags " + std::to_string(flags), v});
    }
    DeltaImage names = base;
    names.from_name = std::string(300, 'f');
    names.to_name = "";
    variants.push_back({"names", names});
    for (const auto& variant : variants)
      Compare(variant.first + " " + pair->name, BuildDelta(variant.second), OldPath(*pair), false);
    std::string gzipped = Gzip(pair->delta);
    Compare("gzip-whole " + pair->name, gzipped, OldPath(*pair), false);
    // A gzip stream cut short reads as what it held; damaged, it is refused.
    Compare("gzip-whole-cut " + pair->name, gzipped.substr(0, gzipped.size() / 2), OldPath(*pair),
            true);
    Compare("gzip-whole-header-only " + pair->name, gzipped.substr(0, 8), OldPath(*pair), true);
    std::string damaged = gzipped;
    damaged[12] ^= 0x55;
    Compare("gzip-whole-damaged " + pair->name, damaged, OldPath(*pair), true);
  }
}

// Each byte of the fixed header flipped, in each small writer delta.
TEST_F(DifferentialTest, HeaderBytesFlipped) {
  for (const Pair* pair : SmallPairs(4096, 24)) {
    for (size_t at = 0; at < 32; at++) {
      for (uint8_t mask : {0xFF, 0x01}) {
        std::string bytes = pair->delta;
        bytes[at] ^= char(mask);
        Compare("header-flip " + pair->name + " byte " + std::to_string(at), bytes, OldPath(*pair),
                true);
      }
    }
  }
}

// Each byte of the control flipped (in a gzip and in a plain container) and
// each byte of the tail.
TEST_F(DifferentialTest, ControlAndTailBytesFlipped) {
  for (const Pair* pair : SmallPairs(2048, 10)) {
    WriteFileBytes(Path("split"), pair->delta);
    DeltaImage base = SplitDelta(Path("split"));
    for (uint32_t flags : {8u, 0u}) {
      for (size_t at = 0; at < base.control.size(); at++) {
        for (uint8_t mask : {0xFF, 0x01}) {
          DeltaImage v = base;
          v.flags = flags;
          v.control[at] ^= char(mask);
          Compare("control-flip " + pair->name + " byte " + std::to_string(at), BuildDelta(v),
                  OldPath(*pair), true);
        }
      }
    }
    for (size_t back = 1; back <= 12; back++) {
      std::string bytes = pair->delta;
      bytes[bytes.size() - back] ^= char(0xFF);
      Compare("tail-flip " + pair->name + " byte -" + std::to_string(back), bytes, OldPath(*pair),
              true);
    }
  }
}

// The file cut at every 64th of its length, gzip and plain.
TEST_F(DifferentialTest, CutsAtEverySixtyFourth) {
  for (const Pair* pair : SmallPairs(1 << 16, 20)) {
    WriteFileBytes(Path("split"), pair->delta);
    DeltaImage plain = SplitDelta(Path("split"));
    plain.flags = 0;
    for (const std::string& bytes : {pair->delta, BuildDelta(plain)}) {
      for (size_t k = 0; k < 64; k++)
        Compare("cut " + pair->name + " at " + std::to_string(k) + "/64",
                bytes.substr(0, bytes.size() * k / 64), OldPath(*pair), true);
    }
  }
}

uint32_t WordAt(const std::string& bytes, size_t at) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4; i++) word = word << 8 | uint8_t(bytes[at + i]);
  return word;
}

// The pair whose patch data and control are inflated ahead of their
// reading, whole and with a byte of either segment damaged at each 8th.
TEST_F(DifferentialTest, LargeSegmentsDamaged) {
  const Pair* pair = nullptr;
  for (const Pair& each : *pairs_)
    if (each.name == "ahead_many_copies") pair = &each;
  ASSERT_NE(pair, nullptr);
  const std::string& delta = pair->delta;
  const uint32_t names = WordAt(delta, 12);
  const size_t data_start = 32 + (names >> 16) + (names & 0xFFFF);
  const size_t control_start = WordAt(delta, delta.size() - 12);
  const size_t control_end = delta.size() - 12;
  ASSERT_GE(control_start - data_start, size_t{1} << 20);
  ASSERT_GE(control_end - control_start, size_t{1} << 20);
  Compare("ahead whole", delta, OldPath(*pair), false);
  for (size_t k = 1; k < 8; k++) {
    std::string data = delta, control = delta;
    data[data_start + (control_start - data_start) * k / 8] ^= 0x55;
    control[control_start + (control_end - control_start) * k / 8] ^= 0x55;
    Compare("ahead data-flip at " + std::to_string(k) + "/8", data, OldPath(*pair), true);
    Compare("ahead control-flip at " + std::to_string(k) + "/8", control, OldPath(*pair), true);
  }
}

// A control serialized as the library writes it, from its fields; size_word
// adjusts the size word by that much.
std::string Varint(uint32_t value) {
  std::string out;
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    out += char(value != 0 ? byte | 0x80 : byte);
  } while (value != 0);
  return out;
}

std::string Words(uint32_t a, uint32_t b) {
  std::string out;
  for (uint32_t w : {a, b})
    for (int shift = 24; shift >= 0; shift -= 8) out += char(w >> shift);
  return out;
}

std::string Serialize(const Control& control, uint32_t sources, uint32_t instructions,
                      int64_t size_adjust) {
  std::string body(control.to_md5.begin(), control.to_md5.end());
  body += Varint(control.to_len) + char(control.has_data) + Varint(sources);
  uint64_t size = 72 + 16 * uint64_t{instructions};
  for (const ControlSource& s : control.sources) {
    body += Varint(uint32_t(s.name.size())) + s.name + std::string(s.md5.begin(), s.md5.end()) +
            Varint(s.length) + char(s.isdata) + char(s.sequential);
    size += 64 + ((s.name.size() + 8) & ~size_t{7});
  }
  body += Varint(instructions);
  for (const ControlInstruction& i : control.instructions)
    body += Varint(i.index) + Varint(i.offset) + Varint(i.length);
  return Words(kCurrentControlType, uint32_t(size + size_adjust)) + body;
}

Control Parse(const std::string& bytes) {
  MemorySource source(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  SegmentStream stream(source, 0, false);
  return ReadControl(stream).control;
}

// Copies of every short length and a few longer, from the old file (at
// offsets all over it, some ending at a page's or the file's end) and from
// the patch data in turns, the data segment gzipped and plain: the output
// and the reports are the library's.
TEST_F(DifferentialTest, ShortCopiesOfEveryLength) {
  const Pair* pair = nullptr;
  for (const Pair& candidate : *pairs_) {
    if (candidate.old_bytes.size() >= (1u << 17) && candidate.old_bytes.size() < (8u << 20)) {
      pair = &candidate;
      break;
    }
  }
  ASSERT_NE(pair, nullptr);
  const std::string& old_bytes = pair->old_bytes;
  const uint32_t old_length = uint32_t(old_bytes.size());
  Control control;
  control.has_data = true;
  control.sources.resize(2);
  control.sources[0].name = "(patch data)";
  control.sources[0].isdata = true;
  control.sources[0].sequential = true;
  control.sources[1].length = old_length;
  control.sources[1].md5 = Md5Of(reinterpret_cast<const uint8_t*>(old_bytes.data()), old_length);
  std::string data, output;
  uint32_t seed = 1;
  for (uint32_t length = 1; length <= 300; length += length < 40 ? 1 : 37) {
    for (uint32_t turn = 0; turn < 4; turn++) {
      seed = seed * 1103515245u + 12345u;
      uint32_t offset = seed % (old_length - length);
      if (turn == 1) offset = (offset | 0xFFFFu) - length + 1;  // ends at a 64 KiB boundary
      if (turn == 2) offset = old_length - length;              // ends at the file's end
      if (offset + length > old_length) offset = old_length - length;
      control.instructions.push_back({1, offset, length});
      output += old_bytes.substr(offset, length);
      const std::string added = RandomBytes(length, seed);
      control.instructions.push_back({0, 0, length});
      data += added;
      output += added;
    }
  }
  control.sources[0].length = uint32_t(data.size());
  control.sources[0].md5 = Md5Of(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  control.to_len = uint32_t(output.size());
  control.to_md5 = Md5Of(reinterpret_cast<const uint8_t*>(output.data()), output.size());
  DeltaImage image;
  image.data = data;
  image.control = Serialize(control, 2, uint32_t(control.instructions.size()), 0);
  Compare("short copies " + pair->name, BuildDelta(image), OldPath(*pair), false);
  image.flags = 0;
  Compare("plain short copies " + pair->name, BuildDelta(image), OldPath(*pair), false);
  Drain();
}

// Sizes, counts, offsets and indices out of range, one field at a time.
TEST_F(DifferentialTest, FieldsOutOfRange) {
  const uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (const Pair* pair : SmallPairs(1 << 16, 40)) {
    WriteFileBytes(Path("split"), pair->delta);
    DeltaImage base = SplitDelta(Path("split"));
    const Control control = Parse(base.control);
    std::vector<std::pair<std::string, std::function<void(Control&, uint32_t)>>> fields = {
        {"to_len", [](Control& c, uint32_t v) { c.to_len = v; }},
        {"source_len", [](Control& c, uint32_t v) { if (!c.sources.empty()) c.sources.back().length = v; }},
        {"data_len", [](Control& c, uint32_t v) { if (!c.sources.empty()) c.sources[0].length = v; }},
        {"offset", [](Control& c, uint32_t v) { for (auto& i : c.instructions) if (i.index == 1) { i.offset = v; break; } }},
        {"length", [](Control& c, uint32_t v) { if (!c.instructions.empty()) c.instructions.back().length = v; }},
        {"index", [](Control& c, uint32_t v) { if (!c.instructions.empty()) c.instructions[0].index = v; }},
    };
    auto apply = [&](const std::string& label, const Control& c, uint32_t sources,
                     uint32_t instructions, int64_t adjust) {
      DeltaImage v = base;
      v.control = Serialize(c, sources, instructions, adjust);
      Compare(label + " " + pair->name, BuildDelta(v), OldPath(*pair), true);
      // Plain segments: reading past the patch data reads what follows it.
      v.flags = 0;
      Compare("plain-" + label + " " + pair->name, BuildDelta(v), OldPath(*pair), true);
    };
    for (const auto& field : fields) {
      std::vector<uint32_t> values(std::begin(extremes), std::end(extremes));
      values.push_back(control.to_len + 1);
      values.push_back(control.to_len - 1);
      values.push_back(2);
      for (uint32_t value : values) {
        Control c = control;
        field.second(c, value);
        apply(field.first + "=" + std::to_string(value), c, uint32_t(c.sources.size()),
              uint32_t(c.instructions.size()), 0);
      }
    }
    uint32_t sources = uint32_t(control.sources.size());
    uint32_t instructions = uint32_t(control.instructions.size());
    for (uint32_t count : {sources + 1, sources - 1, 0x7FFFFFFFu, 0xFFFFFFFFu})
      apply("source-count=" + std::to_string(count), control, count, instructions, 0);
    for (uint32_t count : {instructions + 1, instructions - 1, 0x7FFFFFFFu, 0xFFFFFFFFu})
      apply("instruction-count=" + std::to_string(count), control, sources, count, 0);
    for (int64_t adjust : {-8, -1, 1, 8, 4096})
      apply("size-word" + std::to_string(adjust), control, sources, instructions, adjust);
    if (!control.sources.empty()) {
      Control flipped = control;
      for (ControlSource& s : flipped.sources) s.sequential = !s.sequential;
      apply("sequential-flipped", flipped, sources, instructions, 0);
      Control swapped = control;
      std::reverse(swapped.sources.begin(), swapped.sources.end());
      apply("sources-reversed", swapped, sources, instructions, 0);
      // The patch data stored in the reverse order of its copies, the source
      // not sequential: each copy names its bytes' offset.
      if (control.sources[0].isdata) {
        Control reversed = control;
        std::vector<std::pair<uint32_t, uint32_t>> pieces;
        uint32_t at = 0;
        for (const ControlInstruction& i : control.instructions) {
          if (i.index != 0) continue;
          pieces.push_back({at, i.length});
          at += i.length;
        }
        std::string data;
        std::vector<uint32_t> offsets(pieces.size());
        for (size_t k = pieces.size(); k-- > 0;) {
          offsets[k] = uint32_t(data.size());
          data += Slice(base.data, pieces[k].first, pieces[k].second);
        }
        size_t k = 0;
        for (ControlInstruction& i : reversed.instructions)
          if (i.index == 0) i.offset = offsets[k++];
        reversed.sources[0].sequential = false;
        reversed.sources[0].length = uint32_t(data.size());
        reversed.sources[0].md5 = Md5Of(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        for (uint32_t flags : {8u, 0u}) {
          DeltaImage v = base;
          v.flags = flags;
          v.data = data;
          v.control = Serialize(reversed, sources, instructions, 0);
          Compare("data-out-of-order flags " + std::to_string(flags) + " " + pair->name,
                  BuildDelta(v), OldPath(*pair), false);
        }
      }
      Control named = control;
      named.sources[0].name = std::string(5000, 'n');
      apply("long-name", named, sources, instructions, 0);
    }
    for (int64_t offset : {int64_t{0}, int64_t{31}, int64_t{1} << 31, int64_t{0xFFFFFFFF}}) {
      DeltaImage v = base;
      v.control_offset_override = offset;
      Compare("control-offset=" + std::to_string(offset) + " " + pair->name, BuildDelta(v),
              OldPath(*pair), true);
      v.flags = 0;
      Compare("plain-control-offset=" + std::to_string(offset) + " " + pair->name, BuildDelta(v),
              OldPath(*pair), true);
    }
  }
}

// Version-0 controls as the library's serializer writes them, with and
// without instructions (the library aborts converting the latter).
TEST_F(DifferentialTest, Version0Controls) {
  const Pair& pair = (*pairs_)[10];
  WriteFileBytes(Path("split"), pair.delta);
  DeltaImage base = SplitDelta(Path("split"));
  WriteFileBytes(Path("v0.old"), std::string(85, 'o'));
  for (guint32 sources : {0u, 1u, 2u, 3u}) {
    for (guint32 instructions : {0u, 1u, 3u}) {
      DeltaImage v = base;
      v.control = Version0Control(sources, instructions);
      std::string label = "version0 " + std::to_string(sources) + " sources " +
                          std::to_string(instructions) + " instructions";
      Compare(label, BuildDelta(v), OldPath(pair), false);
      Compare(label + " 85-byte source", BuildDelta(v), Path("v0.old"), false);
    }
  }
}


// Deltas made elsewhere by the project's own code (the fuzz corpus, the
// kill sweep's product trees, the bench pairs), named by
// DELTAUP_DIFFERENTIAL_CORPUS: entries separated by ';', each FOLDER=SOURCE
// (every file of FOLDER a delta of SOURCE) or FOLDER (every NAME.delta of
// it a delta of NAME.old beside it). Each is compared as it is, over a
// source one byte short, and, up to kMutatedPerFolder in each folder, with
// each header byte flipped and cut at every 64th. Without the variable
// there is nothing to compare.
const size_t kMutatedPerFolder = 6000;
const size_t kMutatedDeltaBytes = 1 << 16;

struct CorpusDelta {
  std::string delta;
  std::string source;
};

std::vector<CorpusDelta> CorpusEntries(const std::string& entry) {
  std::vector<CorpusDelta> found;
  const size_t equals = entry.find('=');
  const std::string folder = entry.substr(0, equals);
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(folder, error))
    if (file.is_regular_file()) names.push_back(file.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (equals != std::string::npos) {
      found.push_back({folder + "/" + name, entry.substr(equals + 1)});
    } else if (name.size() > 6 && name.compare(name.size() - 6, 6, ".delta") == 0) {
      found.push_back({folder + "/" + name, folder + "/" + name.substr(0, name.size() - 6) + ".old"});
    }
  }
  return found;
}

TEST_F(DifferentialTest, CorpusFolders) {
  const char* corpus = std::getenv("DELTAUP_DIFFERENTIAL_CORPUS");
  if (corpus == nullptr || *corpus == '\0') GTEST_SKIP() << "DELTAUP_DIFFERENTIAL_CORPUS is not set";
  std::string entries = corpus;
  size_t compared = 0;
  for (size_t start = 0; start <= entries.size();) {
    size_t end = entries.find(';', start);
    if (end == std::string::npos) end = entries.size();
    const std::string entry = entries.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const std::vector<CorpusDelta> deltas = CorpusEntries(entry);
    EXPECT_FALSE(deltas.empty()) << entry << " holds no delta";
    size_t mutated = 0;
    for (const CorpusDelta& item : deltas) {
      const std::string bytes = ReadFileBytes(item.delta);
      const std::string label = item.delta.substr(item.delta.find_last_of('/') + 1);
      Compare("corpus " + label, bytes, item.source, false);
      compared += 1;
      if (bytes.size() > kMutatedDeltaBytes || mutated >= kMutatedPerFolder) continue;
      std::error_code error;
      const uintmax_t source_size = std::filesystem::file_size(item.source, error);
      if (!error && source_size > 0 && source_size <= kMutatedDeltaBytes * 64) {
        const std::string shorter = Path("corpus-short-" + std::to_string(compared));
        WriteFileBytes(shorter, ReadFileBytes(item.source).substr(1));
        Compare("corpus-short " + label, bytes, shorter, true);
        mutated += 1;
      }
      for (size_t at = 0; at < 32 && at < bytes.size(); at++) {
        std::string flipped = bytes;
        flipped[at] ^= char(0xFF);
        Compare("corpus-header-flip " + label + " byte " + std::to_string(at), flipped,
                item.source, true);
      }
      for (size_t k = 0; k < 64; k++)
        Compare("corpus-cut " + label + " at " + std::to_string(k) + "/64",
                bytes.substr(0, bytes.size() * k / 64), item.source, true);
      mutated += 96;
    }
  }
  std::printf("differential corpus: %zu deltas from %s\n", compared, corpus);
}

}  // namespace
}  // namespace deltaup
