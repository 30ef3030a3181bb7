#include "delta/portable/gzip_steps.h"

#include "delta/portable/steps_ahead.h"

#include <algorithm>
#include <cstring>

#ifdef DELTAUP_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace deltaup {

GzipSteps::GzipSteps(ByteSource& file, uint64_t start, uint64_t end, uint64_t limit,
                     EarlyMember* early)
    : file_(file),
      next_offset_(start),
      input_(kInflateStepBytes),
      end_(end),
      limit_(limit),
      early_(early) {
  std::memset(&stream_, 0, sizeof stream_);
  ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;  // gzip only
  ended_ = !ready_;
}

GzipSteps::~GzipSteps() {
  if (ready_) inflateEnd(&stream_);
}

// Inflates until some bytes come out (as one step), the member ends, or the
// stream fails; a failed step's bytes are dropped.
size_t GzipSteps::InflateOnce(uint8_t* step) {
  stream_.next_out = step;
  stream_.avail_out = static_cast<uInt>(kInflateStepBytes);
  while (stream_.avail_out == kInflateStepBytes) {
    if (stream_.avail_in == 0) {
      size_t got = file_.ReadAt(next_offset_, input_.data(), input_.size());
      if (got == 0) return 0;  // cut short, or a failed read
      next_offset_ += got;
      stream_.next_in = input_.data();
      stream_.avail_in = static_cast<uInt>(got);
    }
    int result = inflate(&stream_, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (result != Z_OK) return 0;
  }
  return kInflateStepBytes - stream_.avail_out;
}

#ifdef DELTAUP_HAVE_LIBDEFLATE
bool InflatesWholeMembers() { return true; }

namespace {

// The size a member's trailer gives, when libdeflate may inflate it for
// zlib; 0 when not. zlib refuses reserved flags and checks a header CRC
// (FHCRC); libdeflate skips the CRC: such a member is left to zlib. A
// member that ends before the bytes do gives a size libdeflate finds too
// small or more than enough.
uint32_t WholeInflatedSize(const uint8_t* member, size_t member_size) {
  // A member holds a 10-byte header and an 8-byte trailer at least.
  if (member_size < 18) return 0;
  const uint8_t flags = member[3];
  if (member[0] != 0x1F || member[1] != 0x8B || member[2] != 8 || (flags & 0xE2) != 0) return 0;
  const uint8_t* size = member + member_size - 4;
  const uint32_t inflated = uint32_t(size[0]) | uint32_t(size[1]) << 8 | uint32_t(size[2]) << 16 |
                            uint32_t(size[3]) << 24;
  return inflated > kWholeMemberBytes ? 0 : inflated;
}

// The member inflated in one call; false when libdeflate refuses it.
bool InflateMemberWhole(const uint8_t* member, size_t member_size, uint32_t inflated,
                        std::unique_ptr<uint8_t[]>* bytes, size_t* made) {
  bytes->reset(new uint8_t[inflated]);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (decompressor == nullptr) {
    bytes->reset();
    return false;
  }
  size_t used = 0;
  const libdeflate_result result = libdeflate_gzip_decompress_ex(
      decompressor, member, member_size, bytes->get(), inflated, &used, made);
  libdeflate_free_decompressor(decompressor);
  if (result != LIBDEFLATE_SUCCESS) bytes->reset();
  return result == LIBDEFLATE_SUCCESS;
}

}  // namespace

bool GzipSteps::InflateWhole() {
  const uint64_t start = next_offset_;
  if (end_ < start + 18 || end_ - start > kWholeMemberBytes) return false;
  const size_t member_size = size_t(end_ - start);
  std::unique_ptr<uint8_t[]> member(new uint8_t[member_size]);
  if (file_.ReadAt(start, member.get(), member_size) != member_size) {
    // A failed read fails the stream, as a step's would; a member cut
    // short is zlib's to hand out as far as it goes.
    if (file_.Failed()) ended_ = true;
    return false;
  }
  const uint32_t inflated = WholeInflatedSize(member.get(), member_size);
  if (inflated == 0 || inflated > limit_) return false;
  return InflateMemberWhole(member.get(), member_size, inflated, &whole_bytes_, &whole_size_);
}

std::shared_ptr<EarlyMember> EarlyMember::Start(ByteSource& file, uint64_t start, uint64_t end) {
  if (end < start + kEarlyMemberBytes || end - start > kWholeMemberBytes) return nullptr;
  std::vector<uint8_t> member(size_t(end - start));
  if (file.ReadAt(start, member.data(), member.size()) != member.size()) return nullptr;
  const uint32_t inflated = WholeInflatedSize(member.data(), member.size());
  if (inflated == 0) return nullptr;
  return std::shared_ptr<EarlyMember>(new EarlyMember(start, end, inflated, std::move(member)));
}

EarlyMember::EarlyMember(uint64_t start, uint64_t end, uint32_t inflated,
                         std::vector<uint8_t> member)
    : start_(start), end_(end), inflated_(inflated), member_(std::move(member)) {
  thread_ = std::thread([this] {
    inflated_whole_ =
        InflateMemberWhole(member_.data(), member_.size(), inflated_, &bytes_, &made_);
    std::vector<uint8_t>().swap(member_);
  });
}
#else
bool InflatesWholeMembers() { return false; }
bool GzipSteps::InflateWhole() { return false; }

// Never started: there is no whole inflate to start.
std::shared_ptr<EarlyMember> EarlyMember::Start(ByteSource&, uint64_t, uint64_t) {
  return nullptr;
}
#endif

EarlyMember::~EarlyMember() {
  if (thread_.joinable()) thread_.join();
}

bool EarlyMember::Covers(uint64_t start, uint64_t end, uint64_t limit) const {
  return start == start_ && end == end_ && inflated_ <= limit;
}

bool EarlyMember::Take(uint64_t start, uint64_t end, uint64_t limit,
                       std::unique_ptr<uint8_t[]>* bytes, size_t* size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) thread_.join();
  if (!inflated_whole_ || bytes_ == nullptr || !Covers(start, end, limit)) return false;
  *bytes = std::move(bytes_);
  *size = made_;
  return true;
}

