// Names of the files a patch step makes beside its target: hidden, unique
// to the run and of a shape no product file has, so that a step never
// takes a product's name, and what an interrupted run left is known by its
// name alone.
#ifndef DELTAUP_ENGINE_RUN_FILE_NAMES_H_
#define DELTAUP_ENGINE_RUN_FILE_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace deltaup {

enum class RunFileKind { kStagedDelta, kNewVersion };

// ".deltaup-<process id>-<eight letters a to z>.delta" (or ".new"), the
// letters taken from random.
std::string RunFileName(RunFileKind kind, int process_id, uint64_t random);

// Whether name has the shape RunFileName gives.
bool IsRunFileName(std::string_view name);

// Stages bytes in a file of folder's file system for reading back: an
// unnamed file where the system has them, else a run file of kind
// kStagedDelta, whose name *name then holds (empty for an unnamed one).
bool StageBytes(Env& env, Folder& folder, const uint8_t* bytes, size_t size,
                std::string* name, std::unique_ptr<OpenFile>* file);

// Removes what an interrupted run left in folder: every file of the run's
// shape. The caller holds the install folder's lock.
void RemoveRunFiles(Folder& folder);

// Creates a new file of kind in folder under a fresh run name, drawing new
// letters when another file took the name first.
bool CreateRunFile(Env& env, Folder& folder, RunFileKind kind,
                   std::string* name, std::unique_ptr<OpenFile>* file);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_RUN_FILE_NAMES_H_
