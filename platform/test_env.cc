/*
 * Stands between a caller and a real Env. A call goes through Fails, which runs a cued action,
 * records the call and decides whether an injected fault answers it; if none does, the base Env
 * makes the call. Files and folders opened here are wrapped, so that their own calls come back to
 * the same TestEnv. For a sweep, FallibleCalls lists the calls of one run that can fail, and
 * FaultsAt gives the faults that hit one of them when the run is repeated. mutex_ guards the
 * calls, faults, cues and random numbers, as threads may share the Env.
 */
#include "platform/test_env.h"

#include <errno.h>

#include <algorithm>

namespace deltaup {
namespace {

// An append that a fault may fail outright or cut short (a disk that fills
// up part-way: the first half written, then the status).
template <typename File>
Status AppendWithFaults(TestEnv* env, const std::string& name, File& base,
                        const uint8_t* data, size_t n) {
  Status status;
  FaultKind kind = FaultKind::kFail;
  if (!env->Fails(EnvOp::kAppend, name, &status, &kind)) {
    return base.Append(data, n);
  }
  // Half is rounded down: of 5 bytes 2 are written, of 1 byte none. The base's status is dropped,
  // since the caller gets the injected one either way.
  if (kind == FaultKind::kShortWrite) base.Append(data, n / 2);
  return status;
}

// env_ is a plain pointer, so the TestEnv must outlive the file. name_ is the name the file was
// opened under, and it is what a fault's name_part is searched in.
class TestSequentialFile : public SequentialFile {
 public:
  TestSequentialFile(TestEnv* env, std::string name,
                     std::unique_ptr<SequentialFile> base)
      : env_(env), name_(std::move(name)), base_(std::move(base)) {}

  Status Read(uint8_t* buffer, size_t n, size_t* got) override {
    Status status;
    // The base is not read on a fault, so its position stays: after a one-time fault the next Read
    // gets the bytes this one would have got. The count is zeroed so that a caller sees no stale
    // number.
    if (env_->Fails(EnvOp::kRead, name_, &status)) {
      *got = 0;
      return status;
    }
    return base_->Read(buffer, n, got);
  }

  // Passed straight on: neither recorded nor open to faults, unlike Size of TestOpenFile.
  Status Size(uint64_t* size) override { return base_->Size(size); }

 private:
  TestEnv* env_;
  std::string name_;
  std::unique_ptr<SequentialFile> base_;
};

class TestWritableFile : public WritableFile {
 public:
  TestWritableFile(TestEnv* env, std::string name,
                   std::unique_ptr<WritableFile> base)
      : env_(env), name_(std::move(name)), base_(std::move(base)) {}

  Status Append(const uint8_t* data, size_t n) override {
    return AppendWithFaults(env_, name_, *base_, data, n);
  }

  Status Close() override {
    Status status;
    // Asked before the base is closed, so that a cued action still finds the file open.
    bool fails = env_->Fails(EnvOp::kClose, name_, &status);
    // Closed even when a fault is due, or the real file would stay open after an injected failure.
    // The injected status wins over the real one.
    Status closed = base_->Close();
    return fails ? status : closed;
  }

 private:
  TestEnv* env_;
  std::string name_;
  std::unique_ptr<WritableFile> base_;
};

// Records the call and either fails it or lets the real Env make it.
template <typename RealCall>
Status Pass(TestEnv* env, EnvOp op, const std::string& name, RealCall call) {
  Status status;
  // On a fault the real call is not made at all, so its out parameters stay as the caller left
  // them. Callers that need a defined value then must set it before Pass.
  if (env->Fails(op, name, &status)) return status;
  return call();
}

// Wraps a file opened through a TestFolder. The base is owned here; where the base Env needs
// another file as an argument, that one must be unwrapped first, since the base knows nothing of
// TestOpenFile.
class TestOpenFile : public OpenFile {
 public:
  TestOpenFile(TestEnv* env, std::string name, std::unique_ptr<OpenFile> base)
      : env_(env), name_(std::move(name)), base_(std::move(base)) {}

  Status ReadAt(uint64_t offset, uint8_t* buffer, size_t n,
                size_t* got) override {
    *got = 0;
    return Pass(env_, EnvOp::kRead, name_,
                [&] { return base_->ReadAt(offset, buffer, n, got); });
  }

