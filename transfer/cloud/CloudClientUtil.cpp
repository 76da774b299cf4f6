/*
 * Holds the text and number rules that the cloud clients apply to names, times, paths and
 * progress. The functions keep no state and report unreadable input by an empty result.
 * CloudProgressGate is the exception: it remembers the last percent it passed on, so each transfer
 * needs a gate of its own.
 */
#include "transfer/cloud/CloudClientUtil.h"

#include <cstdio>
#include <ctime>

namespace {
bool endsWith(const std::string& text, const char* suffix) {
    std::string s(suffix);
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}
}  // namespace

bool cloudListedFileName(const std::string& name) {
    for (const char* ending : {".zip", ".xls", ".csv", ".vcf", ".xlsx"}) {
        if (endsWith(name, ending)) return true;
    }
    return false;
}

std::string cloudUploadType(const std::string& name) {
    if (endsWith(name, ".xls")) return "application/vnd.ms-excel";
    if (endsWith(name, ".csv")) return "text/csv";
    if (endsWith(name, ".vcf")) return "text/vcard";
    return "application/zip";
}

std::optional<double> cloudParseTime(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // The %n is not counted in the result, so 6 means that all the numbers were read. It leaves
    // the offset just behind the seconds, 19 for "2026-01-02T03:04:05Z", where the fraction or
    // zone begins.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &used) != 6) {
        return std::nullopt;
    }
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // The fields are taken as UTC whatever the machine's time zone is; the offset in the text is
    // applied below.
    double seconds = static_cast<double>(timegm(&tm));
    size_t i = static_cast<size_t>(used);
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        // Each digit weighs a tenth of the one before: ".123" adds 0.1, 0.02 and 0.003.
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) seconds += (text[i] - '0') * scale;
    }
    if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) return seconds;
    int oh = 0, om = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-') &&
        std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) == 2) {
        double offset = oh * 3600.0 + om * 60.0;
        // A zone ahead of UTC is subtracted: 03:04:05-08:00 is 11:04:05 UTC, so eight hours are
        // added. A time without any zone is refused.
        return text[i] == '+' ? seconds - offset : seconds + offset;
    }
    return std::nullopt;
}

std::string cloudTrim(const std::string& text) {
    const char* space = " \t\r\n\f\v";
    size_t b = text.find_first_not_of(space);
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(space);
    return text.substr(b, e - b + 1);
}

// Starting from -1, the first call always reports, even at 0 percent. Of 500 and then 504 out of
// 1000, both 50 percent, only the first passes. An unknown total counts as 0.
std::optional<float> CloudProgressGate::next(int64_t done, int64_t total) {
    float fraction = total > 0 ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total)) : 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    int percent = static_cast<int>(fraction * 100.0f);
    if (percent == lastPercent_) return std::nullopt;
    lastPercent_ = percent;
    return fraction;
}

std::vector<std::string> cloudPathComponents(const std::string& path) {
    std::string p = cloudTrim(path);
    if (!p.empty() && p.front() == '/') p.erase(0, 1);
    if (!p.empty() && p.back() == '/') p.pop_back();
    std::vector<std::string> parts;
    size_t start = 0;
    // The start may equal the length, as after "a/" left from "a//"; substr then gives an empty
    // part, which is skipped.
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        std::string part = cloudTrim(p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}
