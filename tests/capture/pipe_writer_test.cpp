// The pipe writers: buffers reach the reader whole and in order, shared rather than copied;
// a reader that goes away makes pushes fail instead of hanging; and a signal is always
// handled on the main thread, even while a writer thread is in a write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "capture/loop.h"
#include "capture/pipe_writer.h"

namespace {

std::atomic<long> handled_on{0};

void on_signal(int signal) {
    handled_on = syscall(SYS_gettid);
    capture_interrupted = signal;
}

struct reader {
    int fd[2];
    std::vector<uint8_t> got;
    std::thread thread;
    void start() {
        ASSERT_EQ(pipe2(fd, O_CLOEXEC), 0);
        thread = std::thread([this] {
            uint8_t chunk[65536];
            ssize_t n;
            while ((n = read(fd[0], chunk, sizeof chunk)) > 0)
                got.insert(got.end(), chunk, chunk + n);
            close(fd[0]);
        });
    }
};

TEST(PipeWriter, DeliversSharedBuffersWholeAndInOrder) {
    reader r;
    r.start();
    pipe_writer* writer = writer_start(r.fd[1], 1 << 20);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 50; ++i) {
        auto bytes = std::make_shared<std::vector<uint8_t>>(100000 + i, static_cast<uint8_t>(i));
        for (int again = 0; again < 3; ++again) { // the same frame three times, no copy
            ASSERT_TRUE(writer_push(writer, bytes));
            expected.insert(expected.end(), bytes->begin(), bytes->end());
        }
    }
    EXPECT_TRUE(writer_finish(writer));
    r.thread.join();
    EXPECT_EQ(r.got, expected);
}

TEST(PipeWriter, AReaderThatLeavesMakesPushesFail) {
    std::signal(SIGPIPE, SIG_IGN);
    int fd[2];
    ASSERT_EQ(pipe2(fd, O_CLOEXEC), 0);
    close(fd[0]);
    pipe_writer* writer = writer_start(fd[1], 1000);
    auto bytes = std::make_shared<std::vector<uint8_t>>(5000, 1);
    bool pushed = true;
    for (int i = 0; i < 100 && pushed; ++i)
        pushed = writer_push(writer, bytes);
    EXPECT_FALSE(pushed);
    EXPECT_FALSE(writer_finish(writer));
}

// Dropping the queue while a slow reader is still taking it (what an interrupt does): the
// writer stops soon and reports that not everything was written. Under ThreadSanitizer this
// is where a writer that looks at its failure flag without the lock shows.
TEST(PipeWriter, DroppingTheQueueOfASlowReaderStopsSoon) {
    int fd[2];
    ASSERT_EQ(pipe2(fd, O_CLOEXEC), 0);
    size_t got = 0;
    std::thread slow([&] {
        char chunk[65536];
        ssize_t n;
        while ((n = read(fd[0], chunk, sizeof chunk)) > 0) {
            got += static_cast<size_t>(n);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    pipe_writer* writer = writer_start(fd[1], size_t(1) << 30);
    auto bytes = std::make_shared<std::vector<uint8_t>>(10000, 3);
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(writer_push(writer, bytes));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writer_finish(writer, true));
    slow.join();
    close(fd[0]);
    EXPECT_LT(got, 2000u * 10000);
}

TEST(PipeWriter, ASignalDuringAStuckWriteIsHandledOnTheMainThreadAndStopsThePush) {
    struct sigaction action = {}, before;
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &before);
    int fd[2];
    ASSERT_EQ(pipe2(fd, O_CLOEXEC), 0); // nobody reads: the writer thread blocks in write
    pipe_writer* writer = writer_start(fd[1], 1 << 20);
    auto bytes = std::make_shared<std::vector<uint8_t>>(1 << 20, 2);
    capture_interrupted = 0;
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(getpid(), SIGUSR1); // to the process: any thread that does not block it
    });
    bool pushed = true;
    for (int i = 0; i < 10 && pushed; ++i)
        pushed = writer_push(writer, bytes);
    sender.join();
    EXPECT_FALSE(pushed);
    EXPECT_EQ(capture_interrupted, SIGUSR1);
    EXPECT_EQ(handled_on, getpid()); // the main thread's id is the process id
    close(fd[0]);                    // frees the stuck write
    EXPECT_FALSE(writer_finish(writer, true));
    capture_interrupted = 0;
    sigaction(SIGUSR1, &before, nullptr);
}

} // namespace
