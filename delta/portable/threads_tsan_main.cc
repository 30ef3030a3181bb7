// Several applies at once under ThreadSanitizer: four threads apply the
// delta given on the command line (made by the project's writer when the
// test starts) from memory twenty times each, every one in its own context,
// every other one following a reading ahead of the delta held briefly
// after its first instructions, and each must give the new file. Built
// with -fsanitize=thread, so a data race between contexts, or between a
// reading and the apply that follows it, stops the run.
// Usage: delta_portable_threads_tsan OLD NEW DELTA
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "delta/portable/portable_apply.h"

namespace deltaup {
namespace {

std::vector<uint8_t> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VectorSink : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t>* bytes) : bytes_(bytes) {}
  bool Write(const uint8_t* bytes, size_t count) override {
    bytes_->insert(bytes_->end(), bytes, bytes + count);
    return true;
  }
  bool Finish() override { return true; }

 private:
  std::vector<uint8_t>* bytes_;
};

class MemoryFiles : public DeltaFiles {
 public:
  MemoryFiles(const std::vector<uint8_t>& delta, const std::vector<uint8_t>& source)
      : delta_(delta), source_(source) {}
  std::unique_ptr<ByteSource> OpenDelta(ApplyContext&) override {
    return std::unique_ptr<ByteSource>(new MemorySource(delta_));
  }
  std::unique_ptr<ByteSink> CreateOutput(ApplyContext&) override {
    return std::unique_ptr<ByteSink>(new VectorSink(&output));
  }
  std::unique_ptr<ByteSource> OpenSource(ApplyContext&) override {
    return std::unique_ptr<ByteSource>(new MemorySource(source_));
  }
  std::vector<uint8_t> output;

 private:
  const std::vector<uint8_t>& delta_;
  const std::vector<uint8_t>& source_;
};

int Run(const char* old_path, const char* new_path, const char* delta_path) {
  const std::vector<uint8_t> old_bytes = ReadAll(old_path), new_bytes = ReadAll(new_path);
  const std::vector<uint8_t> delta = ReadAll(delta_path);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; round++) {
        MemoryFiles files(delta, old_bytes);
        ApplyContext context("delta", "old", "new");
        bool first = true;
        const auto hold = [&first] {
          if (first) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          first = false;
        };
        std::unique_ptr<PatchReadAhead> ahead;
        if (round % 2 == 1) ahead.reset(new PatchReadAhead(delta.data(), delta.size(), hold));
        if (ApplyDelta(context, files, ahead.get()) != delta::Result::Applied ||
            files.output != new_bytes) {
          wrong++;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("80 applies on 4 threads, %d wrong\n", wrong.load());
  return wrong == 0 ? 0 : 1;
}

}  // namespace
}  // namespace deltaup

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OLD NEW DELTA\n", argv[0]);
    return 2;
  }
  return deltaup::Run(argv[1], argv[2], argv[3]);
}
