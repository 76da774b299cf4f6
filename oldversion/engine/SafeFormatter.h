// printf-style formatting of message texts whose format comes from a
// translation, so may be wrong: every conversion is checked against the
// arguments actually given before anything is formatted. Accepted conversions:
// "%@" (any argument as text), "%s" (a text), "%d" "%i" "%u" "%ld" "%lu" "%lld"
// "%llu" "%lx" "%x" (an integer), "%f" "%lf" "%g" "%e" (a number), each with
// optional flags, width and precision (no "*"), the positional form "%1$@",
// and "%%". Anything else ("%n", "%p", a missing argument, a text given to
// "%d") makes the format unusable.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using FormatArg = std::variant<std::string, int64_t, double>;

class SafeFormatter {
  public:
    // Fills the format with the arguments. False (out empty) when the format
    // holds a conversion the arguments cannot satisfy.
    static bool format(const std::string& format, const std::vector<FormatArg>& args,
                       std::string& out);

    // The translated format filled; when the translation is unusable, the
    // reference (English) format filled; when that is unusable too, the
    // reference text as it stands.
    static std::string formatWithFallback(const std::string& translated,
                                          const std::string& reference,
                                          const std::vector<FormatArg>& args);
};