  Status Append(const uint8_t* data, size_t n) override {
    return AppendWithFaults(env_, name_, *base_, data, n);
  }

  Status Size(uint64_t* size) override {
    return Pass(env_, EnvOp::kFileSize, name_,
                [&] { return base_->Size(size); });
  }
  Status Sync() override {
    return Pass(env_, EnvOp::kSyncFile, name_, [&] { return base_->Sync(); });
  }
  Status IsReadOnly(bool* read_only) override {
    return Pass(env_, EnvOp::kFileIsReadOnly, name_,
                [&] { return base_->IsReadOnly(read_only); });
  }
  Status ClearReadOnly() override {
    return Pass(env_, EnvOp::kFileClearReadOnly, name_,
                [&] { return base_->ClearReadOnly(); });
  }
  Status CopyPermissionsFrom(OpenFile& other) override {
    return Pass(env_, EnvOp::kCopyPermissions, name_, [&] {
      // The cast is unchecked: other must have come from a TestEnv too. A bare file of the base
      // Env here would be undefined behavior.
      return base_->CopyPermissionsFrom(*static_cast<TestOpenFile&>(other).base_);
    });
  }
  // Passed on unrecorded, so a test sees no trace of it in Calls and cannot make it fail;
  // SetPermissions is recorded.
  Status GetPermissions(uint32_t* mode) override {
    return base_->GetPermissions(mode);
  }
  Status SetPermissions(uint32_t mode) override {
    return Pass(env_, EnvOp::kSetPermissions, name_,
                [&] { return base_->SetPermissions(mode); });
  }
  intptr_t NativeHandle() override { return base_->NativeHandle(); }

  OpenFile& base() { return *base_; }

