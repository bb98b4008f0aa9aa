/*
 * Bounds socket waits by one absolute deadline on the mono_ms clock, so interrupted or repeated
 * polls never extend the total time. sock_connect starts the connection, then waits through
 * sock_wait_until; the descriptor must already be non-blocking, for example by sock_nonblock, or
 * connect itself can block past the deadline.
 */
#include "runtime/sockwait.h"

#include "runtime/monotime.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

int sock_wait_until(int fd, short events, i64 deadline_ms)
{
    for (;;) {
        i64 left = deadline_ms - mono_ms();
        // A deadline already past still polls once with 0, so a ready descriptor gives 1, not a
        // time-out.
        if (left < 0)
            left = 0;
        pollfd p {fd, events, 0};
        int r = poll(&p, 1, left > 0x7fffffff ? 0x7fffffff : int(left));
        // POLLERR and POLLHUP also count as ready, even when not in events.
        if (r > 0)
            return 1;
        if (r == 0) {
            if (mono_ms() >= deadline_ms)
                return 0;
            // A wait cut to 0x7fffffff ms ends here early and goes on with the rest.
            continue;
        }
        if (errno != EINTR)
            return -1;
    }
}

int sock_wait(int fd, short events, i64 timeout_ms)
{
    return sock_wait_until(fd, events, mono_ms() + timeout_ms);
}

int sock_nonblock(int fd)
{
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0)
        return -1;
    return 0;
}

int sock_connect(int fd, const sockaddr_in &to, i64 timeout_ms)
{
    const i64 deadline = mono_ms() + timeout_ms;
    int r;
    do
        r = connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return 0;
    // After EINTR the attempt continues in the kernel, so the repeated connect can report
    // EALREADY.
    if (errno != EINPROGRESS && errno != EALREADY)
        return -1;
    for (;;) {
        int w = sock_wait_until(fd, POLLOUT, deadline);
        if (w < 0)
            return -1;
        if (w == 0) {
            errno = ETIMEDOUT;
            return -2;
        }
        // Writable alone does not mean connected: a refused connection also wakes poll, and
        // SO_ERROR tells which.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            return -1;
        if (err == 0)
            return 0;
        if (err != EINPROGRESS && err != EALREADY) {
            errno = err;
            return -1;
        }
    }
}
