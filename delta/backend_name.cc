/*
 * The text is picked at compile time; the portable macro is tested first, so it wins when both are
 * defined.
 */
#include "delta/backend_name.h"

namespace deltaup::delta {

const char* DeltaBackendName() {
#if defined(DELTAUP_PORTABLE_DELTA_BACKEND)
  return "deltaup's portable delta backend (xdelta 1.1 format)";
#elif defined(DELTAUP_XDELTA_STATIC)
  return "libxdelta 1.1 with EDSIO (xdelta 1.1 format), linked statically";
#else
  return "libxdelta 1.1 with EDSIO (xdelta 1.1 format)";
#endif
}

}  // namespace deltaup::delta
