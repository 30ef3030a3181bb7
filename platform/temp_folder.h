// A fresh folder below the system's temporary directory, removed with all it
// holds when the object goes; for tests that work on real files.
#ifndef DELTAUP_PLATFORM_TEMP_FOLDER_H_
#define DELTAUP_PLATFORM_TEMP_FOLDER_H_

#include <map>
#include <string>

namespace deltaup {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string PathOf(const std::string& relative) const;
  // Removes what is at relative and all below it, read-only entries too;
  // the folder itself for "".
  void RemoveAll(const std::string& relative) const;
  // Writes a file (making its folders), replacing what was there.
  void Write(const std::string& relative, const std::string& bytes) const;
  // The bytes of a file, or "" when it cannot be read.
  std::string Read(const std::string& relative) const;
  // Every regular file and symbolic link below the folder, by relative path,
  // with its bytes (a link's bytes are its target).
  std::map<std::string, std::string> Contents() const;
  // The permission bits of a file (07777 part of its mode).
  int Mode(const std::string& relative) const;
  void SetMode(const std::string& relative, int mode) const;

 private:
  std::string path_;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_TEMP_FOLDER_H_
