/*
 * Binds LinkedDeltaDriver to one backend when the program is built.
 */
#include "engine/delta_driver.h"

namespace deltaup {

DeltaDriver& LinkedDeltaDriver() {
#ifdef DELTAUP_PORTABLE_DELTA_BACKEND
  return PortableDeltaDriver();
#else
  return LibraryDeltaDriver();
#endif
}

}  // namespace deltaup
