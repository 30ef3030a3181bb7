#include "delta/delta_generator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <glib.h>

#include "delta/gzip_member.h"
#include "delta/md5.h"

namespace deltaup {

namespace {

const char kDataSourceName[] = "(patch data)";
// The control bytes of a source entry besides its name, and of a copy.
const size_t kOldSourceEntryBytes = 16 + 5 + 3 + 8;

// A file's bytes, mapped read-only for the time of one generation.
class MappedFile {
 public:
  bool Map(int fd, size_t size, int advice, std::string* error) {
    size_ = size;
    if (size == 0) return true;
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) {
      *error = std::string("cannot map a file: ") + g_strerror(errno);
      return false;
    }
    bytes_ = static_cast<const uint8_t*>(bytes);
    madvise(bytes, size, advice);
    return true;
  }
  ~MappedFile() {
    if (bytes_ != nullptr) munmap(const_cast<uint8_t*>(bytes_), size_);
  }
  const uint8_t* bytes() const { return bytes_ != nullptr ? bytes_ : &empty_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  uint8_t empty_ = 0;
};

void Md5Of(const uint8_t* bytes, size_t count, uint8_t digest[16]) {
  delta::Md5Context ctx;
  delta::Md5Init(&ctx);
  // MD5_Update takes a size_t, but is fed in pieces to keep each call short.
  for (size_t done = 0; done < count;) {
    size_t piece = std::min<size_t>(count - done, size_t{1} << 30);
    delta::Md5Update(&ctx, bytes + done, piece);
    done += piece;
  }
  delta::Md5Final(digest, &ctx);
}

// Memory the kernel can give without swapping, from /proc/meminfo; 0 when
// it cannot be told.
uint64_t AvailableMemory() {
  FILE* meminfo = fopen("/proc/meminfo", "r");
  if (meminfo == nullptr) return 0;
  char line[128];
  unsigned long long kib = 0;
  while (fgets(line, sizeof line, meminfo) != nullptr) {
    if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
  }
  fclose(meminfo);
  return uint64_t{kib} << 10;
}

bool EnoughMemoryForIndex(uint64_t index_bytes, std::string* error) {
  uint64_t available = AvailableMemory();
  if (available == 0 || index_bytes <= available) return true;
  *error = "the old file's index needs " + std::to_string(index_bytes >> 20) +
           " MiB of memory, and only " + std::to_string(available >> 20) +
           " MiB is available; fewer --jobs leave more to each delta";
  return false;
}

}  // namespace

bool BuildDeltaControl(const uint8_t* old_bytes, size_t old_size, const uint8_t* new_bytes,
                       size_t new_size, const std::string& old_name, DeltaControl* control,
                       std::vector<uint8_t>* patch_data, std::string* error) {
  MatchParams params = ChooseMatchParams(old_bytes, old_size, new_bytes, new_size);
  if (!EnoughMemoryForIndex(IndexBytes(old_size, params), error)) return false;
  // The two files' digests are made on threads of their own while the
  // matcher works: they take as long as indexing a text.
  uint8_t old_md5[16];
  *control = DeltaControl();
  std::thread old_digest(Md5Of, old_bytes, old_size, old_md5);
  std::thread new_digest(Md5Of, new_bytes, new_size, control->to_md5);
  std::vector<MatchPiece> pieces;
  bool matched = MatchFiles(old_bytes, old_size, new_bytes, new_size, params, &pieces, error);
  old_digest.join();
  new_digest.join();
  if (!matched) return false;
  size_t copied_bytes = 0;
  for (const MatchPiece& piece : pieces) {
    if (piece.from_old) copied_bytes += piece.length;
  }
  // Naming the old file costs its entry in the control (name, MD5, length,
  // flags) and an instruction per copy: a few copied bytes do not pay for it.
  if (copied_bytes > 0 && copied_bytes < kOldSourceEntryBytes + old_name.size()) {
    pieces.assign(1, MatchPiece{false, 0, static_cast<uint32_t>(new_size)});
    copied_bytes = 0;
  }
  const bool uses_old = copied_bytes > 0;
  const size_t literal_bytes = new_size - copied_bytes;
  // The sources the instructions name, and no other: the patch data first.
  control->to_length = static_cast<uint32_t>(new_size);
  patch_data->clear();
  patch_data->reserve(literal_bytes);
  const uint32_t data_index = 0;
  const uint32_t old_index = literal_bytes > 0 ? 1 : 0;
  size_t at = 0;
  for (const MatchPiece& piece : pieces) {
    if (piece.from_old) {
      control->instructions.push_back({old_index, piece.old_offset, piece.length});
    } else {
      patch_data->insert(patch_data->end(), new_bytes + at, new_bytes + at + piece.length);
      control->instructions.push_back({data_index, 0, piece.length});
    }
    at += piece.length;
  }
  if (literal_bytes > 0) {
    ControlSource data;
    data.name = kDataSourceName;
    Md5Of(patch_data->data(), patch_data->size(), data.md5);
    data.length = static_cast<uint32_t>(literal_bytes);
    data.is_data = true;
    data.sequential = true;
    control->sources.push_back(data);
    control->has_data = true;
  }
  if (uses_old) {
    ControlSource old;
    old.name = old_name;
    memcpy(old.md5, old_md5, 16);
    old.length = static_cast<uint32_t>(old_size);
    control->sources.push_back(old);
  }
  return true;
}

bool GenerateDelta(int old_fd, size_t old_size, int new_fd, size_t new_size,
                   const std::string& old_name, GeneratedDelta* out, std::string* error) {
  MappedFile old_file;
  MappedFile new_file;
  if (!old_file.Map(old_fd, old_size, MADV_WILLNEED, error) ||
      !new_file.Map(new_fd, new_size, MADV_SEQUENTIAL, error))
    return false;
  DeltaControl control;
  std::vector<uint8_t> patch_data;
  if (!BuildDeltaControl(old_file.bytes(), old_size, new_file.bytes(), new_size, old_name,
                         &control, &patch_data, error))
    return false;
  std::vector<uint8_t> serialized = SerializeDeltaControl(control);
  if (!GzipMember(patch_data.data(), patch_data.size(), &out->data_member) ||
      !GzipMember(serialized.data(), serialized.size(), &out->control_member)) {
    *error = "out of memory while compressing the delta";
    return false;
  }
  out->to_length = control.to_length;
  out->instruction_count = static_cast<uint32_t>(control.instructions.size());
  memcpy(out->to_md5, control.to_md5, 16);
  return true;
}

}  // namespace deltaup
