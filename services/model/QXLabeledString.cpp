/*
 * Pairs one text value with a label in a core record that copies of the object share, so a setter
 * called on one copy shows in the others.
 */
#include "services/model/QXLabeledString.h"

#include <utility>

#include "services/model/QXText.h"

QXLabeledString::QXLabeledString(const QXLabel& label, const std::string& value)
    : wrapper(std::make_shared<QXCLabeledString>()) {
    setLabel(label);
    setValue(value);
}

QXLabeledString::QXLabeledString(std::shared_ptr<QXCLabeledString> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCLabeledString>()) {}

QXLabel QXLabeledString::label() const {
    // The returned label stands on its own copy; pass it to setLabel to store edits.
    return QXLabel(std::make_shared<QXCLabel>(wrapper->label));
}

void QXLabeledString::setLabel(const QXLabel& label) {
    const QXCLabel& from = *label.getQXCLabel();
    wrapper->label.type = from.type;
    wrapper->label.key = from.key;
    wrapper->label.label = from.label;
}

std::string QXLabeledString::value() const {
    return qx_text(wrapper->value);
}

void QXLabeledString::setValue(const std::string& value) {
    wrapper->value = qx_text(value);
}
