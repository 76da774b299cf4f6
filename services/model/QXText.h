// Texts crossing between the application objects and the core records. The
// core keeps UTF-8; every text handed in or out here is well-formed UTF-8:
// ill-formed bytes (from a damaged file or a careless caller) become U+FFFD
// instead of travelling on, so that no screen ever receives undecodable text.
#pragma once

#include <string>

// The text itself when it is well-formed UTF-8, else a copy with each
// ill-formed sequence replaced by U+FFFD.
std::string qx_text(const std::string& text);
// The same for a C string; a null pointer gives the empty text.
std::string qx_text(const char* text);
