// The client side of the Wi-Fi server harnesses: one connection over the
// loopback sends an input (heads, bodies, pipelined requests) and closes its
// sending side while the main queue serves it, until the server has closed
// the connection; the connection is then reset.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/foundation/MainQueue.h"

namespace wifi_fuzz {

// Reads what the connection holds; true once the server has closed it.
inline bool drained(int fd) {
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

// Connects to the server. The fuzzer's timers interrupt a connect that waits,
// which leaves the connection going on: it is waited for then. Ports still
// held by earlier connections that closed are waited out too, for a while.
inline bool connected(int fd, const sockaddr_in& to) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
        if (errno == EINTR || errno == EINPROGRESS || errno == EALREADY) {
            pollfd p{fd, POLLOUT, 0};
            while (poll(&p, 1, 10000) < 0 && errno == EINTR) {
            }
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
            if (error == 0) return true;
            errno = error;
            return false;
        }
        if (errno != EADDRNOTAVAIL || std::chrono::steady_clock::now() > end) return false;
        usleep(10000);
    }
}

// Sends the input to the server on 127.0.0.1:port and serves it until the
// server has closed the connection. A server that keeps the connection open
// ten seconds after the input ended is a finding (abort).
inline void sendAndServe(uint16_t port, const uint8_t* data, size_t size) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!connected(fd, to)) {
        std::fprintf(stderr, "connect to the server: %s\n", std::strerror(errno));
        abort();
    }
    // Sent while the server reads, so that a large input never blocks.
    size_t sent = 0;
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!closed) {
        if (sent < size) {
            ssize_t n = send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sent = size;
            if (sent == size) shutdown(fd, SHUT_WR);
        } else if (size == 0 && sent == 0) {
            shutdown(fd, SHUT_WR);
            sent = 1;
        }
        MainQueue::main().runUntil([&] { return drained(fd); }, std::chrono::milliseconds(20));
        closed = drained(fd);
        if (!closed && std::chrono::steady_clock::now() > end) abort();
    }
    // The server closed first, so a plain close would leave its side of the
    // connection waiting out TIME_WAIT; at thousands of inputs a second the
    // loopback then runs out of ports. A reset ends both sides at once.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
    MainQueue::main().runUntilIdle();
}

}  // namespace wifi_fuzz
