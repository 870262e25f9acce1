// Whole reads and writes: short transfers, a signal in the middle, the end, and errors.
#include "files/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

namespace {

using mavelo::files::pread_full;
using mavelo::files::pwrite_full;
using mavelo::files::read_full;
using mavelo::files::write_full;

std::atomic<bool> g_signalled{false};
void on_alarm(int) {
    g_signalled = true;
}

// A pipe that yields its bytes a few at a time, and a read interrupted by a signal (installed
// without SA_RESTART, so the blocked read fails with EINTR) before the bytes come: read_full
// goes on and returns them all, then stops at the end.
TEST(FilesIo, ReadFullGoesOnAfterShortReadsAndASignal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct sigaction sa {}, old{};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
    g_signalled = false;
    const std::string text = "abcdefghijklmnopqrstuvwxyz";
    // The writer starts with the alarm blocked, so the signal reaches the reading thread.
    sigset_t alarm, mask;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, &mask);
    std::thread writer([&] {
        while (!g_signalled) std::this_thread::yield();  // the reader was interrupted first
        for (std::size_t k = 0; k < text.size(); k += 5) {
            const std::size_t n = std::min<std::size_t>(5, text.size() - k);
            ASSERT_TRUE(write_full(fds[1], text.data() + k, n));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fds[1]);
    });
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    itimerval t{};
    t.it_value.tv_usec = 20 * 1000;
    ASSERT_EQ(::setitimer(ITIMER_REAL, &t, nullptr), 0);
    char buf[64];
    std::size_t got = 0;
    EXPECT_TRUE(read_full(fds[0], buf, sizeof buf, got));
    writer.join();
    EXPECT_EQ(std::string(buf, got), text);
    EXPECT_TRUE(read_full(fds[0], buf, sizeof buf, got));
    EXPECT_EQ(got, 0u) << "at the end";
    ::close(fds[0]);
    ::sigaction(SIGALRM, &old, nullptr);
}

TEST(FilesIo, PositionedReadsAndWritesLeaveTheOffsetAlone) {
    char path[] = "/tmp/mavelo-io-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    std::size_t done = 0;
    ASSERT_TRUE(pwrite_full(fd, "0123456789", 10, 0, done));
    EXPECT_EQ(done, 10u);
    ASSERT_TRUE(pwrite_full(fd, "ab", 2, 4, done));
    char buf[16];
    std::size_t got = 0;
    ASSERT_TRUE(pread_full(fd, buf, sizeof buf, 3, got));
    EXPECT_EQ(std::string(buf, got), "3ab6789") << "from offset 3 to the end";
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "the file's position does not move";
    ::close(fd);
}

// Errors come back with errno set: a full device, a pipe nobody reads, a bad descriptor.
TEST(FilesIo, ErrorsAreReportedWithTheirErrno) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_FALSE(write_full(full, "x", 1));
    EXPECT_EQ(errno, ENOSPC);
    std::size_t done = 1;
    EXPECT_FALSE(pwrite_full(full, "x", 1, 0, done));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(done, 0u);
    ::close(full);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    struct sigaction ignore {}, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    EXPECT_FALSE(write_full(fds[1], "x", 1));
    EXPECT_EQ(errno, EPIPE);
    ::sigaction(SIGPIPE, &old, nullptr);
    ::close(fds[1]);

    char buf[4];
    std::size_t got = 0;
    EXPECT_FALSE(read_full(-1, buf, sizeof buf, got));
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
