/*
 * Reports progress in one of two ways, chosen at construction: on a terminal Starting redraws a
 * bar and Finished is silent, elsewhere it is the other way round. End wipes the bar.
 */
#include "tools/make_progress.h"

#include <ostream>

namespace deltaup {

namespace {

constexpr size_t kBarWidth = 30;
constexpr size_t kShownPathLength = 40;

std::string Counter(size_t number, size_t total) {
  return "[" + std::to_string(number) + "/" + std::to_string(total) + "]";
}

// The end of a long path, which names the file.
std::string Shortened(const std::string& path) {
  // 40 characters stay as they are; 41 become "..." and the last 37, again 40.
  if (path.size() <= kShownPathLength) return path;
  return "..." + path.substr(path.size() - (kShownPathLength - 3));
}

}  // namespace

MakeProgress::MakeProgress(std::ostream& out, bool terminal, size_t total)
    : out_(out), terminal_(terminal), total_(total) {}

void MakeProgress::Starting(size_t number, const std::string& record_path) {
  if (!terminal_) return;
  // Counts the records already done, so number must be at least 1: the fourth of 7 fills 3 * 30 /
  // 7 = 12 places.
  size_t filled = total_ == 0 ? kBarWidth : (number - 1) * kBarWidth / total_;
  // "\r" returns to the line's start; "\033[K" clears what a longer line left.
  out_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] "
       << Counter(number, total_) << " " << Shortened(record_path) << "\033[K" << std::flush;
  bar_shown_ = true;
}

void MakeProgress::Finished(size_t number, const std::string& record_path,
                            const std::string& resource_name, uint64_t old_size,
                            uint64_t new_size, uint32_t delta_length) {
  if (terminal_) return;
  out_ << Counter(number, total_) << " " << record_path << " (" << resource_name << "): "
       << old_size << " -> " << new_size << " bytes, delta " << delta_length << " bytes"
       << std::endl;
}

void MakeProgress::End() {
  // Without a bar nothing is written, so a pipe gets no control codes.
  if (!bar_shown_) return;
  out_ << "\r\033[K" << std::flush;
  bar_shown_ = false;
}

}  // namespace deltaup
