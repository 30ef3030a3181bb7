/*
 * Turns one changed or added file into the bytes a patcher carries, in two steps so that several
 * deltas can be generated at once. StartRecord launches the delta towards a scratch file and
 * leaves either a running job or an error in the PendingRecord. FinishRecord waits for that job,
 * reads the scratch file back, deletes it and wraps the bytes as a patch record or a new-file
 * entry. Either form is checked once more before it is returned, and a failure travels as text in
 * the error field.
 */
#include "tools/record_maker.h"

#include <memory>

#include "delta/delta.h"
#include "engine/patch_record.h"
#include "engine/release_entries.h"
#include "tools/file_reading.h"

namespace deltaup {

namespace {

// The part after the last "\": "Data\Maps\Level1.map" gives "Level1.map", and a path without a
// separator comes back whole.
std::string BaseNameOf(const std::string& record_path) {
  size_t slash = record_path.rfind('\\');
  return slash == std::string::npos ? record_path : record_path.substr(slash + 1);
}

// The checks on what the delta writer reported, before the record is built.
std::string CheckDelta(const RecordJob& job, const delta::DeltaWriteInfo& info, size_t delta_size) {
  if (info.delta_length != delta_size) return "the delta changed while it was read back";
  if (info.to_length != job.new_size) return "the new file changed while its delta was made";
  return "";
}

// A new file's entry, read back as the patcher will read it.
MadeRecord NewFileEntryOf(const RecordJob& job, const delta::DeltaWriteInfo& info,
                          const std::vector<uint8_t>& delta) {
  MadeRecord made;
  made.bytes = EncodeNewFileEntry(job.record_path, info.to_length, job.mode, delta);
  made.delta_length = info.delta_length;
  made.instruction_count = info.instruction_count;
  NewFileEntry entry;
  // Stands when encoding yields no bytes, because the || below then skips the decoder that would
  // replace it.
  std::string problem = "too large";
  if (made.bytes.empty() ||
      !DecodeNewFileEntry(made.bytes.data(), made.bytes.size(), &entry, &problem)) {
    made.error = job.record_path + ": cannot be carried as a new file: " + problem;
    made.bytes.clear();
  }
  return made;
}

}  // namespace

PendingRecord StartRecord(Env& env, const RecordJob& job, const std::string& delta_path,
                          delta::DeltaJobs* deltas) {
  PendingRecord pending;
  pending.delta_path = delta_path;
  pending.delta_name = BaseNameOf(job.record_path);
  // Told here rather than by the delta's process, which would only say that
  // it failed.
  std::unique_ptr<SequentialFile> old_file;
  // Opened only to learn whether it can be read; the handle closes when this function returns.
  if (!env.NewSequentialFile(job.old_file, &old_file).ok()) {
    pending.made.error = job.old_file + ": cannot be read";
    return pending;
  }
  pending.jobs = deltas;
  pending.delta =
      deltas->Start(job.old_file.c_str(), job.new_file.c_str(), pending.delta_path.c_str(),
                    pending.delta_name.c_str(), pending.delta_name.c_str());
  if (pending.delta == nullptr)
    pending.made.error = job.record_path + ": the delta could not be made (see above)";
  return pending;
}

size_t WaitForAnyRecord(const std::vector<const PendingRecord*>& running) {
  // Stays parallel to running, since a null delta returns at once, so the index WaitForAny gives
  // is valid for both.
  std::vector<delta::DeltaJob*> deltas;
  for (size_t i = 0; i < running.size(); ++i) {
    // Nothing was started for this one, so FinishRecord can hand out its error without waiting.
    if (running[i]->delta == nullptr) return i;
    deltas.push_back(running[i]->delta);
  }
  int ready = delta::DeltaJobs::WaitForAny(deltas.data(), deltas.size());
  // Should waiting fail, finishing the first one waits for it instead.
  return ready < 0 ? 0 : static_cast<size_t>(ready);
}

MadeRecord FinishRecord(Env& env, const RecordJob& job, PendingRecord& pending) {
  MadeRecord made = std::move(pending.made);
  if (pending.delta == nullptr) return made;
  delta::DeltaWriteInfo info = {};
  int result = pending.jobs->Finish(pending.delta, &info);
  // Cleared so that a second call returns early instead of finishing the same job again.
  pending.delta = nullptr;
  if (result != 0) {
    made.error = job.record_path + ": the delta could not be made (see above)";
    return made;
  }
  std::vector<uint8_t> delta;
  Status read = ReadWholeFile(env, pending.delta_path, &delta);
  // Deleted even when the read failed; the outcome is already held in read.
  env.DeleteFile(pending.delta_path);
  // A new file needs no old CRC and leaves here; if its delta could not be read it falls through
  // to the shared message below.
  if (read.ok() && job.is_new_file) {
    made.error = CheckDelta(job, info, delta.size());
    if (made.error.empty()) return NewFileEntryOf(job, info, delta);
    made.error = job.record_path + ": " + made.error;
    return made;
  }
  made.old_crc = info.from_crc;
  // New files are exempt because they come this far only after a failed read, and the CRC-32 of
  // their empty source is 0 anyway.
  if (made.old_crc == 0 && !job.is_new_file) {
    made.error = job.old_file +
                 ": its CRC-32 is 0, which the patch format cannot tell from an unreadable "
                 "file, so no record can be made for it";
    return made;
  }
  if (!read.ok()) {
    made.error = pending.delta_path + ": cannot read the delta back: " +
                 env.ErrorText(read.system_code());
    return made;
  }
  made.error = CheckDelta(job, info, delta.size());
  if (!made.error.empty()) {
    made.error = job.record_path + ": " + made.error;
    return made;
  }
  PatchRecordHeader header;
  header.oldSize = static_cast<uint32_t>(job.old_size);
  header.newSize = info.to_length;
  header.instructionCount = info.instruction_count;
  header.oldCrc = made.old_crc;
  made.bytes = encode_patch_record(header, job.record_path, delta);
  made.delta_length = info.delta_length;
  made.instruction_count = info.instruction_count;
  RecordProblem problem = PatchRecord(made.bytes.data(), made.bytes.size()).FindProblem();
  if (made.bytes.empty() || problem != RecordProblem::kNone) {
    made.error = job.record_path + ": cannot be carried in a record: " +
                 DescribeRecordProblem(problem);
    made.bytes.clear();
  }
  return made;
}

MadeRecord MakeRecord(Env& env, const RecordJob& job, const std::string& delta_path) {
  // The pending record points to this local object, so it has to be finished before the function
  // returns.
  delta::DeltaJobs deltas(delta::DeltaGeneratorKind::Own);
  PendingRecord pending = StartRecord(env, job, delta_path, &deltas);
  return FinishRecord(env, job, pending);
}

}  // namespace deltaup
