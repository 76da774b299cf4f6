// The answer a connection gives to a request: nothing (the server answers
// "404 Not Found" without a body), bytes held in memory (a page), or a file
// that the server streams from disk without reading it whole.
#pragma once

#include <string>
#include <utility>

struct HTTPResponse {
    enum class Kind { None, Data, File };

    Kind kind = Kind::None;
    std::string data;         // Kind::Data: the bytes to send
    std::string contentType;  // Kind::Data and Kind::File
    std::string filePath;     // Kind::File: the file to send

    static HTTPResponse none() { return HTTPResponse(); }
    // A page in UTF-8.
    static HTTPResponse page(std::string html) {
        HTTPResponse r;
        r.kind = Kind::Data;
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
