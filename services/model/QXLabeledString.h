// A labeled text value (phone number, e-mail address, URL, related name) as the screens see it,
// over one shared core record. Copies of the object share the record. Its label lives inside the
// record: `label` hands out a new QXLabel over a copy and `setLabel` copies the given one in.
#pragma once

#include <memory>
#include <string>

#include "core/QXCLabeledString.h"
#include "services/model/QXLabel.h"

class QXLabeledString {
  public:
    // A new record: the label copied in, then the value.
    QXLabeledString(const QXLabel& label, const std::string& value);
    // Shares the record; a null pointer gets a new default record.
    explicit QXLabeledString(std::shared_ptr<QXCLabeledString> record);

    // The record itself; valid while this object (or a copy) lives.
    QXCLabeledString* getQXCLabeledString() const { return wrapper.get(); }

    QXLabel label() const;
    void setLabel(const QXLabel& label);
    std::string value() const;
    void setValue(const std::string& value);

  private:
    std::shared_ptr<QXCLabeledString> wrapper;
};
