/*
 * Three-way comparisons for sorting a folder listing, where the modification time decides only
 * between two files.
 */
#include "oldversion/engine/fileObject.h"

#include <strings.h>

int fileObject::compareFileName(const fileObject& other) const {
    int order = strcasecmp(fileName.c_str(), other.fileName.c_str());
    // strcasecmp promises only a sign, so the result is normalised to -1, 0 or 1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int fileObject::compareModified(const fileObject& other) const {
    if (isFolder != other.isFolder) return isFolder ? -1 : 1;
    if (isFolder) return compareFileName(other);
    if (modified == other.modified) return 0;
    return modified > other.modified ? -1 : 1;
}
