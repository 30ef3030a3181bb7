// The writing of one delta, run by a delta job (delta/delta_jobs.cc) in the
// process it starts for it.
#ifndef DELTAUP_DELTA_DELTA_WRITER_H_
#define DELTAUP_DELTA_DELTA_WRITER_H_

#include <cstddef>

#include "delta/delta.h"

namespace deltaup::delta {

// Writes the whole delta from from_path to to_path into fd with the
// generator given, and what it learnt into info (all but delta_length).
// False after printing why.
bool GenerateDeltaInto(int fd, DeltaGeneratorKind generator, const char* from_path,
                       const char* to_path, const char* delta_path, const char* from_name,
                       const char* to_name, DeltaWriteInfo* info);

// Writes all count bytes, going on after interruptions.
bool WriteAll(int fd, const void* bytes, size_t count);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_DELTA_WRITER_H_
