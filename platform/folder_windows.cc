#include "platform/folder_windows.h"

#include <cstdio>
#include <vector>

#include "platform/wide_text_windows.h"
#include "platform/windows_headers.h"

namespace deltaup {
namespace {

Status Refused(DWORD error) { return StatusFromWindowsError(error); }

bool Info(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileInformationByHandle(handle, info) != 0;
}

Status SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic = {};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return LastWindowsError();
  }
  // 0 would leave the attributes as they are.
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
    return LastWindowsError();
  }
  return Status();
}

class WindowsOpenFile : public OpenFile {
 public:
  explicit WindowsOpenFile(HANDLE handle) : handle_(handle) {}
  ~WindowsOpenFile() override { CloseHandle(handle_); }

  Status ReadAt(uint64_t offset, uint8_t* buffer, size_t n, size_t* got) override {
    *got = 0;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!ReadFile(handle_, buffer, want, &read, &at)) {
      const DWORD error = GetLastError();
      return error == ERROR_HANDLE_EOF ? Status() : StatusFromWindowsError(error);
    }
    *got = read;
    return Status();
  }

  Status Append(const uint8_t* data, size_t n) override {
    while (n > 0) {
      // At an explicit offset: a read moves the handle's own file pointer.
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(append_at_);
      at.OffsetHigh = static_cast<DWORD>(append_at_ >> 32);
      const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
      DWORD written = 0;
      if (!WriteFile(handle_, data, want, &written, &at)) return LastWindowsError();
      if (written == 0) return StatusFromWindowsError(ERROR_WRITE_FAULT);
      data += written;
      n -= written;
      append_at_ += written;
    }
    return Status();
  }

  Status Size(uint64_t* size) override {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(handle_, &bytes)) return LastWindowsError();
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return Status();
  }

  Status Sync() override {
    return FlushFileBuffers(handle_) ? Status() : LastWindowsError();
  }

  Status IsReadOnly(bool* read_only) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!Info(handle_, &info)) return LastWindowsError();
    *read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return Status();
  }

  Status ClearReadOnly() override { return SetReadOnly(false); }

  // Windows keeps one permission of the kind: the read-only attribute, which
  // stands for a missing owner-write bit.
  Status CopyPermissionsFrom(OpenFile& other) override {
    bool read_only = false;
    Status status = other.IsReadOnly(&read_only);
    return status.ok() ? SetReadOnly(read_only) : status;
  }

  Status GetPermissions(uint32_t* mode) override {
    bool read_only = false;
    Status status = IsReadOnly(&read_only);
    if (status.ok()) *mode = read_only ? 0444 : 0644;
    return status;
  }

  Status SetPermissions(uint32_t mode) override { return SetReadOnly((mode & 0200) == 0); }

  intptr_t NativeHandle() override { return reinterpret_cast<intptr_t>(handle_); }

 private:
  Status SetReadOnly(bool read_only) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!Info(handle_, &info)) return LastWindowsError();
    DWORD attributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL;
    attributes = read_only ? attributes | FILE_ATTRIBUTE_READONLY
                           : attributes & ~FILE_ATTRIBUTE_READONLY;
    if (attributes == (info.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL)) return Status();
    return SetAttributes(handle_, attributes);
  }

  HANDLE handle_;
  uint64_t append_at_ = 0;
};

// One component of the folder itself: nothing that climbs, names another
// folder or a stream of a file (":").
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

Status NotAnEntry() { return Refused(ERROR_INVALID_NAME); }

// The attributes of the entry itself, a reparse point not followed.
Status EntryAttributes(const std::wstring& path, DWORD* attributes) {
  const DWORD found = GetFileAttributesW(path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return LastWindowsError();
  *attributes = found;
  return Status();
}

Status IdentityOf(HANDLE handle, DWORD* volume, uint64_t* index) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!Info(handle, &info)) return LastWindowsError();
  *volume = info.dwVolumeSerialNumber;
  *index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return Status();
}

// A file opened for reading may be read by others, but neither written,
// renamed, replaced nor removed while it is held: what was checked stays at
// its name. Windows replaces no open file, so the holder closes it before
// its own rename puts a new version there.
constexpr DWORD kShareRead = FILE_SHARE_READ;
// A new file of the run's may be read by others and renamed while it is
// open, by the run's own rename; not written by others.
constexpr DWORD kShareReadAndRename = FILE_SHARE_READ | FILE_SHARE_DELETE;

