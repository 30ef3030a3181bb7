/*
 * Compares the eight signature bytes only after checking the length, so shorter input is refused
 * without being read.
 */
#include "tools/default_icon.h"

#include <cstring>

namespace deltaup {

bool LooksLikePng(const uint8_t* bytes, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= sizeof kSignature && memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

}  // namespace deltaup
