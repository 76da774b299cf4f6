// The answer a connection gives to a request: nothing (the server answers
// "404 Not Found" without a body), bytes held in memory (a page, under its
// status: "200", or an error status whose page says what went wrong), or a
// file that the server streams from disk without reading it whole.
#pragma once

#include <string>
#include <utility>

struct HTTPResponse {
    enum class Kind { None, Data, File };

    Kind kind = Kind::None;
    std::string data;         // Kind::Data: the bytes to send
    std::string contentType;  // Kind::Data and Kind::File
    std::string filePath;     // Kind::File: the file to send
    int status = 200;         // Kind::Data: the status it is sent under

    static HTTPResponse none() { return HTTPResponse(); }
    // A page in UTF-8, sent under the status.
    static HTTPResponse page(std::string html, int status = 200) {
        HTTPResponse r;
        r.kind = Kind::Data;
        r.status = status;
        r.data = std::move(html);
        r.contentType = "text/html; charset=UTF-8";
        return r;
    }
    static HTTPResponse file(std::string path) {
        HTTPResponse r;
        r.kind = Kind::File;
        r.filePath = std::move(path);
        r.contentType = "application/octet-stream";
        return r;
    }
};
