// Folders and the files in them, reached through an open folder
// descriptor (openat and its kin), and the one-run-per-folder lock.
#include "platform/folder_linux.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "platform/env_linux.h"
#include "platform/mapped_file_linux.h"

namespace deltaup {
namespace {

Status LastErrno() { return StatusFromErrno(errno); }

class LinuxReplacedFile : public ReplacedFile {
 public:
  explicit LinuxReplacedFile(int fd) : fd_(fd) {}
  ~LinuxReplacedFile() override { close(fd_); }

 private:
  int fd_;
};

class LinuxOpenFile : public OpenFile {
 public:
  explicit LinuxOpenFile(int fd) : fd_(fd) {}
  ~LinuxOpenFile() override { close(fd_); }

  Status ReadAt(uint64_t offset, uint8_t* buffer, size_t n,
                size_t* got) override {
    ssize_t r;
    do {
      r = pread(fd_, buffer, n, static_cast<off_t>(offset));
    } while (r < 0 && errno == EINTR);
    *got = r < 0 ? 0 : static_cast<size_t>(r);
    return r < 0 ? LastErrno() : Status();
  }

  Status Append(const uint8_t* data, size_t n) override {
    return WriteAll(fd_, data, n);
  }

  Status Size(uint64_t* size) override { return SizeOf(fd_, size); }

  Status Sync() override { return fsync(fd_) == 0 ? Status() : LastErrno(); }

  Status IsReadOnly(bool* read_only) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return LastErrno();
    *read_only = (st.st_mode & S_IWUSR) == 0;
    return Status();
  }

  Status ClearReadOnly() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return LastErrno();
    if (fchmod(fd_, (st.st_mode & 07777) | S_IWUSR) != 0) return LastErrno();
    return Status();
  }

  Status CopyPermissionsFrom(OpenFile& other) override {
    struct stat st;
    if (fstat(static_cast<int>(other.NativeHandle()), &st) != 0) {
      return LastErrno();
    }
    if (fchmod(fd_, st.st_mode & 0777) != 0) return LastErrno();
    return Status();
  }

  Status GetPermissions(uint32_t* mode) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return LastErrno();
    *mode = st.st_mode & 0777;
    return Status();
  }

  Status SetPermissions(uint32_t mode) override {
    if (fchmod(fd_, mode & 0777) != 0) return LastErrno();
    return Status();
  }

  intptr_t NativeHandle() override { return fd_; }

  Status MapReadOnly(uint64_t size, std::unique_ptr<MappedBytes>* mapped) override {
    return MapFileReadOnly(fd_, size, mapped);
  }

 private:
  int fd_;
};

// A name of the folder itself: one component, nothing that climbs.
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

Status NotAnEntry() { return Status(Status::kOther, EINVAL); }

class LinuxFolder : public Folder {
 public:
  explicit LinuxFolder(int fd) : fd_(fd) {}
  ~LinuxFolder() override { close(fd_); }

  Status List(std::vector<std::string>* names) override {
    int copy = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return LastErrno();
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
      Status status = LastErrno();
      close(copy);
      return status;
    }
    while (struct dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    closedir(dir);
    return Status();
  }

