// The operating-system services the engine, the shell and the resource store
// use. Everything that touches files, time, the locale, threads or the
// process goes through an Env that the caller passes in; a Linux
// implementation and a fault-injecting test double stand behind it.
#ifndef DELTAUP_PLATFORM_ENV_H_
#define DELTAUP_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace deltaup {

// Outcome of one call: a portable kind for decisions, and the system's own
// error number for its text.
class Status {
 public:
  enum Code {
    kOk = 0,
    kNotFound,
    kAmbiguous,  // more than one name matches without regard to case
    kAccessDenied,
    kNoSpace,
    kBusy,    // locked or in use elsewhere
    kExists,  // something is already at a name that was to be new
    kIoError,
    kOther,
  };

  Status() = default;
  Status(Code code, int system_code) : code_(code), system_code_(system_code) {}

  bool ok() const { return code_ == kOk; }
  Code code() const { return code_; }
  // The system's error number (errno on Linux), 0 when there is none.
  int system_code() const { return system_code_; }

 private:
  Code code_ = kOk;
  int system_code_ = 0;
};

// A file opened for reading from its start to its end.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;  // closes the file
  // Reads up to n bytes into buffer; *got is 0 at the end of the file.
  virtual Status Read(uint8_t* buffer, size_t n, size_t* got) = 0;
  virtual Status Size(uint64_t* size) = 0;
};

// A file opened for writing. Writes go on where the last one ended.
class WritableFile {
 public:
  virtual ~WritableFile() = default;  // closes the file if Close was not called
  // Writes all n bytes, or fails.
  virtual Status Append(const uint8_t* data, size_t n) = 0;
  virtual Status Close() = 0;
};

// A file's bytes mapped read-only into memory. Another program may cut the
// file short meanwhile: the bytes it has lost then read as zeros instead of
// ending the process, and Intact is false from then on, so that whatever
// was read is known to be unsound.
class MappedBytes {
 public:
  virtual ~MappedBytes() = default;  // unmaps
  virtual const uint8_t* data() const = 0;
  virtual uint64_t size() const = 0;
  virtual bool Intact() const = 0;
};

// A file opened through a Folder. What is read, checked and changed
// through it is that one file, whatever happens to its name meanwhile.
class OpenFile {
 public:
  virtual ~OpenFile() = default;  // closes the file

  // Reads up to n bytes at offset; *got is 0 at the end of the file.
  virtual Status ReadAt(uint64_t offset, uint8_t* buffer, size_t n,
                        size_t* got) = 0;
  // Writes all n bytes at the end of what was written, or fails.
  virtual Status Append(const uint8_t* data, size_t n) = 0;
  virtual Status Size(uint64_t* size) = 0;
  // Flushes the file's bytes to the disk.
  virtual Status Sync() = 0;
  virtual Status IsReadOnly(bool* read_only) = 0;
  virtual Status ClearReadOnly() = 0;
  // Gives this file the permissions of other (set-user and set-group bits
  // dropped, as writing a file drops them).
  virtual Status CopyPermissionsFrom(OpenFile& other) = 0;
  // The permission bits (mode & 0777).
  virtual Status GetPermissions(uint32_t* mode) = 0;
  // Sets the permission bits (mode & 0777); the others are cleared.
  virtual Status SetPermissions(uint32_t mode) = 0;
  // The system's descriptor, for the delta driver, which reads and writes
  // it itself. It stays owned by this object.
  virtual intptr_t NativeHandle() = 0;
  // Maps the file's first size bytes (size > 0), when it is a regular file
  // and the system can; a file that cannot be mapped is still read with
  // ReadAt.
  virtual Status MapReadOnly(uint64_t size, std::unique_ptr<MappedBytes>* mapped) {
    (void)size;
    mapped->reset();
    return Status(Status::kOther, 0);
  }
};

// What a rename replaced, held until this goes: only then is its space
// freed, which some file systems make the freeing thread wait for.
class ReplacedFile {
 public:
  virtual ~ReplacedFile() = default;
};

