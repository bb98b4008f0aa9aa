// What the benchmarks that run the board's code in-process share.
#pragma once

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Runs the benchmark again inside scripts/isolate (fresh user, IPC and
// network namespaces) unless it already is: the board's code takes fixed
// ports, queue keys and paths.
inline void bench_isolate(char **argv)
{
    if (getenv("VMB_ISOLATED"))
        return;
    std::string tool = std::string(VMB_SOURCE_DIR) + "/scripts/isolate";
    std::vector<char *> args = {(char *)tool.c_str()};
    for (char **a = argv; *a; a++)
        args.push_back(*a);
    args.push_back(nullptr);
    execv(tool.c_str(), args.data());
    std::perror("isolate");
}

// A TCP connection to a port on loopback, or -1.
inline int bench_connect_loopback(unsigned short port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x7F000001);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A TCP port on loopback that is free now.
inline unsigned short bench_free_port()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &l);
    close(s);
    return ntohs(a.sin_port);
}
