#include "delta/backend_name.h"

namespace deltaup::delta {

const char* DeltaBackendName() {
#ifdef DELTAUP_XDELTA_STATIC
  return "libxdelta 1.1 with EDSIO (xdelta 1.1 format), linked statically";
#else
  return "libxdelta 1.1 with EDSIO (xdelta 1.1 format)";
#endif
}

}  // namespace deltaup::delta
