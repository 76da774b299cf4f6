// Small pieces the three cloud clients share (internal).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// True for a file name the listings show: it ends with ".zip", ".xls", ".csv",
// ".vcf" or ".xlsx" (case-sensitive).
bool cloudListedFileName(const std::string& name);

// The content type of an upload by its name's ending (case-sensitive):
// ".xls" application/vnd.ms-excel, ".csv" text/csv, ".vcf" text/vcard, any
// other application/zip.
std::string cloudUploadType(const std::string& name);

// Seconds since 1970 of an RFC 3339 time ("2026-01-02T03:04:05Z",
// "...05.123Z", "...05-08:00"); empty when it does not read.
std::optional<double> cloudParseTime(const std::string& text);

// The text with white space trimmed at both ends.
std::string cloudTrim(const std::string& text);
// The components of a folder path: trimmed, one leading and one trailing "/"
// dropped, empty components skipped ("/a//b/" gives a, b).
std::vector<std::string> cloudPathComponents(const std::string& path);

// Turns progress counts into fractions, passing one on only when the whole
// percent changes (so a large transfer does not flood the main queue).
class CloudProgressGate {
  public:
    // The fraction to report, or nothing.
    std::optional<float> next(int64_t done, int64_t total);

  private:
    int lastPercent_ = -1;
};

using CloudCancelFlag = std::shared_ptr<std::atomic<bool>>;
