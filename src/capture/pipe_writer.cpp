/*
 * Feeds a file descriptor from a queue of shared buffers that a background thread empties.
 * Producers append under the lock, and wait while too many bytes are outstanding; the thread takes
 * one buffer at a time and writes it with the lock released, so a slow write does not hold up a
 * push that has room. Both sides announce changes through one condition variable. Finishing joins
 * the thread, closes the descriptor and frees the object, so the writer must not be used
 * afterwards.
 */
#include "capture/pipe_writer.h"

#include "capture/loop.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

struct pipe_writer {
    int fd;
    size_t limit;
    const std::atomic<bool>* reader_failing;
    std::thread thread;
    std::mutex lock; // guards everything below
    std::condition_variable changed;
    std::deque<shared_bytes> queue;
    // Bytes in the queue plus those of the buffer being written, since a buffer is subtracted only
    // after its write.
    size_t queued = 0;
    bool finished = false;
    bool failed = false;
};

namespace {

bool write_all(int fd, const uint8_t* at, size_t size) {
    while (size > 0) {
        const ssize_t done = write(fd, at, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        at += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

void drain(pipe_writer* writer) {
    std::unique_lock<std::mutex> lock(writer->lock);
    for (;;) {
        writer->changed.wait(lock, [&] { return writer->finished || !writer->queue.empty(); });
        // The wait ends with an empty queue only once finished is set, so everything queued before
        // has been handled by then.
        if (writer->queue.empty()) return;
        shared_bytes chunk = std::move(writer->queue.front());
        writer->queue.pop_front();
        // After a failure the rest is dropped, so that the producer never waits for it.
        const bool skip = writer->failed;
        lock.unlock();
        const bool good = skip || write_all(writer->fd, chunk->data(), chunk->size());
        lock.lock();
        writer->queued -= chunk->size();
        if (!good) writer->failed = true;
        writer->changed.notify_all();
    }
}

} // namespace

std::thread thread_without_signals(std::function<void()> body) {
    // A new thread starts with its creator's signal mask.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

pipe_writer* writer_start(int fd, size_t limit, const std::atomic<bool>* reader_failing) {
    pipe_writer* writer = new pipe_writer;
    writer->fd = fd;
    writer->limit = limit;
    writer->reader_failing = reader_failing;
    writer->thread = thread_without_signals([writer] { drain(writer); });
    return writer;
}

bool writer_push(pipe_writer* writer, shared_bytes data) {
    std::unique_lock<std::mutex> lock(writer->lock);
    // A signal cannot wake the wait, so it looks at the interrupt flag now and then.
    for (int waits = 0; !writer->failed && writer->queued > writer->limit; ++waits) {
        if (capture_interrupted) return false;
        if (writer->reader_failing && *writer->reader_failing && waits >= 20) return false;
        writer->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (writer->failed) return false;
    // The limit is tested before this addition, so one push may overshoot it: with a limit of 100
    // and 90 queued, a 50-byte buffer goes in and the next push waits at 140.
    writer->queued += data->size();
    writer->queue.push_back(std::move(data));
    writer->changed.notify_all();
    return true;
}

bool writer_finish(pipe_writer* writer, bool drop) {
    {
        std::lock_guard<std::mutex> lock(writer->lock);
        writer->finished = true;
        // Marking failure makes the thread discard the buffers still queued, and makes this call
        // return false.
        if (drop) writer->failed = true;
    }
    writer->changed.notify_all();
    writer->thread.join();
    close(writer->fd);
    const bool good = !writer->failed; // the thread is gone: no lock needed
    delete writer;
    return good;
}
