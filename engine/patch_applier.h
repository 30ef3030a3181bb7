// The patch step: checks, patches and replaces one installed file.
#ifndef DELTAUP_ENGINE_PATCH_APPLIER_H_
#define DELTAUP_ENGINE_PATCH_APPLIER_H_

#include <cstdint>
#include <string>

#include "engine/delta_driver.h"
#include "engine/patch_record.h"
#include "engine/patch_result.h"
#include "engine/progress.h"
#include "platform/env.h"

namespace deltaup {

// Staging file of the record's delta, in the current directory.
extern const char kStagingName[];  // "Patch.Tmp"

class PatchApplier {
 public:
  // Makes sink (NullProgress when null) the CurrentSink, starts the delta
  // driver of delta/delta.h, hooks its output progress to CurrentSink and
  // builds the CRC table once per process.
  PatchApplier(Env& env, ProgressSink* sink);
  // The same over another delta driver.
  PatchApplier(Env& env, ProgressSink* sink, DeltaDriver& driver);

  // Applies record to the file it names below folder (native path bytes,
  // taken as they are). A file that is not the old version but already the
  // new one (newSize bytes with the digest the delta gives) is Skipped.
  // Only one step may run in a process at a time.
  PatchResult Apply(const std::string& folder, const PatchRecord& record);

  // See deltaup::ComputeFileCrc.
  bool ComputeFileCrc(const std::string& name, uint32_t* crc);

 private:
  enum class Installed { kOldVersion, kNewVersion, kOther, kLink };

  Installed FindInstalled(const std::string& folder, const PatchRecord& record,
                          std::string* target);
  PatchResult SkipFinished(const std::string& target);
  bool HasRoomFor(const std::string& folder, const PatchRecord& record);
  bool FindTarget(const std::string& folder, const PatchRecord& record,
                  std::string* target);
  bool MayReplace(const std::string& target);
  bool IsNewVersion(const std::string& target, const PatchRecord& record);
  bool StageDelta(const PatchRecord& record);
  bool PutInPlace(const std::string& target, const std::string& new_version);
  void RemoveStagedFiles(const std::string& new_version);

  Env& env_;
  DeltaDriver& driver_;
};

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_PATCH_APPLIER_H_
