// Names of the files a patch step makes beside its target: hidden, unique
// to the run and of a shape no product file has, so that a step never
// takes a product's name, and what an interrupted run left is known by its
// name alone.
#ifndef DELTAUP_ENGINE_RUN_FILE_NAMES_H_
#define DELTAUP_ENGINE_RUN_FILE_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace deltaup {

enum class RunFileKind { kStagedDelta, kNewVersion };

// ".deltaup-<process id>-<eight letters a to z>.delta" (or ".new"), the
// letters taken from random.
std::string RunFileName(RunFileKind kind, int process_id, uint64_t random);

// Whether name has the shape RunFileName gives.
bool IsRunFileName(std::string_view name);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_RUN_FILE_NAMES_H_
