// Progress of deltaup make: one line per record on a pipe or file, a bar
// redrawn in place on a terminal.
#ifndef DELTAUP_TOOLS_MAKE_PROGRESS_H_
#define DELTAUP_TOOLS_MAKE_PROGRESS_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace deltaup {

class MakeProgress {
 public:
  MakeProgress(std::ostream& out, bool terminal, size_t total);

  // Record number (from 1) is about to be made.
  void Starting(size_t number, const std::string& record_path);
  void Finished(size_t number, const std::string& record_path, const std::string& resource_name,
                uint64_t old_size, uint64_t new_size, uint32_t delta_length);
  // Leaves the cursor at the start of a fresh line.
  void End();

 private:
  std::ostream& out_;
  bool terminal_;
  size_t total_;
  bool bar_shown_ = false;
};

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_MAKE_PROGRESS_H_
