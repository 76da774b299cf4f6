// The one check of a file or folder name the person types for the transfer
// screens (the export's file name, a new cloud folder): it must be usable as
// a single path component here and on the drives. Main thread or any.
#pragma once

#include <string>

// True for a name QXFileObject::isValidFileName takes that also holds no
// control character (NUL included), is not "." or "..", and is not only
// white space.
bool QXIsUsableFileName(const std::string& name);
