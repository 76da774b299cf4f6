/*
 * Gives file list entries their sort orders and supplies stateless helpers for folder paths, size
 * texts and file names. Both orders compare names through caseInsensitiveCompare().
 */
#include "ui/main/global/QXFileObject.h"

#include <QString>
#include <cstdio>

#include "platform/foundation/AppHome.h"

namespace {

int caseInsensitiveCompare(const std::string& a, const std::string& b) {
    const int c = QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
    // QString promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string QXFileObject::temporaryFilePath() { return AppHome::current().tmpPath() + "/"; }

std::string QXFileObject::documentFilePath() { return AppHome::current().documentsPath() + "/"; }

std::string QXFileObject::storage2String(uint64_t bytes) {
    // Bytes short of a whole KiB are dropped before any division: 1535 bytes read "1 KB", and
    // 1572864 bytes are 1536 KiB, hence "1.50 MB".
    const uint64_t kib = bytes / 1024;
    char text[64];
    if (bytes < 1048576ULL) {
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(kib));
    } else if (bytes < 1073741824ULL) {
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(kib) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(kib) / 1048576.0);
    }
    return text;
}

bool QXFileObject::isValidFileName(const std::string& name) {
    if (name.empty()) return false;
    return name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

std::string QXFileObject::getFileExtension(const std::string& name) {
    // "a.tar.gz" gives "gz", and a name ending in a dot gives an empty text.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

int QXFileObject::compareModified(const QXFileObject& other) const {
    // Folders are settled first, so the date tests below see only files.
    if (isFolder && other.isFolder) return caseInsensitiveCompare(fileName, other.fileName);
    if (isFolder) return -1;
    if (other.isFolder) return 1;
    // Newer first; an undated file counts as older than every dated one.
    if (!modified && !other.modified) return 0;
    if (!modified) return 1;
    if (!other.modified) return -1;
    // With this file at 200 and the other at 100 the result is -1, placing this one first.
    if (*other.modified < *modified) return -1;
    if (*other.modified > *modified) return 1;
    return 0;
}

int QXFileObject::compareFileName(const QXFileObject& other) const {
    return caseInsensitiveCompare(fileName, other.fileName);
}
