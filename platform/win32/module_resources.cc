/*
 * Lists the running executable's string-named resources by nested enumeration: OnType runs for
 * each type and starts OnName for its names, which loads and appends each one. Both share one
 * Reading, passed through the context argument. The first load failure fills error, which stops
 * both levels and skips the icon. The entries point into the loaded image, so no resource bytes
 * are copied or freed.
 */
#include "platform/win32/module_resources.h"

#include <windows.h>

namespace deltaup {

namespace {

constexpr char kIconGroupName[] = "ICON";
constexpr size_t kGroupHeaderSize = 6;
constexpr size_t kGroupEntrySize = 14;

// Lives on ReadModuleResources's stack, which suffices because the enumeration calls return only
// after their last callback.
struct Reading {
  HMODULE module;
  ModuleResources* out;
  std::string current_type;
};

std::string LastErrorText(const char* call) {
  // Taken before any other call can overwrite it.
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = std::string(call) + " failed (" + std::to_string(code) + ")";
  if (length != 0 && text != nullptr) {
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    result += ": " + reason;
  }
  // FormatMessageA allocated this buffer itself, so it has to be released with LocalFree.
  if (text != nullptr) LocalFree(text);
  return result;
}

// The bytes of one resource in the loaded image, or false with the reason.
bool Load(HMODULE module, const char* type, const char* name, ModuleResource* resource,
          std::string* error) {
  HRSRC found = FindResourceA(module, name, type);
  if (found == nullptr) {
    *error = LastErrorText("FindResourceA");
    return false;
  }
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
  if (data == nullptr) {
    *error = LastErrorText("LoadResource");
    return false;
  }
  resource->data = static_cast<const uint8_t*>(data);
  resource->size = SizeofResource(module, found);
  return true;
}

BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
  Reading* reading = reinterpret_cast<Reading*>(context);
  if (IS_INTRESOURCE(name)) return TRUE;  // a numbered name: not one of ours
  ModuleResource resource;
  resource.type = reading->current_type;
  resource.name = name;
  // FALSE ends the names of this type only; OnType then sees the error and ends the types.
  if (!Load(module, type, name, &resource, &reading->out->error)) return FALSE;
  reading->out->resources.push_back(std::move(resource));
  return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR context) {
  Reading* reading = reinterpret_cast<Reading*>(context);
  // A numbered type is an integer in the pointer's place, so it must not be read as a string.
  if (IS_INTRESOURCE(type)) return TRUE;
  reading->current_type = type;
  EnumResourceNamesA(module, type, OnName, context);
  return reading->out->error.empty();
}

// The first image the icon group names, as the resource "ICON"/"ICON".
void ReadIcon(HMODULE module, ModuleResources* out) {
  ModuleResource group;
  std::string ignored;
  // A group that cannot be loaded leaves the list without an icon and sets no error, unlike a
  // failure to load its image below.
  if (!Load(module, MAKEINTRESOURCEA(14), kIconGroupName, &group, &ignored)) return;
  // Header and first entry take 6 + 14 = 20 bytes; entry[13], read below, is the last of them.
  if (group.size < kGroupHeaderSize + kGroupEntrySize) return;
  const uint8_t* entry = group.data + kGroupHeaderSize;
  // The image's resource number, low byte first: 05 01 gives 0x0105, or 261.
  const WORD number = static_cast<WORD>(entry[12] | entry[13] << 8);
  ModuleResource image;
  image.type = kIconGroupName;
  image.name = kIconGroupName;
  if (Load(module, MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(number), &image, &out->error))
    out->resources.push_back(std::move(image));
}

}  // namespace

ModuleResources ReadModuleResources() {
  ModuleResources out;
  HMODULE module = GetModuleHandleA(nullptr);
  Reading reading{module, &out, {}};
  EnumResourceTypesA(module, OnType, reinterpret_cast<LONG_PTR>(&reading));
  // Skipped after a failure, so that the first reason is not overwritten.
  if (out.error.empty()) ReadIcon(module, &out);
  return out;
}

}  // namespace deltaup
