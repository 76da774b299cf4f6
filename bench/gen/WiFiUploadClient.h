// The Wi-Fi page benchmarks' browser: one upload sent as a browser sends the
// upload form (the file part, the submit field's part, the closing
// delimiter) over loopback from one 1 MiB buffer, and the answer read back;
// and the owner's part where a benchmark runs the server alone.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "transfer/wifi/QXHTTPConnection.h"

// The file bytes every upload sends: a repeating pattern with line ends and
// dashes in it, so the server's search for the closing delimiter has work.
inline std::vector<char> wifi_upload_block() {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i % 97 == 0) ? '\r' : (i % 97 == 1) ? '\n' : static_cast<char>('A' + i % 61);
    return block;
}

inline bool wifi_send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Posts `fileBytes` bytes of `block` (repeated) as the file `fileName` to
// http://127.0.0.1:port/upload and reads the answer; true when the success
// page came back.
inline bool wifi_upload_once(uint16_t port, const std::vector<char>& block, uint64_t fileBytes,
                             const std::string& fileName) {
    const std::string b = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
    const std::string partHead =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:\\bench\\" + fileName +
        "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"Submit\"\r\n\r\nImport"
                             "\r\n--" +
                             b + "--\r\n";
    const uint64_t length = partHead.size() + fileBytes + tail.size();
    const std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "multipart/form-data; boundary=" +
                             b + "\r\nContent-Length: " + std::to_string(length) +
                             "\r\nConnection: close\r\n\r\n";

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
              wifi_send_all(fd, head.data(), head.size()) && wifi_send_all(fd, partHead.data(), partHead.size());
    for (uint64_t sent = 0; ok && sent < fileBytes;) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(block.size(), fileBytes - sent));
        ok = wifi_send_all(fd, block.data(), step);
        sent += step;
    }
    ok = ok && wifi_send_all(fd, tail.data(), tail.size());
    std::string reply;
    char buffer[4096];
    for (ssize_t n; ok && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    close(fd);
    return reply.find("uploaded successfully") != std::string::npos;
}

// Takes each notice of a stored upload while it lives, as the Wi-Fi import
// screen does, and leaves the file to the benchmark: the server removes the
// file of a notice that nobody takes.
inline NotificationCenter::Registration wifi_upload_owner() {
    return NotificationCenter::defaultCenter().observe(QXWiFiFileImportedNotification, nullptr,
                                                       [](const Notification&) {});
}