 private:
  TestEnv* env_;
  std::string name_;
  std::unique_ptr<OpenFile> base_;
};

// Wraps an open folder. Its calls are recorded under path_ or path_ + "/" + name, so that a
// fault's name_part can match a file or any folder above it. The base is given the bare name.
class TestFolder : public Folder {
 public:
  TestFolder(TestEnv* env, std::string path, std::unique_ptr<Folder> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {}

  Status List(std::vector<std::string>* names) override {
    return Pass(env_, EnvOp::kListFolder, path_,
                [&] { return base_->List(names); });
  }
  Status IsSymbolicLink(const std::string& name, bool* is_link) override {
    return Pass(env_, EnvOp::kIsLinkInFolder, PathOf(name),
                [&] { return base_->IsSymbolicLink(name, is_link); });
  }
  Status OpenForReading(const std::string& name,
                        std::unique_ptr<OpenFile>* file) override {
    return Wrapped(EnvOp::kOpenInFolder, name, file, [&](auto* base) {
      return base_->OpenForReading(name, base);
    });
  }
  Status CreateNew(const std::string& name,
                   std::unique_ptr<OpenFile>* file) override {
    return Wrapped(EnvOp::kCreateInFolder, name, file, [&](auto* base) {
      return base_->CreateNew(name, base);
    });
  }
  Status CreateUnnamed(std::unique_ptr<OpenFile>* file) override {
    std::unique_ptr<OpenFile> base;
    const Status status = Pass(env_, EnvOp::kCreateUnnamed, path_,
                               [&] { return base_->CreateUnnamed(&base); });
    // The file has no name of its own, so its later calls are recorded under this made-up one; a
    // fault can pick it out by "(unnamed)".
    if (status.ok()) file->reset(new TestOpenFile(env_, path_ + "/(unnamed)", std::move(base)));
    return status;
  }
  Status IsSameFile(const std::string& name, OpenFile& file,
                    bool* same) override {
    return Pass(env_, EnvOp::kIsSameFile, PathOf(name), [&] {
      // Unwrapped for the base; file must have been opened through a TestEnv.
      return base_->IsSameFile(name, static_cast<TestOpenFile&>(file).base(),
                               same);
    });
  }
  Status Rename(const std::string& from, const std::string& to) override {
    // Recorded under the new name: a fault or cue meant for this rename must match to, not from.
    return Pass(env_, EnvOp::kRenameInFolder, PathOf(to),
                [&] { return base_->Rename(from, to); });
  }
  Status RenameHoldingReplaced(const std::string& from, const std::string& to,
                               std::unique_ptr<ReplacedFile>* replaced) override {
    // Emptied first, so that a fault does not leave the caller holding the file of an earlier
    // rename.
    replaced->reset();
    // Recorded as the same operation as Rename, so a fault for kRenameInFolder hits both and their
    // calls are counted together.
    return Pass(env_, EnvOp::kRenameInFolder, PathOf(to),
                [&] { return base_->RenameHoldingReplaced(from, to, replaced); });
  }
  Status RenameToNew(const std::string& from, const std::string& to) override {
    return Pass(env_, EnvOp::kRenameToNew, PathOf(to),
                [&] { return base_->RenameToNew(from, to); });
  }
  Status ReadLink(const std::string& name, std::string* target) override {
    return Pass(env_, EnvOp::kReadLink, PathOf(name),
                [&] { return base_->ReadLink(name, target); });
  }
  Status CreateLink(const std::string& name, const std::string& target) override {
    return Pass(env_, EnvOp::kCreateLink, PathOf(name),
                [&] { return base_->CreateLink(name, target); });
  }
  Status IsFolder(const std::string& name, bool* is_folder) override {
    return Pass(env_, EnvOp::kIsFolder, PathOf(name),
                [&] { return base_->IsFolder(name, is_folder); });
  }
  Status CreateFolder(const std::string& name) override {
    return Pass(env_, EnvOp::kCreateFolder, PathOf(name),
                [&] { return base_->CreateFolder(name); });
  }
  Status RemoveFolder(const std::string& name) override {
    return Pass(env_, EnvOp::kRemoveFolder, PathOf(name),
                [&] { return base_->RemoveFolder(name); });
  }
  Status Delete(const std::string& name) override {
    return Pass(env_, EnvOp::kDeleteInFolder, PathOf(name),
                [&] { return base_->Delete(name); });
  }
  Status Sync() override {
    return Pass(env_, EnvOp::kSyncFolder, path_,
                [&] { return base_->Sync(); });
  }

 private:
  std::string PathOf(const std::string& name) const {
    return path_ + "/" + name;
  }

  // Does for files below this folder what OpenWrapped does for the Env. The open fills a local
  // base first; the caller's pointer is touched on success alone.
  template <typename RealOpen>
  Status Wrapped(EnvOp op, const std::string& name,
                 std::unique_ptr<OpenFile>* file, RealOpen open) {
    std::unique_ptr<OpenFile> base;
    Status status = Pass(env_, op, PathOf(name), [&] { return open(&base); });
    if (status.ok()) {
      file->reset(new TestOpenFile(env_, PathOf(name), std::move(base)));
    }
    return status;
  }

  TestEnv* env_;
  std::string path_;
  std::unique_ptr<Folder> base_;
};

// Opens a file through the real Env and wraps it so that its own calls are
// recorded and can fail too.
template <typename Wrapper, typename File, typename RealOpen>
Status OpenWrapped(TestEnv* env, EnvOp op, const std::string& name,
                   std::unique_ptr<File>* file, RealOpen open) {
  // A local pointer is needed because the real Env fills in its own type of file; the caller must
  // receive the wrapper around it.
  std::unique_ptr<File> base;
  Status status = Pass(env, op, name, [&] { return open(&base); });
  if (status.ok()) file->reset(new Wrapper(env, name, std::move(base)));
  return status;
}

// Records a call that cannot fail.
void Note(TestEnv* env, EnvOp op, const std::string& name) {
  Status ignored;
  // A fault set for such an operation has no effect on the result, yet it is still counted down
  // and spent. Cued actions run here as well.
  env->Fails(op, name, &ignored);
}

// Decides what FileChanges reports. Appends count, closes and syncs do not. An operation missing
// from the list counts as no change, so a new one that alters files must be added.
bool ChangesFiles(EnvOp op) {
  switch (op) {
    case EnvOp::kNewWritableFile:
    case EnvOp::kNewLockedAppendFile:
    case EnvOp::kAppend:
    case EnvOp::kClearReadOnly:
    case EnvOp::kReplaceFile:
    case EnvOp::kDeleteFile:
    case EnvOp::kCreateInFolder:
    case EnvOp::kRenameInFolder:
    case EnvOp::kDeleteInFolder:
    case EnvOp::kFileClearReadOnly:
    case EnvOp::kCopyPermissions:
    case EnvOp::kSetPermissions:
    case EnvOp::kRenameToNew:
    case EnvOp::kCreateLink:
    case EnvOp::kCreateFolder:
    case EnvOp::kRemoveFolder:
      return true;
    default:
      return false;
  }
}

// One way for a call to fail, with the words that name it in a sweep's description.
struct FaultKindAtCall {
  Status status;
  FaultKind kind;
  const char* label;
};

const FaultKindAtCall kNoSpace{Status(Status::kNoSpace, ENOSPC), FaultKind::kFail,
                               "ENOSPC"};
const FaultKindAtCall kIo{Status(Status::kIoError, EIO), FaultKind::kFail, "EIO"};
const FaultKindAtCall kDenied{Status(Status::kAccessDenied, EACCES),
                              FaultKind::kFail, "EACCES"};
const FaultKindAtCall kShortWrite{Status(Status::kNoSpace, ENOSPC),
                                  FaultKind::kShortWrite, "short write"};
// The Linux replacement flushes the new file with fsync before the rename:
// a failing fsync fails the call with nothing renamed.
const FaultKindAtCall kFsync{Status(Status::kIoError, EIO), FaultKind::kFail,
                             "failing fsync"};
const FaultKindAtCall kRename{Status(Status::kBusy, EBUSY), FaultKind::kFail,
                              "failing rename"};

// The failures a sweep tries for an operation. An empty list also means that FallibleCalls leaves
// the operation out, so a new operation is not swept until it has a case here.
std::vector<FaultKindAtCall> KindsFitting(EnvOp op) {
  switch (op) {
    case EnvOp::kNewWritableFile:
    case EnvOp::kNewLockedAppendFile:
    case EnvOp::kCreateInFolder:
      return {kNoSpace, kIo, kDenied};
    case EnvOp::kSyncFile:
    case EnvOp::kSyncFolder:
      return {kFsync};
    case EnvOp::kRenameInFolder:
    case EnvOp::kRenameToNew:
      return {kNoSpace, kDenied, kRename};
    case EnvOp::kCreateLink:
    case EnvOp::kCreateFolder:
    case EnvOp::kCreateUnnamed:
      return {kNoSpace, kIo, kDenied};
    case EnvOp::kSetPermissions:
    case EnvOp::kReadLink:
    case EnvOp::kIsFolder:
    case EnvOp::kRemoveFolder:
      return {kIo, kDenied};
    case EnvOp::kOpenFolder:
    case EnvOp::kListFolder:
    case EnvOp::kOpenInFolder:
    case EnvOp::kIsLinkInFolder:
    case EnvOp::kIsSameFile:
    case EnvOp::kFileSize:
    case EnvOp::kFileIsReadOnly:
    case EnvOp::kFileClearReadOnly:
    case EnvOp::kCopyPermissions:
    case EnvOp::kDeleteInFolder:
      return {kIo, kDenied};
    case EnvOp::kAppend:
      return {kNoSpace, kIo, kShortWrite};
    case EnvOp::kClose:  // a write-back error reported at the close
      return {kNoSpace, kIo};
    case EnvOp::kRead:
    case EnvOp::kGetFreeBytes:
      return {kIo};
    // This one call both flushes the new file and renames it, so it gets the failures of both
    // steps.
    case EnvOp::kReplaceFile:
      return {kNoSpace, kDenied, kFsync, kRename};
    case EnvOp::kNewSequentialFile:
    case EnvOp::kGetFileSize:
    case EnvOp::kLocateFile:
    case EnvOp::kIsSymbolicLink:
    case EnvOp::kIsReadOnly:
    case EnvOp::kClearReadOnly:
    case EnvOp::kDeleteFile:
    case EnvOp::kMapFileReadOnly:
    case EnvOp::kGetExecutablePath:
      return {kIo, kDenied};
    default:
      return {};
  }
}

}  // namespace

// Gives the faults that strike calls[index] when the same run is made again; index must be below
// calls.size(). It holds as long as the second run makes the calls of this operation in the same
// order up to there. The list may be Calls() or FallibleCalls(): the latter drops whole
// operations, so the count below is the same.
std::vector<SweptFault> FaultsAt(const std::vector<EnvCall>& calls,
                                 size_t index) {
  const EnvOp op = calls[index].op;
  // Earlier calls of the same operation, which the fault has to let pass. With Read, Append, Read
  // and index 2 this is 1: the first Read passes and the second fails.
  const int before = static_cast<int>(std::count_if(
      calls.begin(), calls.begin() + index,
      [op](const EnvCall& call) { return call.op == op; }));
  std::vector<SweptFault> faults;
  for (const FaultKindAtCall& kind : KindsFitting(op)) {
    // Each kind comes twice: failing that call alone, which a retry can get past, and failing it
    // with all later ones of the operation. Three kinds for an append make six faults.
    for (bool once : {false, true}) {
      // The empty name part matches every name, so the position alone picks the call.
      Fault fault{op, kind.status, ""};
      fault.after = before;
      fault.once = once;
      fault.kind = kind.kind;
      // Reads, for instance, "Append short write, once".
      faults.push_back(SweptFault{fault, std::string(EnvOpName(op)) + " " +
                                             kind.label +
                                             (once ? ", once" : ", lasting")});
    }
  }
  return faults;
}

const char* EnvOpName(EnvOp op) {
  // Indexed by the value of EnvOp, so the names must stand in the enum's order. The assertion
  // below checks just their number, and it takes kCreateUnnamed as the last operation: one added
  // after it must be named there.
  static const char* const kNames[] = {
      "NewSequentialFile", "Read",           "NewWritableFile",
      "NewLockedAppendFile", "Append",       "Close",
      "FileExists",        "GetFileSize",    "LocateFile",
      "IsSymbolicLink",    "GetFreeBytes",   "IsReadOnly",
      "ClearReadOnly",     "ReplaceFile",    "DeleteFile",
      "MapFileReadOnly",   "GetExecutablePath", "NowUtc",
      "LocaleName",        "Sleep",          "Yield",
      "ProcessId",         "StartDetachedThread", "ErrorText",
      "SetLastSystemError", "OpenFolder",   "LockFolder",
      "ListFolder",        "IsLinkInFolder", "OpenInFolder",
      "CreateInFolder",    "IsSameFile",     "RenameInFolder",
      "DeleteInFolder",    "SyncFolder",     "FileSize",
      "SyncFile",          "FileIsReadOnly", "FileClearReadOnly",
      "CopyPermissions",   "RandomNumber",   "SetPermissions",
      "RenameToNew",       "ReadLink",       "CreateLink",
      "IsFolder",          "CreateFolder",   "RemoveFolder",
      "CreateUnnamed",
  };
  static_assert(sizeof(kNames) / sizeof(kNames[0]) ==
                    static_cast<size_t>(EnvOp::kCreateUnnamed) + 1,
                "one name per operation");
  return kNames[static_cast<int>(op)];
}

void TestEnv::InjectFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The countdown is a copy of fault.after, and the fault starts unspent. Faults are tried in the
  // order they were injected.
  faults_.push_back(ActiveFault{fault, fault.after, false});
}

void TestEnv::FailCalls(EnvOp op, Status status, const std::string& name_part,
                        int after) {
  Fault fault{op, status, name_part};
  fault.after = after;
  InjectFault(fault);
}

void TestEnv::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Drops the countdowns with the faults; the recorded calls and the cued actions stay.
  faults_.clear();
}

