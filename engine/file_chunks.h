// An installed file read from its start in chunks, with each read reported
// to a progress sink; what the checksums of the patch step are made of.
#ifndef DELTAUP_ENGINE_FILE_CHUNKS_H_
#define DELTAUP_ENGINE_FILE_CHUNKS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/progress.h"
#include "platform/env.h"

namespace deltaup {

using ChunkConsumer = std::function<void(const uint8_t* bytes, size_t size)>;

// Hands every chunk of up to chunk_size bytes to consume and reports
// (done, total) to progress (when given) once per read, the final empty
// read included. False when the file cannot be opened; a read that fails
// part-way ends the file there.
bool ReadFileInChunks(Env& env, const std::string& name, size_t chunk_size,
                      const ChunkConsumer& consume, ProgressSink* progress = nullptr);

// The same over a file already open, read from its start at explicit
// offsets. False when its size cannot be read.
bool ReadOpenFileInChunks(OpenFile& file, size_t chunk_size, const ChunkConsumer& consume,
                          ProgressSink* progress = nullptr);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_FILE_CHUNKS_H_
