// The patcher icon deltaup make uses when none is given: resources/icon.png,
// built into the tool (resources/make_icon.py draws it).
#ifndef DELTAUP_TOOLS_DEFAULT_ICON_H_
#define DELTAUP_TOOLS_DEFAULT_ICON_H_

#include <cstddef>
#include <cstdint>

namespace deltaup {

extern const uint8_t kDefaultIconPng[];
extern const size_t kDefaultIconPngSize;

// True when bytes begin with the PNG signature.
bool LooksLikePng(const uint8_t* bytes, size_t size);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_DEFAULT_ICON_H_
