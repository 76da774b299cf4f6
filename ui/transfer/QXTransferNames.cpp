#include "ui/transfer/QXTransferNames.h"

#include "ui/main/QXFileObject.h"

bool QXIsUsableFileName(const std::string& name) {
    if (!QXFileObject::isValidFileName(name) || name == "." || name == "..") return false;
    bool onlySpace = true;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
        if (c != ' ') onlySpace = false;
    }
    return !onlySpace;
}