std::vector<EnvCall> TestEnv::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<EnvCall> TestEnv::FallibleCalls() const {
  std::vector<EnvCall> fallible;
  // Works on the copy from Calls(), which has released the lock by then.
  for (const EnvCall& call : Calls()) {
    if (!KindsFitting(call.op).empty()) fallible.push_back(call);
  }
  return fallible;
}

int TestEnv::CallCount(EnvOp op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(),
                    [op](const EnvCall& call) { return call.op == op; }));
}

std::vector<EnvCall> TestEnv::FileChanges() const {
  std::vector<EnvCall> changes;
  for (const EnvCall& call : Calls()) {
    if (ChangesFiles(call.op)) changes.push_back(call);
  }
  return changes;
}

void TestEnv::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Faults keep countdowns of their own, so clearing the record does not change when one strikes.
  calls_.clear();
}

// The action runs once, ahead of the first matching call, on the thread that makes it. Of several
// that match, one call takes the earliest, and the next call the one after.
void TestEnv::RunBefore(EnvOp op, const std::string& name_part,
                        std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  cued_.push_back(CuedAction{op, name_part, std::move(action)});
}

// The single gate of the recorded calls. Returns true, with status set, when a fault answers the
// call; otherwise status is untouched and the caller goes on to the base. kind may be null for
// callers that know no short write.
bool TestEnv::Fails(EnvOp op, const std::string& name, Status* status,
                    FaultKind* kind) {
  std::function<void()> cued;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = cued_.begin(); it != cued_.end(); ++it) {
      if (it->op == op && name.find(it->name_part) != std::string::npos) {
        // Taken off the list before it runs, so that a call of the same kind made by the action
        // does not start it again.
        cued = std::move(it->action);
        cued_.erase(it);
        break;
      }
    }
  }
  // Run without the lock, because the action may use this TestEnv, and mutex_ cannot be locked
  // twice by one thread. It may also inject a fault that strikes this very call.
  if (cued) cued();
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded whether or not it fails, and after the calls that the action made.
  calls_.push_back(EnvCall{op, name});
  for (ActiveFault& active : faults_) {
    const Fault& fault = active.fault;
    if (active.spent || fault.op != op ||
        name.find(fault.name_part) == std::string::npos) {
      continue;
    }
    // With after = 2 the first two matching calls pass and the third fails. A passing call goes on
    // to the later faults, so several can count it; a fault that strikes ends the search, and
    // those behind it do not see the call.
    if (active.pass_left > 0) {
      --active.pass_left;
      continue;
    }
    // A fault set for once is spent now and skipped from here on; a lasting one has its countdown
    // at 0 and strikes at each further match.
    active.spent = fault.once;
    *status = fault.status;
    if (kind != nullptr) *kind = fault.kind;
    return true;
  }
  return false;
}