  Status IsSymbolicLink(const std::string& name, bool* is_link) override {
    if (!IsEntryName(name)) return NotAnEntry();
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return LastErrno();
    }
    *is_link = S_ISLNK(st.st_mode);
    return Status();
  }

  Status OpenForReading(const std::string& name,
                        std::unique_ptr<OpenFile>* file) override {
    if (!IsEntryName(name)) return NotAnEntry();
    int fd = -1;
    Status opened = OpenRegularFileAt(fd_, name, O_RDONLY | O_NOFOLLOW, &fd);
    if (opened.ok()) file->reset(new LinuxOpenFile(fd));
    return opened;
  }

  Status CreateNew(const std::string& name,
                   std::unique_ptr<OpenFile>* file) override {
    if (!IsEntryName(name)) return NotAnEntry();
    int fd = openat(fd_, name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return LastErrno();
    file->reset(new LinuxOpenFile(fd));
    return Status();
  }

  Status CreateUnnamed(std::unique_ptr<OpenFile>* file) override {
    int fd = openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return LastErrno();
    file->reset(new LinuxOpenFile(fd));
    return Status();
  }

  Status IsSameFile(const std::string& name, OpenFile& file,
                    bool* same) override {
    if (!IsEntryName(name)) return NotAnEntry();
    struct stat entry, opened;
    if (fstatat(fd_, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstat(static_cast<int>(file.NativeHandle()), &opened) != 0) {
      return LastErrno();
    }
    *same = entry.st_dev == opened.st_dev && entry.st_ino == opened.st_ino;
    return Status();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (!IsEntryName(from) || !IsEntryName(to)) return NotAnEntry();
    if (renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return LastErrno();
    return Status();
  }

  // A path descriptor holds the replaced inode without reading it (nor
  // waiting on a FIFO put there); its blocks are freed when it closes.
  Status RenameHoldingReplaced(const std::string& from, const std::string& to,
                               std::unique_ptr<ReplacedFile>* replaced) override {
    replaced->reset();
    if (!IsEntryName(from) || !IsEntryName(to)) return NotAnEntry();
    const int held = openat(fd_, to.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) {
      const Status failed = LastErrno();
      if (held >= 0) close(held);
      return failed;
    }
    if (held >= 0) replaced->reset(new LinuxReplacedFile(held));
    return Status();
  }

  Status RenameToNew(const std::string& from, const std::string& to) override {
    if (!IsEntryName(from) || !IsEntryName(to)) return NotAnEntry();
    if (renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) != 0) {
      return LastErrno();
    }
    return Status();
  }

  Status ReadLink(const std::string& name, std::string* target) override {
    if (!IsEntryName(name)) return NotAnEntry();
    std::vector<char> buffer(256);
    for (;;) {
      ssize_t n = readlinkat(fd_, name.c_str(), buffer.data(), buffer.size());
      if (n < 0) return LastErrno();
      if (static_cast<size_t>(n) < buffer.size()) {
        target->assign(buffer.data(), static_cast<size_t>(n));
        return Status();
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  Status CreateLink(const std::string& name, const std::string& target) override {
    if (!IsEntryName(name)) return NotAnEntry();
    if (symlinkat(target.c_str(), fd_, name.c_str()) != 0) return LastErrno();
    return Status();
  }

  Status IsFolder(const std::string& name, bool* is_folder) override {
    if (!IsEntryName(name)) return NotAnEntry();
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return LastErrno();
    }
    *is_folder = S_ISDIR(st.st_mode);
    return Status();
  }

  Status CreateFolder(const std::string& name) override {
    if (!IsEntryName(name)) return NotAnEntry();
    if (mkdirat(fd_, name.c_str(), 0755) != 0) return LastErrno();
    return Status();
  }

  Status RemoveFolder(const std::string& name) override {
    if (!IsEntryName(name)) return NotAnEntry();
    if (unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0) {
      return errno == ENOTEMPTY || errno == EEXIST ? Status(Status::kBusy, errno)
                                                   : LastErrno();
    }
    return Status();
  }

  Status Delete(const std::string& name) override {
    if (!IsEntryName(name)) return NotAnEntry();
    if (unlinkat(fd_, name.c_str(), 0) != 0) return LastErrno();
    return Status();
  }

  Status Sync() override { return fsync(fd_) == 0 ? Status() : LastErrno(); }

 private:
  int fd_;
};

class LinuxFolderLock : public FolderLock {
 public:
  explicit LinuxFolderLock(int fd) : fd_(fd) {}
  ~LinuxFolderLock() override { close(fd_); }  // releases the lock

 private:
  int fd_;
};

}  // namespace

Status WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return LastErrno();
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return Status();
}

Status SizeOf(int fd, uint64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return LastErrno();
  *size = static_cast<uint64_t>(st.st_size);
  return Status();
}

Status OpenRegularFileAt(int folder_fd, const std::string& name, int flags,
                         int* fd) {
  int opened =
      openat(folder_fd, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (opened < 0) return LastErrno();
  struct stat st;
  int error = 0;
  if (fstat(opened, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK) !=
             0) {
    error = errno;
  }
  if (error != 0) {
    close(opened);
    return StatusFromErrno(error);
  }
  *fd = opened;
  return Status();
}

Status OpenLinuxFolder(const std::string& path,
                       std::unique_ptr<Folder>* opened) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastErrno();
  opened->reset(new LinuxFolder(fd));
  return Status();
}

Status LockLinuxFolder(const std::string& path,
                       std::unique_ptr<FolderLock>* lock) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastErrno();
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Status status = LastErrno();
    close(fd);
    return status;
  }
  lock->reset(new LinuxFolderLock(fd));
  return Status();
}

}  // namespace deltaup
