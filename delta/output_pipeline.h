// The plain output stream of a write handle: bytes are gathered in large
// blocks, and two threads take each block in order, one feeding the
// handle's running MD5, one writing it out (and starting its write-back),
// so that digesting, writing and building the output overlap.
#ifndef DELTAUP_DELTA_OUTPUT_PIPELINE_H_
#define DELTAUP_DELTA_OUTPUT_PIPELINE_H_

#include <cstddef>

#include "delta/md5.h"

namespace deltaup::delta {

struct OutputPipeline;

// Takes ownership of fd. ctx is fed by the pipeline's digest thread and must
// not be touched by the caller until DrainOutputPipelineDigest returns.
// When durable, what is written is also made durable as it goes (a third
// thread syncs the file every few tens of MB), so that a sync after the
// output is complete finds little left to do.
OutputPipeline* StartOutputPipeline(int fd, Md5Context* ctx, bool durable);

// Copies the bytes in; digested when digest is true. False (with errno set)
// once an earlier block could not be written.
bool AppendToOutputPipeline(OutputPipeline* pipeline, const guint8* bytes, size_t count,
                            bool digest);

// Waits until every byte appended so far is in ctx.
void DrainOutputPipelineDigest(OutputPipeline* pipeline);

// Writes what is left, stops the threads, closes fd and frees the pipeline.
// False (with errno set) when any block could not be written or fd not closed.
bool FinishOutputPipeline(OutputPipeline* pipeline);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_OUTPUT_PIPELINE_H_
