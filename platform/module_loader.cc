#include "platform/module_loader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace deltaup {
namespace {

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string DlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

void* LoadEmbeddedModule(const uint8_t* bytes, size_t size, const char* name,
                         const char* entry, std::string* error) {
  // An anonymous in-memory file: nothing is written to disk or left behind.
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    *error = std::string("memfd_create: ") + std::strerror(errno);
    return nullptr;
  }
  if (!WriteAll(fd, bytes, size)) {
    *error = std::string("write: ") + std::strerror(errno != 0 ? errno : EIO);
    close(fd);
    return nullptr;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    *error = DlError();
    close(fd);
    return nullptr;
  }
  // The descriptor stays open: the module's name in the loader's list is
  // this path, which debuggers and symbolisers open.
  void* symbol = dlsym(module, entry);
  if (symbol == nullptr) *error = DlError();
  return symbol;
}

}  // namespace deltaup
