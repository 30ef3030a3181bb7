// Makes the patch record of one changed file: its old CRC-32, its delta and
// the record that carries both; or the new-file entry of a file only the
// new release has, whose delta is made from an empty file.
#ifndef DELTAUP_TOOLS_RECORD_MAKER_H_
#define DELTAUP_TOOLS_RECORD_MAKER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "delta/delta.h"
#include "delta/delta_jobs.h"
#include "platform/env.h"

namespace deltaup {

struct RecordJob {
  std::string old_file;  // full paths; an empty file for a new file
  std::string new_file;
  std::string record_path;  // "\" between components
  std::string resource_name;
  uint64_t old_size = 0;
  uint64_t new_size = 0;
  bool is_new_file = false;  // a new-file entry rather than a record
  uint32_t mode = 0;         // a new file's permission bits
};

struct MadeRecord {
  std::vector<uint8_t> bytes;  // the record or entry; empty on failure
  uint32_t old_crc = 0;
  uint32_t delta_length = 0;
  uint32_t instruction_count = 0;
  std::string error;  // empty on success
};

// A record whose delta is being generated in its own process.
struct PendingRecord {
  MadeRecord made;  // the error when no delta was started
  std::string delta_path;
  std::string delta_name;
  delta::DeltaJobs* jobs = nullptr;  // that delta's
  delta::DeltaJob* delta = nullptr;
};

// The two halves of MakeRecord: StartRecord starts the delta, whose process
// also takes the old file's CRC-32; FinishRecord waits for it and builds the
// record. Every started record must be finished.
PendingRecord StartRecord(Env& env, const RecordJob& job, const std::string& delta_path,
                          delta::DeltaJobs* deltas);
MadeRecord FinishRecord(Env& env, const RecordJob& job, PendingRecord& pending);

// Waits until one of the started records can be finished without waiting
// and returns its index in running.
size_t WaitForAnyRecord(const std::vector<const PendingRecord*>& running);

// Makes one record with our generator. The delta passes through
// delta_path, which is gone again afterwards. A job touches nothing but its own files and
// delta_path, so jobs with distinct delta paths may run side by side.
MadeRecord MakeRecord(Env& env, const RecordJob& job, const std::string& delta_path);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_RECORD_MAKER_H_
