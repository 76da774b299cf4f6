/*
 * Reads and writes the parts of a postal address in one shared core record and composes them into
 * a multi-line text. Each setter changes its own part only, and the composed text is not stored:
 * localizedAddress builds it anew from the record on each call, so it reflects the latest setters,
 * including those used through another copy of the object.
 */
#include "services/model/QXLabeledPostalAddress.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "services/model/QXText.h"

QXLabeledPostalAddress::QXLabeledPostalAddress(const QXLabel& label, const std::string& street,
                                               const std::string& city, const std::string& state,
                                               const std::string& postalCode)
    : wrapper(std::make_shared<QXCLabeledPostalAddress>()) {
    setLabel(label);
    setStreet(street);
    setCity(city);
    setState(state);
    setPostalCode(postalCode);
}

QXLabeledPostalAddress::QXLabeledPostalAddress(std::shared_ptr<QXCLabeledPostalAddress> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCLabeledPostalAddress>()) {}

QXLabel QXLabeledPostalAddress::label() const {
    // Edits of the returned label take effect here only after setLabel is called with it.
    return QXLabel(std::make_shared<QXCLabel>(wrapper->label));
}

void QXLabeledPostalAddress::setLabel(const QXLabel& label) {
    const QXCLabel& from = *label.getQXCLabel();
    wrapper->label.type = from.type;
    wrapper->label.key = from.key;
    wrapper->label.label = from.label;
}

std::string QXLabeledPostalAddress::street() const {
    return qx_text(wrapper->street);
}

void QXLabeledPostalAddress::setStreet(const std::string& value) {
    wrapper->street = qx_text(value);
}

std::string QXLabeledPostalAddress::subLocality() const {
    return qx_text(wrapper->subLocality);
}

void QXLabeledPostalAddress::setSubLocality(const std::string& value) {
    wrapper->subLocality = qx_text(value);
}

std::string QXLabeledPostalAddress::city() const {
    return qx_text(wrapper->city);
}

void QXLabeledPostalAddress::setCity(const std::string& value) {
    wrapper->city = qx_text(value);
}

std::string QXLabeledPostalAddress::subAdministrativeArea() const {
    return qx_text(wrapper->subAdministrativeArea);
}

void QXLabeledPostalAddress::setSubAdministrativeArea(const std::string& value) {
    wrapper->subAdministrativeArea = qx_text(value);
}

std::string QXLabeledPostalAddress::state() const {
    return qx_text(wrapper->state);
}

void QXLabeledPostalAddress::setState(const std::string& value) {
    wrapper->state = qx_text(value);
}

std::string QXLabeledPostalAddress::postalCode() const {
    return qx_text(wrapper->postalCode);
}

void QXLabeledPostalAddress::setPostalCode(const std::string& value) {
    wrapper->postalCode = qx_text(value);
}

std::string QXLabeledPostalAddress::country() const {
    return qx_text(wrapper->country);
}

void QXLabeledPostalAddress::setCountry(const std::string& value) {
    wrapper->country = qx_text(value);
}

// The country code is kept apart from the country name; setting one does not change the other, and
// localizedAddress prints only the name.
std::string QXLabeledPostalAddress::ISOCountryCode() const {
    return qx_text(wrapper->ISOCountryCode);
}

void QXLabeledPostalAddress::setISOCountryCode(const std::string& value) {
    wrapper->ISOCountryCode = qx_text(value);
}

std::string QXLabeledPostalAddress::localizedAddress() const {
    const QXCLabeledPostalAddress& a = *wrapper;
    std::string cityLine;
    // A braced list in a range-for needs elements of one type, which is why the plain strings are
    // wrapped in string_view. The views point into the record, so nothing may change it while the
    // loops run.
    for (std::string_view part : {a.city.view(), a.state.view(), std::string_view(a.postalCode)}) {
        if (part.empty()) continue;
        // The space goes before a part and only if something precedes it: city "Springfield",
        // empty state and code "12345" give "Springfield 12345" with no double blank.
        if (!cityLine.empty()) cityLine += ' ';
        cityLine += part;
    }
    std::string text;
    // cityLine must be complete before this list is built, since its view would not follow later
    // changes. If its three parts are all empty, the line is skipped like any other empty one.
    for (std::string_view line : {std::string_view(a.street), a.subLocality.view(), std::string_view(cityLine),
                                  a.subAdministrativeArea.view(), a.country.view()}) {
        if (line.empty()) continue;
        if (!text.empty()) text += '\n';
        text += line;
    }
    return qx_text(text);
}
