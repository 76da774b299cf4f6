/*
 * Finds header fields by a linear scan, lower-casing just the requested name because stored names
 * already are.
 */
#include "transfer/wifi/HTTPRequest.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lowerAscii(std::string text) {
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string HTTPRequest::header(const std::string& name) const {
    std::string key = lowerAscii(name);
    for (const auto& field : headers) {
        if (field.first == key) return field.second;
    }
    // A field sent with an empty value looks the same; hasHeader tells them apart.
    return std::string();
}

bool HTTPRequest::hasHeader(const std::string& name) const {
    std::string key = lowerAscii(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return field.first == key; });
}
