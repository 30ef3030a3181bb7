/*
 * Gathers short reads into full ones: ReadWholeFile sizes its buffer from the file's Size and lets
 * ReadFull fill it.
 */
#include "tools/file_reading.h"

#include <memory>

namespace deltaup {

Status ReadFull(SequentialFile& file, uint8_t* buffer, size_t n, size_t* got) {
  *got = 0;
  while (*got < n) {
    size_t part = 0;
    Status status = file.Read(buffer + *got, n - *got, &part);
    if (!status.ok()) return status;
    // Zero bytes mean the end of the file. That still counts as success, so callers compare *got
    // with n.
    if (part == 0) break;
    *got += part;
  }
  return Status();
}

Status ReadWholeFile(Env& env, const std::string& name, std::vector<uint8_t>* bytes) {
  bytes->clear();
  std::unique_ptr<SequentialFile> file;
  Status status = env.NewSequentialFile(name, &file);
  uint64_t size = 0;
  if (status.ok()) status = file->Size(&size);
  if (!status.ok()) return status;
  bytes->resize(size);
  size_t got = 0;
  status = ReadFull(*file, bytes->data(), bytes->size(), &got);
  // Drops the unfilled tail when the file ended before its reported size or a read failed.
  bytes->resize(got);
  return status;
}

}  // namespace deltaup
