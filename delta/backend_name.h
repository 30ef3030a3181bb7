// The name of the delta backend this build applies and makes deltas with,
// for the programs' --version.
#ifndef DELTAUP_DELTA_BACKEND_NAME_H_
#define DELTAUP_DELTA_BACKEND_NAME_H_

namespace deltaup::delta {

const char* DeltaBackendName();

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_BACKEND_NAME_H_
