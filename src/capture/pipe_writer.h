#pragma once
// A pipe fed by a thread of its own. A push queues a buffer and returns at once unless more
// than `limit` bytes are still waiting, so a slow reader holds the producer back only so far
// and a reader that wants another stream first never blocks it. Buffers are shared, not
// copied: the same frame pushed twice is one buffer queued twice, and the producer makes a
// new buffer for each new picture instead of writing into one still queued.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

struct pipe_writer;
using shared_bytes = std::shared_ptr<const std::vector<uint8_t>>;

// Starts `body` on a thread that blocks every signal, so that a signal is always handled on
// the main thread. The writers' threads are made so.
std::thread thread_without_signals(std::function<void()> body);

// `reader_failing`, when given, is raised once the reader has said it is in trouble (ffmpeg
// printing an error): a push that then waits a whole second for room gives up, since a
// reader in trouble may wait for ever for another stream.
pipe_writer* writer_start(int fd, size_t limit, const std::atomic<bool>* reader_failing = nullptr);
// False once a write has failed (the reader is gone), when capture_interrupted is set, or
// when the reader is failing and has stopped reading.
bool writer_push(pipe_writer* writer, shared_bytes data);
// Writes what is queued (or with `drop` throws it away), closes the pipe and frees the
// writer; false when any write failed. A writer stuck in a write waits for its reader to go.
bool writer_finish(pipe_writer* writer, bool drop = false);
