// What the screens that change a working set need to know of its source, read
// at the moment of the change: its identifier, whether it is stored (it has
// an identifier; an import preview has none) and whether it is a copy of a
// phone account, with that account's container and the folder of the
// source's photos. A null working set gives an unstored local source.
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
        kind.phoneCopy = source->isPhoneCopy();
        return kind;
    }
};
