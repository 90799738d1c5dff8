#include "capture/pipe_writer.h"

#include "capture/loop.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct pipe_writer {
    int fd;
    size_t limit;
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<char>> queue;
    size_t queued = 0;
    bool finished = false;
    bool failed = false;
};

namespace {

bool write_all(int fd, const char* at, size_t size) {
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
        if (writer->queue.empty()) return;
        std::vector<char> chunk = std::move(writer->queue.front());
        writer->queue.pop_front();
        lock.unlock();
        // After a failure the rest is dropped, so that the producer never waits for it.
        const bool good = !writer->failed && write_all(writer->fd, chunk.data(), chunk.size());
        lock.lock();
        writer->queued -= chunk.size();
        if (!good) writer->failed = true;
        writer->changed.notify_all();
    }
}

} // namespace

pipe_writer* writer_start(int fd, size_t limit) {
    pipe_writer* writer = new pipe_writer;
    writer->fd = fd;
    writer->limit = limit;
    writer->thread = std::thread(drain, writer);
    return writer;
}

bool writer_push(pipe_writer* writer, const void* data, size_t size) {
    std::unique_lock<std::mutex> lock(writer->lock);
    // A signal cannot wake the wait, so it looks at the interrupt flag now and then.
    while (!writer->failed && writer->queued > writer->limit)
        if (capture_interrupted)
            return false;
        else
            writer->changed.wait_for(lock, std::chrono::milliseconds(50));
    if (writer->failed) return false;
    const char* bytes = static_cast<const char*>(data);
    writer->queue.emplace_back(bytes, bytes + size);
    writer->queued += size;
    writer->changed.notify_all();
    return true;
}

bool writer_finish(pipe_writer* writer, bool drop) {
    {
        std::lock_guard<std::mutex> lock(writer->lock);
        writer->finished = true;
        if (drop) writer->failed = true;
    }
    writer->changed.notify_all();
    writer->thread.join();
    close(writer->fd);
    const bool good = !writer->failed;
    delete writer;
    return good;
}
