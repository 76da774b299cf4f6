/*
 * Fills a printf-style format without passing the format itself to printf. The format is walked
 * once: plain characters are copied, and each conversion is parsed, matched with an argument and
 * checked for type. Numbers go through snprintf one at a time, with a specification rebuilt from
 * accepted characters; texts are appended directly. The first unusable conversion ends the walk
 * with false, which is what makes formatWithFallback move on to the reference.
 */
#include "oldversion/engine/SafeFormatter.h"

#include <cstdio>
#include <cstring>

namespace {

std::string textOf(const FormatArg& arg) {
    if (const auto* text = std::get_if<std::string>(&arg)) return *text;
    if (const auto* integer = std::get_if<int64_t>(&arg)) return std::to_string(*integer);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", std::get<double>(arg));
    return buffer;
}

}  // namespace

bool SafeFormatter::format(const std::string& format, const std::vector<FormatArg>& args,
                           std::string& out) {
    // Cleared before the format is read, so out must not be the same string as format.
    out.clear();
    std::string result;
    size_t nextArg = 0;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            result += c;
            ++i;
            continue;
        }
        ++i;
        // A lone "%" at the end of the text is refused.
        if (i >= format.size()) return false;
        if (format[i] == '%') {
            result += '%';
            ++i;
            continue;
        }
        // Optional position "N$".
        size_t argIndex = nextArg;
        // The digits may turn out to be a width, so i moves on only once a "$" is found. "%2$@"
        // selects index 1, while "%12d" leaves the 12 for the width loop below.
        bool positional = false;
        {
            size_t j = i;
            size_t number = 0;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && j - i < 3) {
                number = number * 10 + static_cast<size_t>(format[j] - '0');
                ++j;
            }
            if (j > i && j < format.size() && format[j] == '$') {
                if (number == 0) return false;
                argIndex = number - 1;
                positional = true;
                i = j + 1;
            }
        }
        // Flags, width, precision.
        std::string spec = "%";
        while (i < format.size() && std::strchr("-+ #0'", format[i]) != nullptr) {
            // The apostrophe is accepted but not passed on, so "%'d" prints like "%d".
            if (format[i] != '\'') spec += format[i];
            ++i;
        }
        size_t digits = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            if (++digits > 3) return false;
            spec += format[i++];
        }
        if (i < format.size() && format[i] == '.') {
            spec += format[i++];
            digits = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                if (++digits > 3) return false;
                spec += format[i++];
            }
        }
        // Length modifiers.
        int longs = 0;
        // Counted, then dropped: integer arguments are 64-bit, so "%d" and "%ld" both end up as
        // "%lld".
        while (i < format.size() && (format[i] == 'l' || format[i] == 'q' || format[i] == 'z')) {
            ++longs;
            ++i;
        }
        if (longs > 2 || i >= format.size()) return false;
        char conversion = format[i++];
        if (argIndex >= args.size()) return false;
        const FormatArg& arg = args[argIndex];
        // Positional conversions do not advance the running index: "%2$@ %@" takes the second
        // argument, then the first.
        if (!positional) ++nextArg;
        // Holds one formatted number; snprintf cuts longer output at 511 characters.
        char buffer[512];
        switch (conversion) {
            case '@':
                // Texts bypass snprintf, so a width or precision could not be applied: "%10@"
                // fails the whole format.
                if (spec != "%") return false;
                result += textOf(arg);
                break;
            case 's':
                if (!std::holds_alternative<std::string>(arg) || spec != "%") return false;
                result += std::get<std::string>(arg);
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                if (!std::holds_alternative<int64_t>(arg)) return false;
                spec += "ll";
                spec += conversion;
                std::snprintf(buffer, sizeof buffer, spec.c_str(),
                              static_cast<long long>(std::get<int64_t>(arg)));
                result += buffer;
                break;
            }
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'e':
            case 'E': {
                // An integer is widened for these conversions, but a double is not accepted by the
                // integer ones above.
                double value = 0;
                if (const auto* number = std::get_if<double>(&arg)) {
                    value = *number;
                } else if (const auto* integer = std::get_if<int64_t>(&arg)) {
                    value = static_cast<double>(*integer);
                } else {
                    return false;
                }
                spec += conversion;
                std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
                result += buffer;
                break;
            }
            default:
                // "%n", "%p", "%c" and anything unknown.
                return false;
        }
    }
    out = std::move(result);
    return true;
}

std::string SafeFormatter::formatWithFallback(const std::string& translated,
                                              const std::string& reference,
                                              const std::vector<FormatArg>& args) {
    std::string out;
    if (format(translated, args, out)) return out;
    if (format(reference, args, out)) return out;
    return reference;
}