class WindowsFolder : public Folder {
 public:
  WindowsFolder(std::string path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
  ~WindowsFolder() override { CloseHandle(handle_); }

  Status List(std::vector<std::string>* names) override {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide("*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return LastWindowsError();
    do {
      const std::string name = FromWide(found.cFileName);
      if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? Status() : StatusFromWindowsError(error);
  }

  Status IsSymbolicLink(const std::string& name, bool* is_link) override {
    if (!IsEntryName(name)) return NotAnEntry();
    DWORD attributes = 0;
    Status status = EntryAttributes(Wide(name), &attributes);
    if (status.ok()) *is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return status;
  }

  Status OpenForReading(const std::string& name, std::unique_ptr<OpenFile>* file) override {
    if (!IsEntryName(name)) return NotAnEntry();
    void* handle = nullptr;
    // Attributes are written through the same handle (the read-only bit
    // cleared before a replacement); a file whose attributes may not be
    // written is still read.
    Status status = OpenRegularFileWindows(Wide(name), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                                           kShareRead, OPEN_EXISTING, 0, &handle);
    if (status.code() == Status::kAccessDenied) {
      status = OpenRegularFileWindows(Wide(name), GENERIC_READ, kShareRead, OPEN_EXISTING, 0,
                                      &handle);
    }
    if (status.ok()) *file = WindowsOpenFileOf(handle);
    return status;
  }

  Status CreateNew(const std::string& name, std::unique_ptr<OpenFile>* file) override {
    if (!IsEntryName(name)) return NotAnEntry();
    void* handle = nullptr;
    Status status = OpenRegularFileWindows(Wide(name), GENERIC_READ | GENERIC_WRITE,
                                           kShareReadAndRename, CREATE_NEW, 0, &handle);
    if (status.ok()) *file = WindowsOpenFileOf(handle);
    return status;
  }

  Status CreateUnnamed(std::unique_ptr<OpenFile>*) override {
    return Refused(ERROR_NOT_SUPPORTED);
  }

  Status IsSameFile(const std::string& name, OpenFile& file, bool* same) override {
    if (!IsEntryName(name)) return NotAnEntry();
    HANDLE entry = CreateFileW(Wide(name).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return LastWindowsError();
    DWORD entry_volume = 0, file_volume = 0;
    uint64_t entry_index = 0, file_index = 0;
    Status status = IdentityOf(entry, &entry_volume, &entry_index);
    CloseHandle(entry);
    if (status.ok()) {
      status = IdentityOf(reinterpret_cast<HANDLE>(file.NativeHandle()), &file_volume,
                          &file_index);
    }
    // Wine reports no volume serial for a handle whose file has been
    // renamed since it was opened; the index still tells the file.
    const bool same_volume = entry_volume == file_volume || entry_volume == 0 || file_volume == 0;
    if (status.ok()) *same = same_volume && entry_index == file_index;
    return status;
  }

  Status Rename(const std::string& from, const std::string& to) override {
    return Move(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }

  Status RenameToNew(const std::string& from, const std::string& to) override {
    return Move(from, to, MOVEFILE_WRITE_THROUGH);
  }

  Status ReadLink(const std::string& name, std::string*) override {
    bool is_link = false;
    Status status = IsSymbolicLink(name, &is_link);
    if (!status.ok()) return status;
    return Refused(is_link ? ERROR_NOT_SUPPORTED : ERROR_NOT_A_REPARSE_POINT);
  }

  // Symbolic links need a privilege most users lack: the Windows edition
  // makes none.
  Status CreateLink(const std::string& name, const std::string&) override {
    if (!IsEntryName(name)) return NotAnEntry();
    return Refused(ERROR_NOT_SUPPORTED);
  }

  Status IsFolder(const std::string& name, bool* is_folder) override {
    if (!IsEntryName(name)) return NotAnEntry();
    DWORD attributes = 0;
    Status status = EntryAttributes(Wide(name), &attributes);
    if (status.ok()) {
      *is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                   (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }
    return status;
  }

  Status CreateFolder(const std::string& name) override {
    if (!IsEntryName(name)) return NotAnEntry();
    return CreateDirectoryW(Wide(name).c_str(), nullptr) ? Status() : LastWindowsError();
  }

  Status RemoveFolder(const std::string& name) override {
    if (!IsEntryName(name)) return NotAnEntry();
    return RemoveDirectoryW(Wide(name).c_str()) ? Status() : LastWindowsError();
  }

  Status Delete(const std::string& name) override {
    if (!IsEntryName(name)) return NotAnEntry();
    return DeleteFileW(Wide(name).c_str()) ? Status() : LastWindowsError();
  }

  // A folder's entries cannot be flushed on their own; every rename is
  // written through.
  Status Sync() override { return Status(); }

 private:
  std::wstring Wide(const std::string& name) const { return ToWide(path_ + "\\" + name); }

  Status Move(const std::string& from, const std::string& to, DWORD flags) {
    if (!IsEntryName(from) || !IsEntryName(to)) return NotAnEntry();
    // Only a regular file of our own making is ever moved.
    DWORD attributes = 0;
    Status status = EntryAttributes(Wide(from), &attributes);
    if (!status.ok()) return status;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Refused(ERROR_CANT_ACCESS_FILE);
    if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags)) return LastWindowsError();
    return Status();
  }

  std::string path_;  // the folder's final path, "\\?\" form
  HANDLE handle_;     // held without delete sharing: the folder stays where it is
};

class WindowsFolderLock : public FolderLock {
 public:
  explicit WindowsFolderLock(HANDLE handle) : handle_(handle) {}
  ~WindowsFolderLock() override { CloseHandle(handle_); }  // releases the lock

 private:
  HANDLE handle_;
};

// The folder at path with the attribute access that its identity needs;
// a reparse point at it is followed.
HANDLE OpenFolderHandle(const std::string& path, DWORD share) {
  return CreateFileW(ToWide(path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                     share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::string WithBackslashes(const std::string& path) {
  std::string result = path;
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

Status OpenRegularFileWindows(const std::wstring& path, unsigned long access,
                              unsigned long share, unsigned long disposition,
                              unsigned long flags, void** handle) {
  // The checks below read the attributes, which a handle for writing alone
  // may not.
  HANDLE opened = CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr,
                              disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastWindowsError();
  BY_HANDLE_FILE_INFORMATION info;
  DWORD error = 0;
  if (GetFileType(opened) != FILE_TYPE_DISK) {
    error = ERROR_BAD_FILE_TYPE;
  } else if (!Info(opened, &info)) {
    error = GetLastError();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    error = ERROR_CANT_ACCESS_FILE;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = ERROR_BAD_FILE_TYPE;
  }
  if (error != 0) {
    CloseHandle(opened);
    return StatusFromWindowsError(error);
  }
  *handle = opened;
  return Status();
}

std::unique_ptr<OpenFile> WindowsOpenFileOf(void* handle) {
  return std::make_unique<WindowsOpenFile>(static_cast<HANDLE>(handle));
}

Status OpenWindowsFolder(const std::string& path, std::unique_ptr<Folder>* opened) {
  HANDLE handle = OpenFolderHandle(WithBackslashes(path), FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return LastWindowsError();
  BY_HANDLE_FILE_INFORMATION info;
  DWORD error = 0;
  std::vector<wchar_t> final_path(MAX_PATH);
  if (!Info(handle, &info)) {
    error = GetLastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
  } else {
    // The path of the folder held, whatever name led to it.
    for (;;) {
      const DWORD n = GetFinalPathNameByHandleW(handle, final_path.data(),
                                                static_cast<DWORD>(final_path.size()),
                                                FILE_NAME_NORMALIZED);
      if (n == 0) {
        error = GetLastError();
        break;
      }
      if (n < final_path.size()) {
        final_path.resize(n);
        break;
      }
      final_path.resize(n + 1);
    }
  }
  if (error != 0) {
    CloseHandle(handle);
    return StatusFromWindowsError(error);
  }
  std::string held = FromWide(std::wstring_view(final_path.data(), final_path.size()));
  while (held.size() > 1 && held.back() == '\\') held.pop_back();  // a drive's root
  opened->reset(new WindowsFolder(held, handle));
  return Status();
}

Status LockWindowsFolder(const std::string& path, std::unique_ptr<FolderLock>* lock) {
  HANDLE folder = OpenFolderHandle(WithBackslashes(path),
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (folder == INVALID_HANDLE_VALUE) return LastWindowsError();
  DWORD volume = 0;
  uint64_t index = 0;
  Status status = IdentityOf(folder, &volume, &index);
  CloseHandle(folder);
  if (!status.ok()) return status;
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return LastWindowsError();
  wchar_t name[64];
  swprintf(name, 64, L"deltaup-%08lx-%016llx.lock", static_cast<unsigned long>(volume),
           static_cast<unsigned long long>(index));
  HANDLE file = CreateFileW((std::wstring(temp) + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastWindowsError();
  OVERLAPPED whole = {};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    Status busy = LastWindowsError();
    CloseHandle(file);
    return busy;
  }
  lock->reset(new WindowsFolderLock(file));
  return Status();
}

}  // namespace deltaup
