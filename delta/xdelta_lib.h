// The delta library's headers, which declare part of their C interface
// outside any extern "C" block.
#ifndef DELTAUP_DELTA_XDELTA_LIB_H_
#define DELTAUP_DELTA_XDELTA_LIB_H_

#include <glib.h>  // before the C block: in C++ it pulls in C++ headers

extern "C" {
#include <xdelta.h>
}

#endif  // DELTAUP_DELTA_XDELTA_LIB_H_
