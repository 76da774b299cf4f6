/*
 * Keeps a label, a user name and a service name in one core record that copies of the object
 * share. Texts pass through qx_text on the way in and again on the way out, so a record filled
 * elsewhere is treated the same way when read.
 */
#include "services/model/QXLabeledIMAddress.h"

#include <utility>

#include "services/model/QXText.h"

QXLabeledIMAddress::QXLabeledIMAddress(const QXLabel& label, const std::string& username,
                                       const std::string& service)
    : wrapper(std::make_shared<QXCLabeledIMAddress>()) {
    setLabel(label);
    setUsername(username);
    setService(service);
}

QXLabeledIMAddress::QXLabeledIMAddress(std::shared_ptr<QXCLabeledIMAddress> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCLabeledIMAddress>()) {}

QXLabel QXLabeledIMAddress::label() const {
    // The copy keeps later edits of the returned label, and any key its constructor fills in, out
    // of this record.
    return QXLabel(std::make_shared<QXCLabel>(wrapper->label));
}

void QXLabeledIMAddress::setLabel(const QXLabel& label) {
    const QXCLabel& from = *label.getQXCLabel();
    wrapper->label.type = from.type;
    wrapper->label.key = from.key;
    wrapper->label.label = from.label;
}

std::string QXLabeledIMAddress::username() const {
    return qx_text(wrapper->username);
}

void QXLabeledIMAddress::setUsername(const std::string& value) {
    wrapper->username = qx_text(value);
}

std::string QXLabeledIMAddress::service() const {
    return qx_text(wrapper->service);
}

void QXLabeledIMAddress::setService(const std::string& value) {
    // The service is stored apart from the label, so setting it does not change the label's key.
    wrapper->service = qx_text(value);
}
