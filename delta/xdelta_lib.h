// The delta library's headers, which declare part of their C interface
// outside any extern "C" block.
#ifndef DELTAUP_DELTA_XDELTA_LIB_H_
#define DELTAUP_DELTA_XDELTA_LIB_H_

extern "C" {
#include <xdelta.h>
}

#endif  // DELTAUP_DELTA_XDELTA_LIB_H_