Status TestEnv::NewSequentialFile(const std::string& name,
                                  std::unique_ptr<SequentialFile>* file) {
  return OpenWrapped<TestSequentialFile>(this, EnvOp::kNewSequentialFile, name, file, [&](auto* base) {
    return base_->NewSequentialFile(name, base);
  });
}

Status TestEnv::NewWritableFile(const std::string& name,
                                std::unique_ptr<WritableFile>* file) {
  return OpenWrapped<TestWritableFile>(this, EnvOp::kNewWritableFile, name, file, [&](auto* base) {
    return base_->NewWritableFile(name, base);
  });
}

Status TestEnv::NewLockedAppendFile(const std::string& name,
                                    std::unique_ptr<WritableFile>* file) {
  return OpenWrapped<TestWritableFile>(this, EnvOp::kNewLockedAppendFile, name, file, [&](auto* base) {
    return base_->NewLockedAppendFile(name, base);
  });
}

bool TestEnv::FileExists(const std::string& name) {
  Status status;
  // There is no status to return, so a fault shows as a file that does not exist.
  if (Fails(EnvOp::kFileExists, name, &status)) return false;
  return base_->FileExists(name);
}

Status TestEnv::GetFileSize(const std::string& name, uint64_t* size) {
  return Pass(this, EnvOp::kGetFileSize, name,
              [&] { return base_->GetFileSize(name, size); });
}

