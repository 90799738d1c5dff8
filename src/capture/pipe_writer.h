#pragma once
// A pipe fed by a thread of its own. A push queues the bytes and returns at once unless more
// than `limit` bytes are still waiting, so a slow reader holds the producer back only so far
// and a reader that wants another stream first never blocks it.

#include <cstddef>

struct pipe_writer;

pipe_writer* writer_start(int fd, size_t limit);
// False once a write has failed (the reader is gone), or when capture_interrupted is set.
bool writer_push(pipe_writer* writer, const void* data, size_t size);
// Writes what is queued (or with `drop` throws it away), closes the pipe and frees the
// writer; false when any write failed. A writer stuck in a write waits for its reader to go.
bool writer_finish(pipe_writer* writer, bool drop = false);