// A folder opened once. Every name given to it is one entry of it, found
// relative to the open folder, so that its calls reach this folder however
// the path above it changes.
class Folder {
 public:
  virtual ~Folder() = default;  // closes the folder

  // Names of the folder's entries, "." and ".." left out.
  virtual Status List(std::vector<std::string>* names) = 0;
  // Whether the entry is itself a symbolic link; kNotFound when nothing is
  // there.
  virtual Status IsSymbolicLink(const std::string& name, bool* is_link) = 0;
  // Opens an existing regular file for reading. A link, FIFO, device or
  // folder at the name is refused.
  virtual Status OpenForReading(const std::string& name,
                                std::unique_ptr<OpenFile>* file) = 0;
  // Creates a file that did not exist, for writing and reading, readable
  // and writable by the user only; kExists when anything is at the name.
  virtual Status CreateNew(const std::string& name,
                           std::unique_ptr<OpenFile>* file) = 0;
  // Creates a file without a name in this folder's file system, gone when
  // closed: scratch space that no crash leaves behind. kOther where the
  // file system has none.
  virtual Status CreateUnnamed(std::unique_ptr<OpenFile>* file) = 0;
  // Whether the entry at name is the file opened as file.
  virtual Status IsSameFile(const std::string& name, OpenFile& file,
                            bool* same) = 0;
  // Puts the entry from in place of the entry to, in one rename.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // The same, with what it replaced held in *replaced; null where the
  // system frees it with the rename, or nothing was at to.
  virtual Status RenameHoldingReplaced(const std::string& from, const std::string& to,
                                       std::unique_ptr<ReplacedFile>* replaced) {
    replaced->reset();
    return Rename(from, to);
  }
  // The same, but only where nothing is at to (kExists otherwise).
  virtual Status RenameToNew(const std::string& from, const std::string& to) = 0;
  // The target text of the symbolic link at name; kOther (EINVAL) when the
  // entry is no link.
  virtual Status ReadLink(const std::string& name, std::string* target) = 0;
  // Makes a symbolic link at name, which must be free, to target.
  virtual Status CreateLink(const std::string& name,
                            const std::string& target) = 0;
  // Whether name is a folder (not a link to one); kNotFound when nothing
  // is there.
  virtual Status IsFolder(const std::string& name, bool* is_folder) = 0;
  virtual Status CreateFolder(const std::string& name) = 0;
  // Removes an empty folder; kBusy when it holds anything.
  virtual Status RemoveFolder(const std::string& name) = 0;
  virtual Status Delete(const std::string& name) = 0;
  // Flushes the folder's entries (creations, renames, removals) to the disk.
  virtual Status Sync() = 0;
};

// An exclusive hold on a folder, released when the object goes.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

struct UtcTime {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
  int hour;
  int minute;
  int second;
};

enum class ThreadPriority { kNormal, kBelowNormal };

class Env {
 public:
  virtual ~Env() = default;

  // The three opens below give out regular files only: a folder, FIFO or
  // device at the name makes them fail at once.

  // Opens an existing file for reading, with a sequential-access hint.
  virtual Status NewSequentialFile(const std::string& name,
                                   std::unique_ptr<SequentialFile>* file) = 0;
  // Creates the file, or truncates an existing one; a symbolic link at the
  // name is not followed (the call fails).
  virtual Status NewWritableFile(const std::string& name,
                                 std::unique_ptr<WritableFile>* file) = 0;
  // Opens the file for appending, creating it when missing, and holds an
  // exclusive lock on it until the file is closed. When another writer holds
  // the lock the call fails at once with kBusy.
  virtual Status NewLockedAppendFile(const std::string& name,
                                     std::unique_ptr<WritableFile>* file) = 0;

  virtual bool FileExists(const std::string& name) = 0;
  virtual Status GetFileSize(const std::string& name, uint64_t* size) = 0;