Status TestEnv::LocateFile(const std::string& folder,
                           const std::string& relative, std::string* found) {
  // Recorded under the joined path, while the base gets the two parts apart.
  return Pass(this, EnvOp::kLocateFile, folder + "/" + relative,
              [&] { return base_->LocateFile(folder, relative, found); });
}

Status TestEnv::OpenFolder(const std::string& folder,
                           const std::string& relative,
                           std::unique_ptr<Folder>* opened) {
  // The same path is handed to the TestFolder and becomes the start of the names recorded there;
  // an empty relative adds no slash.
  const std::string path = relative.empty() ? folder : folder + "/" + relative;
  std::unique_ptr<Folder> base;
  Status status = Pass(this, EnvOp::kOpenFolder, path, [&] {
    return base_->OpenFolder(folder, relative, &base);
  });
  if (status.ok()) opened->reset(new TestFolder(this, path, std::move(base)));
  return status;
}

Status TestEnv::LockFolder(const std::string& folder,
                           std::unique_ptr<FolderLock>* lock) {
  // The lock is the base's own, not wrapped, so its release is not recorded.
  return Pass(this, EnvOp::kLockFolder, folder,
              [&] { return base_->LockFolder(folder, lock); });
}

Status TestEnv::IsSymbolicLink(const std::string& name, bool* is_link) {
  return Pass(this, EnvOp::kIsSymbolicLink, name,
              [&] { return base_->IsSymbolicLink(name, is_link); });
}

