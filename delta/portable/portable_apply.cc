#include "delta/portable/portable_apply.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "delta/portable/control.h"
#include "delta/portable/copy_plan.h"
#include "delta/portable/gzip_steps.h"
#include "delta/portable/gzip_sink.h"
#include "delta/portable/instruction_list.h"
#include "delta/portable/output_pipeline.h"
#include "delta/portable/source_pages.h"

namespace deltaup {

namespace {

const uint32_t kNoVerifyFlag = 1;
const uint32_t kFromCompressedFlag = 2;
const uint32_t kToCompressedFlag = 4;
const uint32_t kSegmentsCompressedFlag = 8;
const uint32_t kHeaderBytes = 32;
const size_t kCopyPieceBytes = 1 << 16;
// A copy cut short writes the whole units of this size that were there, as
// the driver's 1 KiB reads do.
const size_t kCopyUnitBytes = 1024;
// Progress is passed on in steps of this many bytes (and at the end), so
// that a delta of many short copies does not take a lock for each.
const uint32_t kProgressStepBytes = 1u << 18;
// A gzip segment is inflated ahead of its reading (StepsAhead) from this
// size on: a smaller one's thread would not pay, and its reads stay in
// the order of the apply's other calls.
const uint64_t kInflateAheadBytes = 1u << 20;
// A short read at the end of a file sets no error number; the Linux driver
// reports it with this text (ENODATA's).
const char kShortReadText[] = "No data available";

// Where the delta library raises the events it raises, as developer mode
// prints them.
const char kLibrarySource[] = "xdelta.c";
const int kLengthCheckLine = 270;
const int kChecksumLine = 286;
const int kVersion0Line = 1423;

const char* const kTrailerMagics[] = {"%XDZ004%", "%XDZ003%"};
const char kNoTrailerMagic[] = "%XDZ002%";
const char* const kTooOldMagics[] = {"%XDZ001%", "%XDZ000%", "%XDELTA%"};

std::string Format(const char* format, const std::string& a, const std::string& b = "") {
  std::vector<char> text(std::strlen(format) + a.size() + b.size() + 1);
  std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str());
  return text.data();
}

std::string Decimal(int64_t value) { return std::to_string(value); }

std::string ReadFailedText(const ByteSource& file) {
  return file.Failed() ? file.FailureText() : kShortReadText;
}

bool StartsGzip(ByteSource& file) {
  uint8_t magic[2];
  return file.ReadAt(0, magic, 2) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

// A file that is a gzip stream as a whole is read inflated; null after the
// report when it cannot be tested or inflated.
std::unique_ptr<ByteSource> Expanded(ApplyContext& context, std::unique_ptr<ByteSource> file,
                                     const std::string& name, bool* compressed) {
  *compressed = StartsGzip(*file);
  if (file->Failed()) {
    context.Report("read failed: " + file->FailureText() + "\n");
    return nullptr;
  }
  if (!*compressed) return file;
  std::vector<uint8_t> bytes;
  if (!GunzipWhole(*file, &bytes)) {
    context.Report(Format("gzread %s failed\n", name));
    return nullptr;
  }
  return std::unique_ptr<ByteSource>(new MemorySource(std::move(bytes)));
}

// The delta file as the reader takes it apart.
struct Patch {
  std::unique_ptr<ByteSource> file;
  uint32_t file_length = 0;
  uint32_t flags = 0;
  bool has_trailer = false;
  char magic[8] = {};
  uint32_t position = 0;  // of a plain stream, as the Linux driver keeps it
  uint32_t data_offset = 0;
  uint32_t control_offset = 0;
  uint32_t control_end = 0;
  Control control;
  InstructionList instructions;  // the control's, for the walks after its reading
  CopyPlan plan;                 // of the copies from the old file, as they were read
  int data_source = -1;
  int from_source = -1;
  // The patch data's member inflating since the header was read, when the
  // reading started it.
  std::shared_ptr<EarlyMember> early_data;

  bool compressed() const { return (flags & kSegmentsCompressedFlag) != 0; }
  bool no_verify() const { return (flags & kNoVerifyFlag) != 0; }
};

// The sources the driver can use: [data], [from], [data, from] or none;
// false for others.
bool ClassifySources(Patch* patch) {
  const std::vector<ControlSource>& sources = patch->control.sources;
  if (sources.empty()) return true;
  if (sources.size() != 1 && !(sources.size() == 2 && sources[0].isdata)) return false;
  if (sources[0].isdata) patch->data_source = 0;
  patch->from_source = FromSourceIndex(sources);
  return true;
}

class PatchReader {
 public:
  // data_early: a compressed patch data segment is inflated while the
  // control is read (from bytes in memory, where the extra read costs no
  // system call and cannot fail on its own).
  PatchReader(ApplyContext& context, Patch& patch, ControlWatcher* watcher = nullptr,
              bool data_early = false)
      : context_(context), patch_(patch), watcher_(watcher), data_early_(data_early) {}

  bool Read() {
    if (!ReadHeader() || !ReadTail()) return false;
    if (data_early_) StartEarlyData();
    return ReadControlSegment() && Classify() && SetData();
  }

 private:
  bool ReadAt(uint32_t offset, void* bytes, uint32_t count) {
    if (patch_.file->ReadAt(offset, static_cast<uint8_t*>(bytes), count) == count) return true;
    context_.Report("read failed: " + ReadFailedText(*patch_.file) + "\n");
    return false;
  }

  bool CheckMagic() {
    for (const char* magic : kTrailerMagics) {
      if (std::memcmp(patch_.magic, magic, 8) == 0) {
        patch_.has_trailer = true;
        return true;
      }
    }
    if (std::memcmp(patch_.magic, kNoTrailerMagic, 8) == 0) return true;
    for (const char* old : kTooOldMagics) {
      if (std::memcmp(patch_.magic, old, 8) == 0) {
        context_.Report("delta format is unsupported (too old)\n");
        return false;
      }
    }
    context_.Report(Format("%s: bad magic number: not a valid delta\n", context_.delta_name()));
    return false;
  }

  static uint32_t Word(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  }

  bool ReadHeader() {
    uint8_t words[24];
    if (!ReadAt(0, patch_.magic, 8) || !ReadAt(8, words, sizeof words)) return false;
    if (!CheckMagic()) return false;
    patch_.flags = Word(words);
    int16_t from_length = static_cast<int16_t>(Word(words + 4) >> 16);
    int16_t to_length = static_cast<int16_t>(Word(words + 4) & 0xFFFF);
    if (from_length < 0 || to_length < 0) {
      context_.Report(Format("%s: corrupt or truncated delta\n", context_.delta_name()));
      return false;
    }
    std::vector<uint8_t> names(size_t(from_length) + size_t(to_length) + 1);
    if (from_length > 0 && !ReadAt(kHeaderBytes, names.data(), from_length)) return false;
    if (to_length > 0 && !ReadAt(kHeaderBytes + from_length, names.data(), to_length))
      return false;
    patch_.data_offset = kHeaderBytes + from_length + to_length;
    patch_.position = patch_.data_offset;
    return true;
  }

  // Moves the plain stream to offset within [start, end] as the driver's
  // seek does: staying put needs no check.
  bool SeekPlain(uint32_t offset, uint32_t end) {
    if (offset == patch_.position) return true;
    if (offset > end) {
      context_.Report(Format("unexpected EOF in %s\n", context_.delta_name()));
      return false;
    }
    patch_.position = offset;
    return true;
  }

  bool ReadTail() {
    uint32_t tail = patch_.has_trailer ? 12 : 4;
    uint32_t length = patch_.file_length;
    if (!SeekPlain(length - tail, length)) return false;
    uint8_t word[4];
    if (!ReadAt(patch_.position, word, 4)) return false;
    patch_.control_offset = Word(word);
    patch_.position += 4;
    if (patch_.has_trailer) {
      char trailing[8];
      if (!ReadAt(patch_.position, trailing, 8)) return false;
      patch_.position += 8;
      if (std::memcmp(trailing, patch_.magic, 8) != 0) {
        context_.Report(
            Format("%s: bad trailing magic number, delta is corrupt\n", context_.delta_name()));
        return false;
      }
    }
    patch_.control_end = length - tail;
    return true;
  }

  void StartEarlyData() {
    if (patch_.compressed() && patch_.control_offset > patch_.data_offset)
      patch_.early_data =
          EarlyMember::Start(*patch_.file, patch_.data_offset, patch_.control_offset);
  }

  bool ReportControlFailure(const ControlReading& reading) {
    switch (reading.failure) {
      case ControlFailure::None:
        return true;
      case ControlFailure::ShortRead:
        context_.Report("read failed: " + ReadFailedText(*patch_.file) + "\n");
        break;
      case ControlFailure::Corrupt:
        context_.ReportEvent(__FILE__, __LINE__, "Delta control is corrupt");
        break;
      case ControlFailure::BadSourceIndex:
        context_.ReportEvent(__FILE__, __LINE__,
                             "Instruction references out-of-range source index: " +
                                 Decimal(static_cast<int>(reading.bad_index)));
        break;
      case ControlFailure::Version0WithInstructions:
        context_.Report(Format("%s: version 1.0 delta control with instructions is unsupported\n",
                               context_.delta_name()));
        break;
    }
    return false;
  }

  bool ReadControlSegment() {
    if (!patch_.compressed() && !SeekPlain(patch_.control_offset, patch_.control_end))
      return false;
    SegmentStream stream(*patch_.file, patch_.control_offset, patch_.compressed(),
                         patch_.control_end, UINT64_MAX);
    // Its end is not known before its reading: it is inflated ahead to the
    // end of its member.
    if (patch_.compressed() && patch_.control_end >= patch_.control_offset &&
        patch_.control_end - patch_.control_offset >= kInflateAheadBytes)
      stream.InflateAhead(UINT64_MAX);
    ControlReading reading =
        ReadControlHead(stream, &patch_.instructions, patch_.no_verify() ? nullptr : &patch_.plan,
                        watcher_);
    stream.StopAhead();
    if (!ReportControlFailure(reading)) return false;
    patch_.control = std::move(reading.control);
    if (!patch_.compressed()) patch_.position += static_cast<uint32_t>(stream.consumed());
    if (patch_.control.from_version0)
      context_.ReportEvent(kLibrarySource, kVersion0Line, "Reading a version 1.0 delta control");
    return true;
  }

  bool Classify() {
    if (ClassifySources(&patch_)) return true;
    context_.ReportEvent(__FILE__, __LINE__,
                         "The delta was not produced according by the `xdelta delta' command");
    return false;
  }

  bool SetData() {
    if (patch_.control_offset > patch_.file_length) {
      context_.Report(Format("%s: corrupt or truncated delta\n", context_.delta_name()));
      return false;
    }
    return patch_.compressed() || SeekPlain(patch_.data_offset, patch_.control_offset);
  }

  ApplyContext& context_;
  Patch& patch_;
  ControlWatcher* watcher_;
  bool data_early_;
};

// Copies count bytes, sizeof(Word) <= count <= 2 * sizeof(Word), as two
// words that may overlap.
template <typename Word>
inline void CopyHeadAndTail(uint8_t* to, const uint8_t* from, size_t count) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
}

// Copies count bytes; a short count (most of a delta's copies) without a
// call.
inline void CopyBytes(uint8_t* to, const uint8_t* from, size_t count) {
  if (count > 16) {
    std::memcpy(to, from, count);
  } else if (count >= 8) {
    CopyHeadAndTail<uint64_t>(to, from, count);
  } else if (count >= 4) {
    CopyHeadAndTail<uint32_t>(to, from, count);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

// The output as the driver's write handle counts, digests and reports it.
// Short copies are put straight into the pipeline's filling block (Fits,
// Put), and counted when the next call of another kind settles them.
class Output {
 public:
  Output(ApplyContext& context, std::unique_ptr<ByteSink> sink, bool no_verify)
      : context_(context), sink_(std::move(sink)), pipeline_(*sink_, !no_verify) {}

  void set_reports_progress(bool reports) { reports_progress_ = reports; }

  // Whether count bytes can be Put now.
  bool Fits(size_t count) const { return count <= room_; }
  void Put(const uint8_t* bytes, size_t count) {
    CopyBytes(out_, bytes, count);
    out_ += count;
    room_ -= count;
  }
  bool Write(const uint8_t* bytes, size_t count) {
    Settle();
    CountProgress(count);
    if (!pipeline_.Append(bytes, count)) {
      Close();
      return WriteFailed();
    }
    length_ += static_cast<uint32_t>(count);
    TakeRoom();
    return true;
  }
  uint32_t length() const { return length_ + static_cast<uint32_t>(out_ - settled_); }
  Md5Bytes Digest() {
    Close();
    return pipeline_.Digest();
  }
  bool Finish() {
    Close();
    if (pipeline_.Finish()) return true;
    context_.Report("write failed: " + pipeline_.FailureText() + "\n");
    return false;
  }

 private:
  // Counts the bytes Put since the last call, as Write counts its own.
  void Settle() {
    const size_t put = static_cast<size_t>(out_ - settled_);
    if (put == 0) return;
    pipeline_.Filled(put);
    settled_ = out_;
    length_ += static_cast<uint32_t>(put);
    CountProgress(put);
  }
  void CountProgress(size_t count) {
    if (!reports_progress_) return;
    unreported_ += static_cast<uint32_t>(count);
    progress_due_ = true;
    if (unreported_ >= kProgressStepBytes) ReportProgress();
  }
  void TakeRoom() {
    out_ = settled_ = pipeline_.Room(&room_);
  }
  // Nothing more is Put.
  void Close() {
    Settle();
    out_ = settled_ = nullptr;
    room_ = 0;
    ReportProgress();
  }

  ApplyContext& context_;
  std::unique_ptr<ByteSink> sink_;
  OutputPipeline pipeline_;  // after sink_, so that it ends first
  void ReportProgress() {
    if (!progress_due_) return;
    context_.Progress(unreported_);
    unreported_ = 0;
    progress_due_ = false;
  }

  bool WriteFailed() {
    ReportProgress();
    context_.Report("write failed: " + pipeline_.FailureText() + "\n");
    return false;
  }

  bool reports_progress_ = true;
  bool progress_due_ = false;
  uint32_t unreported_ = 0;
  uint32_t length_ = 0;
  uint8_t* out_ = nullptr;      // where the next Put goes
  uint8_t* settled_ = nullptr;  // the end of the bytes counted
  size_t room_ = 0;
};

// The patch data as the driver's delta handle gives it: for a data source
// marked sequential the next bytes in order, whatever offset a copy names;
// otherwise the bytes at the offset named. A plain segment is read from the
// file (past its end, up to the file's); a gzip one inflated, every byte
// kept when copies may go back.
class PatchData {
 public:
  // wanted: the bytes the copies take from the segment, in all.
  PatchData(const Patch& patch, bool at_offsets, uint64_t wanted)
      : patch_(patch),
        at_offsets_(at_offsets),
        position_(patch.compressed() ? 0 : patch.data_offset),
        stream_(*patch.file, patch.data_offset, patch.compressed() && !at_offsets,
                patch.control_offset, wanted, patch.early_data.get()) {
    if (patch.compressed() && at_offsets)
      steps_.reset(new GzipSteps(*patch.file, patch.data_offset, patch.control_offset, wanted,
                                 patch.early_data.get()));
    // In order, the copies take the segment's first bytes, as many as they
    // copy; inflated ahead unless that is under way already.
    const bool early = patch.early_data != nullptr &&
                       patch.early_data->Covers(patch.data_offset, patch.control_offset, wanted);
    if (patch.compressed() && !at_offsets && wanted >= kInflateAheadBytes && !early)
      stream_.InflateAhead(wanted);
  }

  bool Copy(ApplyContext& context, Output& output, uint32_t offset, uint32_t length) {
    if (length == 0) return true;
    if (at_offsets_ && !Seek(context, offset)) return false;
    while (length > 0) {
      size_t n = length < kCopyPieceBytes ? length : kCopyPieceBytes;
      if (const uint8_t* buffered = InStream(n)) {
        // All there in the inflated step: written from where it is.
        stream_.Skip(n);
        position_ += static_cast<uint32_t>(n);
        if (!output.Write(buffered, n)) return false;
        length -= static_cast<uint32_t>(n);
        continue;
      }
      piece_.resize(kCopyPieceBytes);
      uint8_t* piece = piece_.data();
      const size_t got = Next(piece, n);
      if (got < n) {
        const size_t whole = got / kCopyUnitBytes * kCopyUnitBytes;
        position_ += static_cast<uint32_t>(whole);
        if (!patch_.no_verify() && at_offsets_) md5_.Update(piece, whole);
        if (whole > 0 && !output.Write(piece, whole)) return false;
        return ReadFailed(context);
      }
      position_ += static_cast<uint32_t>(n);
      if (!patch_.no_verify() && at_offsets_) md5_.Update(piece, n);
      if (!output.Write(piece, n)) return false;
      length -= static_cast<uint32_t>(n);
    }
    return true;
  }
  // A compressed segment's length is where its reading stands.
  uint32_t length() const {
    if (patch_.compressed()) return position_;
    return patch_.control_offset - patch_.data_offset;
  }
  // A gzip segment's digest covers its bytes up to where the reading
  // stands; a plain one's the bytes copied.
  Md5Bytes Digest() {
    if (steps_ != nullptr && !patch_.no_verify()) return Md5Of(kept_.data(), position_);
    if (!at_offsets_ && !patch_.no_verify()) return DigestRead();
    return md5_.Final();
  }
  // The next count bytes of a gzip segment read in order, where they are
  // when the stream holds them all; null otherwise. Taken passes them.
  const uint8_t* InStream(size_t count) {
    if (at_offsets_ || !patch_.compressed()) return nullptr;
    size_t buffered = 0;
    const uint8_t* bytes = stream_.Buffered(&buffered);
    return buffered >= count ? bytes : nullptr;
  }

  void Taken(size_t count) {
    stream_.Skip(count);
    position_ += static_cast<uint32_t>(count);
  }

 private:
  // Read in order, the bytes copied are the segment's first ones: they are
  // digested again only when a check asks (after a failure), which keeps
  // the MD5 off the copy loop.
  Md5Bytes DigestRead() {
    stream_.StopAhead();
    const bool compressed = patch_.compressed();
    uint64_t left = compressed ? position_ : position_ - patch_.data_offset;
    SegmentStream again(*patch_.file, patch_.data_offset, compressed);
    piece_.resize(kCopyPieceBytes);
    while (left > 0) {
      const size_t n = left < kCopyPieceBytes ? size_t(left) : kCopyPieceBytes;
      if (!again.Read(piece_.data(), n)) break;
      md5_.Update(piece_.data(), n);
      left -= n;
    }
    return md5_.Final();
  }

  bool ReadFailed(ApplyContext& context) {
    context.Report("read failed: " + ReadFailedText(*patch_.file) + "\n");
    return false;
  }

  // Inflates until count bytes are kept or the stream ends.
  bool Keep(uint64_t count) {
    std::vector<uint8_t> step(kInflateStepBytes);
    while (kept_.size() < count) {
      size_t made = steps_->Next(step.data());
      if (made == 0) return false;
      kept_.insert(kept_.end(), step.data(), step.data() + made);
    }
    return true;
  }

  bool Seek(ApplyContext& context, uint32_t offset) {
    if (steps_ != nullptr) {
      if (!Keep(offset)) return ReadFailed(context);
      position_ = offset;
      return true;
    }
    uint32_t target = patch_.data_offset + offset;
    if (target == position_) return true;
    if (target > patch_.control_offset) {
      context.Report(Format("unexpected EOF in %s\n", context.delta_name()));
      return false;
    }
    position_ = target;
    return true;
  }

  // The bytes there are of the next count (all of them but at the end or
  // a failure); the caller moves position_ on.
  size_t Next(uint8_t* bytes, size_t count) {
    if (steps_ != nullptr) {
      Keep(uint64_t{position_} + count);
      const size_t got = std::min<uint64_t>(count, kept_.size() - std::min<uint64_t>(kept_.size(), position_));
      std::memcpy(bytes, kept_.data() + position_, got);
      return got;
    }
    if (patch_.compressed()) return stream_.ReadSome(bytes, count);
    return patch_.file->ReadAt(position_, bytes, count);
  }

  const Patch& patch_;
  bool at_offsets_;
  uint32_t position_;  // plain: in the file; gzip: in the inflated bytes
  SegmentStream stream_;
  std::unique_ptr<GzipSteps> steps_;
  std::vector<uint8_t> kept_;
  std::vector<uint8_t> piece_;
  Md5Digest md5_;
};

}  // namespace

// A delta's reading ahead, and what an apply may follow of it before it
// ends (under mutex): the header's and the control's fields before the
// instructions, then the instructions written so far (in blocks of
// patch.instructions) and the runs of the copies' plan made since the
// apply last took them (patch.plan's, handed on).
struct PatchReadAhead::Reading {
  Patch patch;
  uint64_t length = 0;
  bool sound = false;
  std::mutex mutex;
  std::condition_variable changed;
  bool head_read = false;
  Patch head;  // no file and no instructions
  std::vector<const InstructionList::Block*> blocks;
  uint64_t written = 0;
  std::vector<RunStart> starts;
  bool done = false;
};

namespace {

// What the header and the trailer of the delta said, and the patch data's
// inflate they started.
void CopyHeader(const Patch& from, Patch* to) {
  to->file_length = from.file_length;
  to->flags = from.flags;
  to->has_trailer = from.has_trailer;
  std::memcpy(to->magic, from.magic, sizeof to->magic);
  to->position = from.position;
  to->data_offset = from.data_offset;
  to->control_offset = from.control_offset;
  to->control_end = from.control_end;
  to->early_data = from.early_data;
}

// Hands the reading's progress to whoever follows it, on the reading's thread.
class ReadingWatcher final : public ControlWatcher {
 public:
  ReadingWatcher(PatchReadAhead::Reading& reading, std::function<void()> after_batch)
      : reading_(reading), after_batch_(std::move(after_batch)) {}

  void HeadRead(const Control& control) override {
    std::lock_guard<std::mutex> lock(reading_.mutex);
    CopyHeader(reading_.patch, &reading_.head);
    reading_.head.control = control;
    reading_.head_read = true;
    reading_.changed.notify_all();
  }
  // Whole words of source bits only, while the list grows.
  void InstructionsKept(uint64_t count) override {
    Publish(count & ~uint64_t{63}, false, false);
    if (after_batch_) after_batch_();
  }
  void Finish(bool sound) { Publish(reading_.patch.instructions.size(), true, sound); }

 private:
  void Publish(uint64_t written, bool done, bool sound) {
    const uint64_t kBlock = InstructionList::kBlockInstructions;
    const InstructionList& list = reading_.patch.instructions;
    std::lock_guard<std::mutex> lock(reading_.mutex);
    while (reading_.blocks.size() * kBlock < written) {
      reading_.blocks.push_back(list.BlockHolding(reading_.blocks.size() * kBlock));
    }
    std::vector<RunStart>& planned = reading_.patch.plan.starts();
    reading_.starts.insert(reading_.starts.end(), planned.begin(), planned.end());
    planned.clear();
    reading_.written = written;
    reading_.done = done;
    reading_.sound = sound;
    reading_.changed.notify_all();
  }

  PatchReadAhead::Reading& reading_;
  std::function<void()> after_batch_;
};

// The instructions of a reading that goes on, walked as they are read.
class FollowedInstructions {
 public:
  explicit FollowedInstructions(PatchReadAhead::Reading& reading) : reading_(reading) {}

  // Gives visit each instruction, waiting for the reading where it must;
  // false when visit returns false or the reading failed.
  template <typename Visit>
  bool ForEach(Visit&& visit) const {
    const uint64_t kBlock = InstructionList::kBlockInstructions;
    std::vector<const InstructionList::Block*> blocks;
    uint64_t at = 0;
    for (;;) {
      uint64_t written = 0;
      {
        std::unique_lock<std::mutex> lock(reading_.mutex);
        reading_.changed.wait(lock, [&] { return reading_.written > at || reading_.done; });
        if (reading_.done && !reading_.sound) return false;
        written = reading_.written;
        blocks.assign(reading_.blocks.begin() + at / kBlock,
                      reading_.blocks.begin() + (written + kBlock - 1) / kBlock);
      }
      if (written == at) return true;
      for (uint64_t b = at / kBlock; b * kBlock < written; b++) {
        if (!InstructionList::ForEachInBlock(*blocks[b - at / kBlock], b, at, written, visit)) {
          return false;
        }
      }
      at = written;
    }
  }
  // Appends the plan's runs made since the last call; true once the reading
  // has ended.
  bool TakePlanned(std::vector<RunStart>* starts) const {
    std::lock_guard<std::mutex> lock(reading_.mutex);
    starts->insert(starts->end(), reading_.starts.begin(), reading_.starts.end());
    std::vector<RunStart>().swap(reading_.starts);
    return reading_.done;
  }
  // Waits for the reading's end: whether it succeeded without a report.
  bool Sound() const {
    std::unique_lock<std::mutex> lock(reading_.mutex);
    reading_.changed.wait(lock, [&] { return reading_.done; });
    return reading_.sound;
  }

 private:
  PatchReadAhead::Reading& reading_;
};

// The plan of a reading followed, as it grows.
class FollowedPlan final : public PlanFeed {
 public:
  explicit FollowedPlan(const FollowedInstructions& followed) : followed_(followed) {}
  bool More(std::vector<RunStart>* starts) override { return followed_.TakePlanned(starts); }

 private:
  const FollowedInstructions& followed_;
};

bool CopyPages(ApplyContext& context, SourcePages& pages, Output& output, uint32_t offset,
               uint32_t length) {
  while (length > 0) {
    const uint32_t page_bytes = pages.page_bytes();
    uint32_t pgno = offset >> pages.page_shift();
    uint32_t in = offset & (page_bytes - 1);
    int64_t available = int64_t{page_bytes} - in;
    if (pgno == pages.last_page()) available = int64_t{pages.length() & (page_bytes - 1)} - in;
    if (pgno > pages.last_page() || available <= 0) {
      context.Report(Format("unexpected EOF in %s\n", context.source_name()));
      return false;
    }
    uint32_t n = length < available ? length : static_cast<uint32_t>(available);
    uint32_t size = 0;
    const uint8_t* page = pages.Map(pgno, &size);
    if (page == nullptr) {
      context.Report("read failed: " + pages.failure() + "\n");
      return false;
    }
    if (!output.Write(page + in, n)) return false;
    offset += n;
    length -= n;
  }
  return true;
}

class Applier {
 public:
  // Without followed, the patch's instructions are all read.
  Applier(ApplyContext& context, DeltaFiles& files, Patch& patch,
          const FollowedInstructions* followed = nullptr)
      : context_(context), files_(files), patch_(patch), followed_(followed) {}

  delta::Result Run() {
    delta::Result result = OpenOutput();
    if (result == delta::Result::Applied && patch_.from_source >= 0) result = OpenSource();
    if (result == delta::Result::Applied) result = Build();
    if (output_ != nullptr && !output_->Finish()) result = delta::Result::OutputNotClosed;
    return result;
  }

 private:
  delta::Result OpenOutput() {
    std::unique_ptr<ByteSink> sink = files_.CreateOutput(context_);
    if (sink == nullptr) return delta::Result::OutputNotCreated;
    bool gzip = (patch_.flags & kToCompressedFlag) != 0;
    if (gzip) sink.reset(new GzipSink(std::move(sink)));
    output_.reset(new Output(context_, std::move(sink), patch_.no_verify()));
    // No progress for a gzip output, as with the driver.
    output_->set_reports_progress(!gzip);
    return delta::Result::Applied;
  }

  delta::Result OpenSource() {
    std::unique_ptr<ByteSource> raw = files_.OpenSource(context_);
    if (raw == nullptr) return delta::Result::SourceNotOpened;
    bool compressed = false;
    source_file_ = Expanded(context_, std::move(raw), context_.source_name(), &compressed);
    if (source_file_ == nullptr) return delta::Result::SourceNotOpened;
    bool expected = (patch_.flags & kFromCompressedFlag) != 0;
    if (compressed != expected)
      context_.Report(Format("warning: expected %scompressed from file (%s)\n",
                             expected ? "" : "un", context_.source_name()));
    uint32_t length = static_cast<uint32_t>(source_file_->Size());
    pages_.reset(new SourcePages(*source_file_, length, patch_.no_verify()));
    const ControlSource& from = patch_.control.sources[patch_.from_source];
    if (followed_ == nullptr) {
      WholePlan whole(patch_.plan);
      pages_->UsePlan(patch_.plan.length(), whole);
    } else if (length > kPlannedResidentBytes) {
      // An old file that fits the cache is read once without a plan.
      followed_plan_.reset(new FollowedPlan(*followed_));
      pages_->UsePlan(from.length, *followed_plan_);
    }
    if (length != from.length) {
      context_.Report(Format("expected from file (%s) of %slength ", context_.source_name(),
                             compressed ? "uncompressed " : "") +
                      Decimal(static_cast<int32_t>(from.length)) + " bytes\n");
      return delta::Result::SourceLengthDiffers;
    }
    return delta::Result::Applied;
  }

  // The list holds sources 0 and 1 only: a control naming others was
  // refused (Classify).
  template <typename Instructions>
  bool CopyAll(PatchData& data, const Instructions& instructions) {
    const Control& control = patch_.control;
    bool sequential[2] = {false, false};
    for (size_t i = 0; i < control.sources.size() && i < 2; i++) sequential[i] = control.sources[i].sequential;
    uint32_t running[2] = {0, 0};
    const uint32_t data_source = uint32_t(patch_.data_source);
    Output& output = *output_;
    return instructions.ForEach([&](const ControlInstruction& instruction) {
      const uint32_t index = instruction.index;
      const uint32_t offset = sequential[index] ? running[index] : instruction.offset;
      const uint32_t length = instruction.length;
      running[index] += length;
      if (length == 0) return true;
      // Where the bytes lie in one piece and the output has room: put there.
      if (index == data_source) {
        const uint8_t* bytes = output.Fits(length) ? data.InStream(length) : nullptr;
        if (bytes == nullptr) return data.Copy(context_, output, offset, length);
        output.Put(bytes, length);
        data.Taken(length);
        return true;
      }
      const uint8_t* bytes = output.Fits(length) ? pages_->MapWithin(offset, length) : nullptr;
      if (bytes == nullptr) return CopyPages(context_, *pages_, output, offset, length);
      output.Put(bytes, length);
      return true;
    });
  }

  bool Check(const std::string& name, uint32_t expected_length, uint32_t length,
             const Md5Bytes& expected_md5, const Md5Bytes& md5) {
    if (length != expected_length) {
      context_.ReportEvent(kLibrarySource, kLengthCheckLine,
                           name + ": Length validation failed, expected: " +
                               Decimal(static_cast<int32_t>(expected_length)) +
                               ", received: " + Decimal(static_cast<int32_t>(length)));
      return false;
    }
    if (md5 != expected_md5) {
      context_.ReportEvent(kLibrarySource, kChecksumLine,
                           name + ": Checksum validation failed, expected: " +
                               Md5Hex(expected_md5) + ", received: " + Md5Hex(md5));
      return false;
    }
    return true;
  }

  // After a failed output check each source is checked, so that a damaged
  // input is named by its own report.
  void CheckSources(PatchData& data) {
    const Control& control = patch_.control;
    for (size_t i = 0; i < control.sources.size(); i++) {
      const ControlSource& source = control.sources[i];
      if (int(i) == patch_.data_source) {
        Check(context_.delta_name(), source.length, data.length(), source.md5, data.Digest());
        continue;
      }
      Md5Bytes digest{};
      if (!pages_->Checksum(&digest)) continue;
      Check(context_.source_name(), source.length, pages_->length(), source.md5, digest);
    }
  }

  delta::Result Build() {
    const Control& control = patch_.control;
    context_.SetProgressTotal(control.to_len);
    bool at_offsets = patch_.data_source >= 0 && !control.sources[patch_.data_source].sequential;
    PatchData data(patch_, at_offsets, DataBytesWanted());
    const bool copied = followed_ != nullptr ? CopyAll(data, *followed_)
                                             : CopyAll(data, patch_.instructions);
    if (!copied) return delta::Result::ApplyFailed;
    // An old file read from memory and cut short meanwhile gave zeros.
    if (pages_ != nullptr && !pages_->Intact()) {
      context_.Report("read failed: " + pages_->failure() + "\n");
      return delta::Result::ApplyFailed;
    }
    if (Check(context_.output_name(), control.to_len, output_->length(), control.to_md5,
              output_->Digest()))
      return delta::Result::Applied;
    CheckSources(data);
    return delta::Result::ApplyFailed;
  }

  // What the copies take from the patch data; followed, before the list is
  // whole, the data source's length stands for it.
  uint64_t DataBytesWanted() const {
    if (patch_.data_source < 0) return 0;
    if (followed_ != nullptr) return patch_.control.sources[patch_.data_source].length;
    return patch_.instructions.bytes_from(uint32_t(patch_.data_source));
  }

  ApplyContext& context_;
  DeltaFiles& files_;
  Patch& patch_;
  const FollowedInstructions* followed_;
  std::unique_ptr<Output> output_;
  std::unique_ptr<ByteSource> source_file_;
  std::unique_ptr<FollowedPlan> followed_plan_;
  std::unique_ptr<SourcePages> pages_;
};

}  // namespace

ApplyContext::ApplyContext(std::string delta_name, std::string source_name,
                           std::string output_name)
    : delta_name_(std::move(delta_name)),
      source_name_(std::move(source_name)),
      output_name_(std::move(output_name)) {}

namespace {

void PrintLine(const std::string& line) { std::fputs(line.c_str(), stderr); }

}  // namespace

void ApplyContext::Emit(const std::string& line) {
  if (holding_) held_.push_back({line, 0});
  else if (report_ != nullptr) report_(report_user_, line);
  else PrintLine(line);
}

void ApplyContext::Report(const std::string& text) { Emit("XDelta: " + text); }

void ApplyContext::ReportEvent(const char* file, int line, const std::string& message) {
  if (!developer_mode_) {
    Report(message + "\n");
    return;
  }
  Emit(std::string(file) + ":" + std::to_string(line) + ": " + message + "\n");
}

void ApplyContext::Release(bool give) {
  holding_ = false;
  std::vector<Held> held;
  held.swap(held_);
  if (!give) return;
  for (const Held& event : held) {
    if (event.line.empty()) Progress(event.progress);
    else Emit(event.line);
  }
}

void ApplyContext::Progress(uint32_t count) {
  if (progress_ == nullptr) return;
  if (holding_) {
    held_.push_back({std::string(), count});
    return;
  }
  progress_done_ += count;
  if (progress_done_ > progress_total_) progress_done_ = progress_total_;
  progress_(progress_user_, progress_done_, progress_total_);
}

namespace {

void NoteReport(void* user, const std::string&) { *static_cast<bool*>(user) = true; }

}  // namespace

PatchReadAhead::PatchReadAhead(const uint8_t* bytes, size_t length,
                               std::function<void()> after_batch)
    : reading_(new Reading) {
  reading_->length = length;
  thread_ = std::thread([this, bytes, length, after_batch] {
    Reading& reading = *reading_;
    ReadingWatcher watcher(reading, after_batch);
    std::unique_ptr<ByteSource> view(new BytesView(bytes, length, &cancel_));
    // A delta gzipped as a whole is left to the apply, which expands it.
    if (StartsGzip(*view)) {
      watcher.Finish(false);
      return;
    }
    bool reported = false;
    ApplyContext context("", "", "");
    context.SetReport(NoteReport, &reported);
    reading.patch.file = std::move(view);
    reading.patch.file_length = static_cast<uint32_t>(length);
    PatchReader reader(context, reading.patch, &watcher, true);
    const bool read = reader.Read();
    watcher.Finish(read && !reported && !cancel_.load());
  });
}

PatchReadAhead::~PatchReadAhead() {
  cancel_.store(true);
  if (thread_.joinable()) thread_.join();
}

PatchReadAhead::Reading* PatchReadAhead::Follow(uint64_t length) {
  if (reading_ == nullptr || reading_->length != length) return nullptr;
  std::unique_lock<std::mutex> lock(reading_->mutex);
  reading_->changed.wait(lock, [&] { return reading_->head_read || reading_->done; });
  return reading_->done ? nullptr : reading_.get();
}

namespace {

// The apply of a delta whose reading ahead goes on, its copies following
// the reading: an old file larger than the cache is read under the plan
// made so far (which the reading makes ahead of the instructions it hands
// on), a smaller one once without a plan. Its reports and progress are
// held until the reading has succeeded. After a failed reading the output
// written is the caller's to drop, and the delta is read again for its
// reports. False when the reading cannot be followed.
bool ApplyFollowing(ApplyContext& context, DeltaFiles& files, PatchReadAhead& ahead,
                    Patch* patch, delta::Result* result) {
  PatchReadAhead::Reading* reading = ahead.Follow(patch->file->Size());
  if (reading == nullptr) return false;
  Patch followed;
  {
    std::lock_guard<std::mutex> lock(reading->mutex);
    CopyHeader(reading->head, &followed);
    followed.control = reading->head.control;
  }
  if (!ClassifySources(&followed)) return false;
  followed.file = std::move(patch->file);
  const FollowedInstructions instructions(*reading);
  context.Hold();
  *result = Applier(context, files, followed, &instructions).Run();
  const bool sound = instructions.Sound();
  context.Release(sound);
  patch->file = std::move(followed.file);
  if (sound) return true;
  // The same bytes, read from the file, give the reading's failure and its reports.
  PatchReader reader(context, *patch);
  if (reader.Read()) context.Report(Format("%s: corrupt or truncated delta\n", context.delta_name()));
  *result = delta::Result::DeltaUnreadable;
  return true;
}

}  // namespace

std::unique_ptr<PatchReadAhead::Reading> PatchReadAhead::Take(uint64_t length) {
  if (thread_.joinable()) thread_.join();
  if (reading_ == nullptr || !reading_->sound || reading_->length != length) return nullptr;
  return std::move(reading_);
}

delta::Result ApplyDelta(ApplyContext& context, DeltaFiles& files, PatchReadAhead* ahead) {
  Patch patch;
  std::unique_ptr<ByteSource> raw = files.OpenDelta(context);
  if (raw == nullptr) return delta::Result::DeltaUnreadable;
  bool compressed = false;
  patch.file = Expanded(context, std::move(raw), context.delta_name(), &compressed);
  if (patch.file == nullptr) return delta::Result::DeltaUnreadable;
  patch.file_length = static_cast<uint32_t>(patch.file->Size());
  delta::Result followed = delta::Result::Applied;
  if (ahead != nullptr && !compressed && ApplyFollowing(context, files, *ahead, &patch, &followed)) {
    return followed;
  }
  std::unique_ptr<PatchReadAhead::Reading> read =
      ahead != nullptr && !compressed ? ahead->Take(patch.file->Size()) : nullptr;
  if (read != nullptr) {
    // The same bytes, read already: the patch data is read from the file.
    std::unique_ptr<ByteSource> file = std::move(patch.file);
    patch = std::move(read->patch);
    patch.file = std::move(file);
    patch.plan.starts() = std::move(read->starts);
  } else {
    PatchReader reader(context, patch);
    if (!reader.Read()) return delta::Result::DeltaUnreadable;
  }
  return Applier(context, files, patch).Run();
}

}  // namespace deltaup
