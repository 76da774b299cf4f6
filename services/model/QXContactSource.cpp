/*
 * Makes source records for imported files and for device containers, and gives access to their
 * texts. Both factories fill a fresh record through the object's own setters, and neither sets the
 * source type, which stays as the new record has it. Texts pass through qx_text on the way in and
 * again on the way out, and a setter writes straight into the shared record.
 */
#include "services/model/QXContactSource.h"

#include <utility>

#include "platform/foundation/LocalizedStrings.h"
#include "services/model/QXCommonUtil.h"
#include "services/model/QXText.h"
#include "services/model/QXSourceStore.h"

QXContactSource::QXContactSource(std::shared_ptr<QXCContactSource> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCContactSource>()) {}

std::shared_ptr<QXContactSource> QXContactSource::initWithFileName(const std::string& fileName,
                                                                   const std::string& imageFolder) {
    auto source = std::make_shared<QXContactSource>(std::make_shared<QXCContactSource>());
    source->setSourceFrom(QXCSourceFromFile);
    source->setHasIcon(false);
    source->setDevOSType(QXCDevOSTypeIOS);
    // The title drops the last "." and what follows it; a name without "."
    // is taken whole.
    std::string name = qx_text(fileName);
    // The search runs from the end, so only the last dot counts. A name such as ".vcf" has it at 0
    // and gives an empty title.
    size_t dot = name.rfind('.');
    source->setTitle(dot == std::string::npos ? name : name.substr(0, dot));
    source->setImageFolder(imageFolder);
    return source;
}

std::shared_ptr<QXContactSource> QXContactSource::initWithCNContainer(const DevContainer& container,
                                                                      QXSourceStore& store) {
    auto source = std::make_shared<QXContactSource>(std::make_shared<QXCContactSource>());
    source->setSourceFrom(QXCSourceFromDevice);
    source->setHasIcon(false);
    source->setDevOSType(QXCDevOSTypeIOS);
    LocalizedStrings& strings = LocalizedStrings::main();
    // Only the title falls back to the localized text; the account name below keeps the
    // container's name even when it is blank.
    if (QXCommonUtil::shared().isEmptyString(container.name)) {
        source->setTitle(strings.localizedString("Your phone's contacts"));
    } else {
        source->setTitle(container.name);
    }
    source->setDevSourceId(container.identifier);
    source->setDevAccountName(container.name);
    switch (container.type) {
        case DevContainerType::Local:
            // The kind is stored as text in the language in use now, so it is a label to show and
            // not a value to compare with a fixed word.
            source->setDevAccountType(strings.localizedString("Local"));
            break;
        case DevContainerType::Exchange:
            source->setDevAccountType(strings.localizedString("Exchange"));
            break;
        case DevContainerType::CardDAV:
            source->setDevAccountType(strings.localizedString("iCloud"));
            break;
        default:
            // Any other type leaves the account type as the new record has it.
            break;
    }
    // This reads the id back from the record, so setDevSourceId() must have run before it;
    // otherwise the folder would be worked out from the new record's initial id.
    source->setImageFolder(store.devContactsImageFolder(source->devSourceId()));
    return source;
}

// The identifier has no setter here and the factories leave it alone, so a new source shows
// whatever the record was made with.
std::string QXContactSource::identifier() const {
    return qx_text(wrapper->identifier);
}

std::string QXContactSource::title() const {
    return qx_text(wrapper->title);
}

void QXContactSource::setTitle(const std::string& value) {
    wrapper->title = qx_text(value);
}

std::string QXContactSource::note() const {
    return qx_text(wrapper->note);
}

void QXContactSource::setNote(const std::string& value) {
    wrapper->note = qx_text(value);
}

std::string QXContactSource::imageFolder() const {
    return qx_text(wrapper->imageFolder);
}

void QXContactSource::setImageFolder(const std::string& value) {
    wrapper->imageFolder = qx_text(value);
}

std::string QXContactSource::devSourceId() const {
    return qx_text(wrapper->devSourceId);
}

// Changing the id does not move the photo folder, which initWithCNContainer() worked out from the
// earlier one; a caller that changes it must set the folder too.
void QXContactSource::setDevSourceId(const std::string& value) {
    wrapper->devSourceId = qx_text(value);
}

std::string QXContactSource::devAccountName() const {
    return qx_text(wrapper->devAccountName);
}

void QXContactSource::setDevAccountName(const std::string& value) {
    wrapper->devAccountName = qx_text(value);
}

std::string QXContactSource::devAccountType() const {
    return qx_text(wrapper->devAccountType);
}

void QXContactSource::setDevAccountType(const std::string& value) {
    wrapper->devAccountType = qx_text(value);
}
