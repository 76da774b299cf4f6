// A labeled instant-message address as the screens see it, over one
// shared core record. Copies of the object share the record. Its label lives
// inside the record: `label` hands out a new QXLabel over a copy and
// `setLabel` copies the given one in.
#pragma once

#include <memory>
#include <string>

#include "core/QXCLabeledIMAddress.h"
#include "services/model/QXLabel.h"

class QXLabeledIMAddress {
  public:
    // A new record: the label copied in, then user name and service.
    QXLabeledIMAddress(const QXLabel& label, const std::string& username,
                       const std::string& service);
    // Shares the record; a null pointer gets a new default record.
    explicit QXLabeledIMAddress(std::shared_ptr<QXCLabeledIMAddress> record);

    // The record itself; valid while this object (or a copy) lives.
    QXCLabeledIMAddress* getQXCLabeledIMAddress() const { return wrapper.get(); }

    QXLabel label() const;
    void setLabel(const QXLabel& label);
    std::string username() const;
    void setUsername(const std::string& value);
    std::string service() const;
    void setService(const std::string& value);

  private:
    std::shared_ptr<QXCLabeledIMAddress> wrapper;
};
