#include "engine/delta_driver.h"

namespace deltaup {

DeltaDriver& LinkedDeltaDriver() { return LibraryDeltaDriver(); }

}  // namespace deltaup