Status TestEnv::GetFreeBytes(const std::string& folder, uint64_t* bytes) {
  Status status;
  // A fault comes before the number set by the test, so both can be in use at once.
  if (Fails(EnvOp::kGetFreeBytes, folder, &status)) return status;
  if (free_bytes_) {
    *bytes = *free_bytes_;
    return Status();
  }
  return base_->GetFreeBytes(folder, bytes);
}

Status TestEnv::IsReadOnly(const std::string& name, bool* read_only) {
  return Pass(this, EnvOp::kIsReadOnly, name,
              [&] { return base_->IsReadOnly(name, read_only); });
}

Status TestEnv::ClearReadOnly(const std::string& name) {
  return Pass(this, EnvOp::kClearReadOnly, name,
              [&] { return base_->ClearReadOnly(name); });
}

Status TestEnv::ReplaceFile(const std::string& from, const std::string& to) {
  // Recorded under the file being replaced, not the one moved in.
  return Pass(this, EnvOp::kReplaceFile, to,
              [&] { return base_->ReplaceFile(from, to); });
}

Status TestEnv::DeleteFile(const std::string& name) {
  return Pass(this, EnvOp::kDeleteFile, name,
              [&] { return base_->DeleteFile(name); });
}

Status TestEnv::MapFileReadOnly(const std::string& name, const uint8_t** data,
                                uint64_t* size) {
  return Pass(this, EnvOp::kMapFileReadOnly, name,
              [&] { return base_->MapFileReadOnly(name, data, size); });
}

Status TestEnv::GetExecutablePath(std::string* path) {
  // Recorded with an empty name, so a fault aimed here must have an empty name_part.
  return Pass(this, EnvOp::kGetExecutablePath, "",
              [&] { return base_->GetExecutablePath(path); });
}

UtcTime TestEnv::NowUtc() {
  Note(this, EnvOp::kNowUtc, "");
  return now_ ? *now_ : base_->NowUtc();
}

std::string TestEnv::LocaleName() {
  Note(this, EnvOp::kLocaleName, "");
  return locale_ ? *locale_ : base_->LocaleName();
}

void TestEnv::SleepForMilliseconds(int milliseconds) {
  // Recorded but not slept, so that waits in the tested code cost no time; the name is the length
  // asked for.
  Note(this, EnvOp::kSleep, std::to_string(milliseconds));
}

void TestEnv::YieldProcessor() { Note(this, EnvOp::kYield, ""); }

int TestEnv::ProcessId() {
  Note(this, EnvOp::kProcessId, "");
  return base_->ProcessId();
}

void TestEnv::SetRandomNumbers(const std::vector<uint64_t>& numbers) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces what was left of an earlier list.
  random_numbers_ = numbers;
}

uint64_t TestEnv::RandomNumber() {
  // Must come before the lock below, since Fails takes mutex_ itself.
  Note(this, EnvOp::kRandomNumber, "");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The given numbers are used up from the front; after the last one the base's numbers follow.
    if (!random_numbers_.empty()) {
      const uint64_t number = random_numbers_.front();
      random_numbers_.erase(random_numbers_.begin());
      return number;
    }
  }
  return base_->RandomNumber();
}

void TestEnv::StartDetachedThread(std::function<void()> work,
                                  ThreadPriority priority) {
  Note(this, EnvOp::kStartDetachedThread, "");
  // The work runs on a real thread of the base Env, and its calls may arrive here alongside the
  // caller's.
  base_->StartDetachedThread(std::move(work), priority);
}

std::string TestEnv::ErrorText(int system_code) {
  Note(this, EnvOp::kErrorText, std::to_string(system_code));
  return base_->ErrorText(system_code);
}

void TestEnv::SetLastSystemError(int system_code) {
  // Recorded first, so that nothing done for the record comes between setting the error and the
  // caller reading it.
  Note(this, EnvOp::kSetLastSystemError, std::to_string(system_code));
  base_->SetLastSystemError(system_code);
}

}  // namespace deltaup
