// What a change of a working set needs to know of its source, read at the
// moment of the change (by the screens and by the book service's writer
// alike): its identifier, whether it is stored (it has an identifier; an
// import preview has none) and whether it is a phone copy (a stored copy of
// a phone account, the one kind of book whose writes reach that account),
// with that account's container and the folder of the source's photos. A
// null working set gives an unstored local source.
#pragma once

#include <memory>
#include <string>

#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"

struct QXSourceKind {
    std::string identifier;
    std::string title;
    std::string devSourceId;
    std::string imageFolder;
    bool stored = false;
    bool phoneCopy = false;

    static QXSourceKind of(const std::shared_ptr<QXSourceContainer>& container) {
        QXSourceKind kind;
        const auto source = container ? container->source() : nullptr;
        if (!source) return kind;
        kind.identifier = source->identifier();
        kind.title = source->title();
        kind.devSourceId = source->devSourceId();
        kind.imageFolder = source->imageFolder();
        kind.stored = !kind.identifier.empty();
        kind.phoneCopy = kind.stored && source->isPhoneCopy();
        return kind;
    }
};