bool GzipSteps::TakeEarly() {
  return early_ != nullptr && early_->Take(next_offset_, end_, limit_, &whole_bytes_, &whole_size_);
}

size_t GzipSteps::Next(uint8_t* step) {
  if (!whole_tried_) {
    whole_tried_ = true;
    whole_ = end_ > 0 && limit_ > 0 && ready_ && (TakeEarly() || InflateWhole());
  }
  if (whole_) {
    const size_t made = std::min(kInflateStepBytes, whole_size_ - whole_given_);
    std::memcpy(step, whole_bytes_.get() + whole_given_, made);
    whole_given_ += made;
    return made;
  }
  if (ended_) return 0;
  size_t made = InflateOnce(step);
  if (made == 0) ended_ = true;
  return made;
}

SegmentStream::SegmentStream(ByteSource& file, uint64_t start, bool compressed, uint64_t end,
                             uint64_t limit, EarlyMember* early)
    : file_(file), offset_(start), compressed_(compressed), end_(end) {
  if (compressed_) steps_.reset(new GzipSteps(file, start, end, limit, early));
}

// Out of line: StepsAhead is complete here.
SegmentStream::~SegmentStream() = default;

void SegmentStream::InflateAhead(uint64_t wanted) {
  if (steps_ == nullptr || consumed_ > 0 || buffer_end_ > 0 || wanted == 0) return;
  steps_.reset();
  ahead_.reset(new StepsAhead(file_, offset_, wanted, end_));
}

void SegmentStream::StopAhead() {
  if (ahead_ != nullptr) ahead_->Stop();
}

// A plain segment is read ahead in steps too, so that the control's one-byte
// numbers do not each become a read of the file.
bool SegmentStream::Refill() {
  buffer_start_ = buffer_end_ = 0;
  buffer_.resize(kInflateStepBytes);
  if (compressed_) {
    buffer_end_ = ahead_ != nullptr ? ahead_->Next(buffer_.data()) : steps_->Next(buffer_.data());
  } else {
    buffer_end_ = file_.ReadAt(offset_, buffer_.data(), buffer_.size());
    offset_ += buffer_end_;
  }
  return buffer_end_ > 0;
}

bool SegmentStream::Read(uint8_t* bytes, size_t count) { return ReadSome(bytes, count) == count; }

size_t SegmentStream::ReadSome(uint8_t* bytes, size_t count) {
  size_t given = 0;
  while (count > 0) {
    if (buffer_start_ == buffer_end_ && !Refill()) return given;
    size_t n = std::min(count, buffer_end_ - buffer_start_);
    std::memcpy(bytes, buffer_.data() + buffer_start_, n);
    buffer_start_ += n;
    consumed_ += n;
    bytes += n;
    count -= n;
    given += n;
  }
  return given;
}

namespace {

bool StartsMember(ByteSource& file, uint64_t offset) {
  uint8_t magic[2];
  return file.ReadAt(offset, magic, 2) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

}  // namespace

// Members follow one another; bytes after the last that start no member
// are ignored, and a stream cut short gives what it held, as zlib's gzread
// does; only damage fails.
bool GunzipWhole(ByteSource& file, std::vector<uint8_t>* bytes) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
  std::vector<uint8_t> input(kInflateStepBytes), output(kInflateStepBytes);
  uint64_t offset = 0;
  bool ok = true;
  for (;;) {
    if (stream.avail_in == 0) {
      size_t got = file.ReadAt(offset, input.data(), input.size());
      if (got == 0) break;  // cut short: what was inflated stands, as with gzread
      offset += got;
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    int result = inflate(&stream, Z_NO_FLUSH);
    bytes->insert(bytes->end(), output.data(), output.data() + (output.size() - stream.avail_out));
    if (result == Z_STREAM_END) {
      uint64_t member_end = offset - stream.avail_in;
      if (!StartsMember(file, member_end)) break;
      inflateReset(&stream);
      continue;
    }
    if (result != Z_OK) {
      ok = false;
      break;
    }
  }
  inflateEnd(&stream);
  return ok;
}

}  // namespace deltaup
