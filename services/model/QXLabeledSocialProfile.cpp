/*
 * Keeps a social profile's label, URL, user name, user identifier and service in one core record
 * shared by copies of the object. The text accessors apply qx_text in both directions, and the
 * label is exchanged by copy.
 */
#include "services/model/QXLabeledSocialProfile.h"

#include <utility>

#include "services/model/QXText.h"

QXLabeledSocialProfile::QXLabeledSocialProfile(const QXLabel& label, const std::string& username,
                                               const std::string& service)
    : wrapper(std::make_shared<QXCLabeledSocialProfile>()) {
    setLabel(label);
    // The URL and the identifier are not constructor arguments but are still written, so their
    // start values do not depend on the core record's defaults.
    setUrlString(std::string());
    setUsername(username);
    setService(service);
    setUserIdentifier(std::string());
}

QXLabeledSocialProfile::QXLabeledSocialProfile(std::shared_ptr<QXCLabeledSocialProfile> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCLabeledSocialProfile>()) {}

QXLabel QXLabeledSocialProfile::label() const {
    // A copy is wrapped because QXLabel can write a key into the record it receives.
    return QXLabel(std::make_shared<QXCLabel>(wrapper->label));
}

void QXLabeledSocialProfile::setLabel(const QXLabel& label) {
    const QXCLabel& from = *label.getQXCLabel();
    wrapper->label.type = from.type;
    wrapper->label.key = from.key;
    wrapper->label.label = from.label;
}

std::string QXLabeledSocialProfile::urlString() const {
    return qx_text(wrapper->urlString);
}

// The URL is neither derived from nor checked against the user name and service; a caller that
// changes those has to update it separately.
void QXLabeledSocialProfile::setUrlString(const std::string& value) {
    wrapper->urlString = qx_text(value);
}

std::string QXLabeledSocialProfile::username() const {
    return qx_text(wrapper->username);
}

void QXLabeledSocialProfile::setUsername(const std::string& value) {
    wrapper->username = qx_text(value);
}

std::string QXLabeledSocialProfile::userIdentifier() const {
    return qx_text(wrapper->userIdentifier);
}

void QXLabeledSocialProfile::setUserIdentifier(const std::string& value) {
    wrapper->userIdentifier = qx_text(value);
}

std::string QXLabeledSocialProfile::service() const {
    return qx_text(wrapper->service);
}

void QXLabeledSocialProfile::setService(const std::string& value) {
    wrapper->service = qx_text(value);
}
