// Waits on sockets against a monotonic deadline, and the connect that a
// non-blocking client makes: the thread sleeps in poll() until the socket
// is ready or the time is up.
#pragma once
#include "board/types.h"

#include <netinet/in.h>

// 1 when fd is ready for events (POLLIN, POLLOUT), 0 at the deadline
// (mono_ms() value), -1 on a poll error (errno kept). A hang-up or an error
// on the socket counts as ready, so that the next call sees it.
int sock_wait_until(int fd, short events, i64 deadline_ms);
// The same with a span in milliseconds.
int sock_wait(int fd, short events, i64 timeout_ms);
// Connects the non-blocking socket fd to `to` within timeout_ms: 0 when
// connected, -1 when refused or failed (errno tells why, at once for a
// refused connect), -2 at the time-out.
int sock_connect(int fd, const sockaddr_in &to, i64 timeout_ms);
// Makes fd non-blocking: 0, or -1.
int sock_nonblock(int fd);
