#include "tools/record_verifier.h"

#include <algorithm>
#include <memory>

#include "delta/delta_file.h"
#include "engine/file_crc.h"
#include "tools/console.h"
#include "tools/patcher_inspection.h"

namespace deltaup {

namespace {

// The driver's lines as one: "XDelta: a" and "XDelta: b" give "XDelta: a; XDelta: b".
std::string OneLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
    text.replace(at, 1, "; ");
  return text;
}

void CheckInstalledFile(Env& env, const std::string& old_dir, const PatchRecord& record,
                        std::vector<std::string>* problems) {
  std::string relative = record.path();
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::string installed;
  Status located = env.LocateFile(old_dir, relative, &installed);
  if (located.code() == Status::kAmbiguous) {
    problems->push_back("more than one file matches without regard to case");
    return;
  }
  if (!located.ok()) {
    problems->push_back("missing from the folder");
    return;
  }
  uint64_t size = 0;
  if (env.GetFileSize(installed, &size).ok() && size != record.oldSize())
    problems->push_back("installed file has " + std::to_string(size) +
                        " bytes, the record expects " + std::to_string(record.oldSize()));
  uint32_t crc = 0;
  if (!ComputeFileCrc(env, installed, &crc)) {
    problems->push_back("installed file cannot be read");
  } else if (crc != record.oldCrc()) {
    problems->push_back("installed file has CRC-32 " + CrcHex(crc) + ", the record expects " +
                        CrcHex(record.oldCrc()));
  }
}

// Checks of a delta that the driver read without a message.
void CheckControl(const DeltaPatch& patch, const PatchRecord& record,
                  std::vector<std::string>* problems) {
  const XdeltaControl& control = *patch.control;
  if (patch.flags & NO_VERIFY_FLAG)
    problems->push_back("the delta asks not to verify what it builds");
  if (control.to_len != record.newSize())
    problems->push_back("the delta builds " + std::to_string(control.to_len) +
                        " bytes, newSize is " + std::to_string(record.newSize()));
  if (control.inst_len != record.instructionCount())
    problems->push_back("the delta has " + std::to_string(control.inst_len) +
                        " instructions, instructionCount is " +
                        std::to_string(record.instructionCount()));
  // A gzip installed file is expanded before the delta is applied, so its
  // source length is not the file's size.
  bool expanded_source = (patch.flags & FROM_COMPRESSED_FLAG) != 0;
  if (patch.from_source != nullptr && !expanded_source &&
      patch.from_source->len != record.oldSize())
    problems->push_back("the delta expects a " + std::to_string(patch.from_source->len) +
                        "-byte old file, oldSize is " + std::to_string(record.oldSize()));
}

void CheckDelta(Env& env, const PatchRecord& record, const std::string& scratch_path,
                std::vector<std::string>* problems) {
  std::unique_ptr<WritableFile> file;
  Status staged = env.NewWritableFile(scratch_path, &file);
  if (staged.ok()) staged = file->Append(record.delta(), record.deltaLength());
  if (staged.ok()) staged = file->Close();
  if (!staged.ok()) {
    problems->push_back("cannot stage the delta at " + scratch_path + ": " +
                        env.ErrorText(staged.system_code()));
    env.DeleteFile(scratch_path);
    return;
  }
  DeltaPatch* patch = nullptr;
  bool captured = false;
  std::string messages = CaptureStandardError(
      [&] {
        // The flag carries over from the last delta read; each is read afresh.
        no_verify = FALSE;
        patch = read_delta_patch(scratch_path.c_str());
      },
      &captured);
  if (!captured) problems->push_back("the delta driver's messages could not be captured");
  if (!messages.empty()) problems->push_back("reading the delta printed: " + OneLine(messages));
  if (patch == nullptr) {
    problems->push_back("the delta cannot be read");
  } else {
    CheckControl(*patch, record, problems);
    release_read_handle(patch->delta_in);
    free_handle(patch->delta_in);
    free_delta_patch(patch);
  }
  no_verify = FALSE;
  env.DeleteFile(scratch_path);
}

}  // namespace

std::vector<std::string> VerifyRecord(Env& env, const std::string& old_dir,
                                      const PatchRecord& record, const std::string& scratch_path) {
  std::vector<std::string> problems;
  std::string fault = FindRecordFault(record);
  if (!fault.empty()) {
    problems.push_back(fault);
    return problems;
  }
  CheckInstalledFile(env, old_dir, record, &problems);
  CheckDelta(env, record, scratch_path, &problems);
  return problems;
}

}  // namespace deltaup