  // Finds `relative` (components separated by "/") below `folder`. The exact
  // name is taken when it exists; otherwise each component is matched
  // without regard to ASCII case, an exact match always winning. *found is
  // the folder, "/" and the matched components. Fails with kNotFound, or
  // with kAmbiguous when two names differ only in case.
  virtual Status LocateFile(const std::string& folder,
                            const std::string& relative,
                            std::string* found) = 0;

  // Opens the folder `relative` (components separated by "/"; "" for the
  // folder itself) below `folder`, each component found as LocateFile finds
  // it. Links among the folders are followed here, once; later calls of the
  // Folder reach the folder found now.
  virtual Status OpenFolder(const std::string& folder,
                            const std::string& relative,
                            std::unique_ptr<Folder>* opened) = 0;
  // Holds an exclusive lock on the folder, nothing written in it, until
  // *lock goes; kBusy at once when another holder has it.
  virtual Status LockFolder(const std::string& folder,
                            std::unique_ptr<FolderLock>* lock) = 0;

  // Whether the name itself is a symbolic link; links among the folders
  // above it are followed. Fails with kNotFound when nothing is there.
  virtual Status IsSymbolicLink(const std::string& name, bool* is_link) = 0;

  // Bytes available to this process on the file system holding folder.
  virtual Status GetFreeBytes(const std::string& folder, uint64_t* bytes) = 0;

  virtual Status IsReadOnly(const std::string& name, bool* read_only) = 0;
  virtual Status ClearReadOnly(const std::string& name) = 0;

  // Puts `from` in place of `to` in one rename, durably. The result keeps
  // the permissions of the file it replaces. Both lie in one folder.
  virtual Status ReplaceFile(const std::string& from,
                             const std::string& to) = 0;
  virtual Status DeleteFile(const std::string& name) = 0;

  // Maps the whole file read-only for the rest of the process; it is never
  // unmapped. An empty file gives *data == nullptr and *size == 0.
  virtual Status MapFileReadOnly(const std::string& name, const uint8_t** data,
                                 uint64_t* size) = 0;
  // The full path of the running executable.
  virtual Status GetExecutablePath(std::string* path) = 0;

  virtual UtcTime NowUtc() = 0;
  // The user's locale for messages, as the system names it (for example
  // "de_DE.UTF-8"); empty when none is set.
  virtual std::string LocaleName() = 0;
  virtual void SleepForMilliseconds(int milliseconds) = 0;
  // Gives the processor to any other thread that is ready to run.
  virtual void YieldProcessor() = 0;
  virtual int ProcessId() = 0;
  // A number no one can foresee, for names no one can take first.
  virtual uint64_t RandomNumber() = 0;
  // From now on an interrupt or termination request (Ctrl-C, SIGTERM) is
  // noted instead of ending the process; a second one ends it at once.
  virtual void CatchStopRequests() = 0;
  // The signal number of the first request noted, 0 while there is none.
  virtual int StopRequest() = 0;
  // Notes a stop request as an interrupt (Ctrl-C) would: the user asked
  // for it in the window. An Env without stop requests ignores it.
  virtual void RequestStop() {}
  // Runs work on a new thread that nobody joins.
  virtual void StartDetachedThread(std::function<void()> work,
                                   ThreadPriority priority) = 0;
  // Waits, up to milliseconds, for the detached threads to have ended, so
  // that the process's end does not fall in a thread's own end; on a system
  // that ends a process with its threads in one step it returns at once.
  virtual void AwaitDetachedThreads(int milliseconds) { (void)milliseconds; }
  // The processors this process may run on, at least 1.
  virtual int ProcessorCount() = 0;
  // Calls work(0) to work(count - 1) at once, each on a thread of its own
  // (work(0) on the calling thread, the others at its priority), and
  // returns when all have returned.
  virtual void RunOnThreads(int count, const std::function<void(int)>& work) = 0;

  // The system's text for an error number.
  virtual std::string ErrorText(int system_code) = 0;
  // Sets the calling thread's last system error, which the delta driver's
  // error printer reads (0: no error).
  virtual void SetLastSystemError(int system_code) = 0;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_ENV_H_
