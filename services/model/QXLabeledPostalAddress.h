// A labeled postal address as the screens see it, over one
// shared core record. Copies of the object share the record. Its label lives
// inside the record: `label` hands out a new QXLabel over a copy and
// `setLabel` copies the given one in.
#pragma once

#include <memory>
#include <string>

#include "core/QXCLabeledPostalAddress.h"
#include "services/model/QXLabel.h"

class QXLabeledPostalAddress {
  public:
    // A new record: the label copied in, then the four parts; the other parts
    // stay empty.
    QXLabeledPostalAddress(const QXLabel& label, const std::string& street, const std::string& city,
                           const std::string& state, const std::string& postalCode);
    // Shares the record; a null pointer gets a new default record.
    explicit QXLabeledPostalAddress(std::shared_ptr<QXCLabeledPostalAddress> record);

    // The record itself; valid while this object (or a copy) lives.
    QXCLabeledPostalAddress* getQXCLabeledPostalAddress() const { return wrapper.get(); }

    QXLabel label() const;
    void setLabel(const QXLabel& label);
    std::string street() const;
    void setStreet(const std::string& value);
    std::string subLocality() const;
    void setSubLocality(const std::string& value);
    std::string city() const;
    void setCity(const std::string& value);
    std::string subAdministrativeArea() const;
    void setSubAdministrativeArea(const std::string& value);
    std::string state() const;
    void setState(const std::string& value);
    std::string postalCode() const;
    void setPostalCode(const std::string& value);
    std::string country() const;
    void setCountry(const std::string& value);
    std::string ISOCountryCode() const;
    void setISOCountryCode(const std::string& value);

    // The address as a mailing label: street, sub-locality, "city state postal
    // code", sub-administrative area and country, one per line, empty parts
    // and lines left out.
    std::string localizedAddress() const;

  private:
    std::shared_ptr<QXCLabeledPostalAddress> wrapper;
};
