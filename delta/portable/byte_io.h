// The portable delta backend's I/O: a random-access byte source (the delta
// file, the old file) and a byte sink (the new file), so that the backend
// itself opens no file and each platform or caller supplies its own.
#ifndef DELTAUP_DELTA_PORTABLE_BYTE_IO_H_
#define DELTAUP_DELTA_PORTABLE_BYTE_IO_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace deltaup {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to count bytes at offset; returns how many were read (fewer
  // only at the end of the bytes or on a failure, told by Failed).
  virtual size_t ReadAt(uint64_t offset, uint8_t* bytes, size_t count) = 0;
  // Whether a read failed for another reason than the end of the bytes, and
  // the system's text for it.
  virtual bool Failed() const { return false; }
  virtual std::string FailureText() const { return std::string(); }
  // The whole of the bytes in memory (a mapped file, say), when they can be
  // had so; null otherwise. A source that loses some of them meanwhile (a
  // file cut short) gives zeros in their place: what was read of the view
  // is sound only while ViewIntact holds (false: Failed and FailureText
  // tell why).
  virtual const uint8_t* View() { return nullptr; }
  virtual bool ViewIntact() { return true; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const uint8_t* bytes, size_t count) = 0;
  // Flushes and closes; false when the bytes may not all be stored.
  virtual bool Finish() = 0;
  virtual std::string FailureText() const { return std::string(); }
};

// Bytes held by someone else, which must outlive the view. Once cancel
// (when given) is set, nothing more is read: a reading made for a caller
// that no longer needs it ends at its next read.
class BytesView : public ByteSource {
 public:
  BytesView(const uint8_t* bytes, size_t length, const std::atomic<bool>* cancel = nullptr)
      : bytes_(bytes), length_(length), cancel_(cancel) {}
  uint64_t Size() const override { return length_; }
  size_t ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override;

 private:
  const uint8_t* bytes_;
  size_t length_;
  const std::atomic<bool>* cancel_;
};

// Bytes held in memory.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override;

 private:
  std::vector<uint8_t> bytes_;
};

// Called for every plain write into the output with the bytes written so
// far (never above total) and the expected output length.
typedef void (*ApplyProgress)(void* user, uint32_t done, uint32_t total);

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_BYTE_IO_H_
