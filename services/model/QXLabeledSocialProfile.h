// A labeled social-network profile as the screens see it, over one
// shared core record. Copies of the object share the record. Its label lives
// inside the record: `label` hands out a new QXLabel over a copy and
// `setLabel` copies the given one in.
#pragma once

#include <memory>
#include <string>

#include "core/QXCLabeledSocialProfile.h"
#include "services/model/QXLabel.h"

class QXLabeledSocialProfile {
  public:
    // A new record: the label copied in, user name and service; the URL and
    // the user identifier stay empty.
    QXLabeledSocialProfile(const QXLabel& label, const std::string& username,
                           const std::string& service);
    // Shares the record; a null pointer gets a new default record.
    explicit QXLabeledSocialProfile(std::shared_ptr<QXCLabeledSocialProfile> record);

    // The record itself; valid while this object (or a copy) lives.
    QXCLabeledSocialProfile* getQXCLabeledSocialProfile() const { return wrapper.get(); }

    QXLabel label() const;
    void setLabel(const QXLabel& label);
    std::string urlString() const;
    void setUrlString(const std::string& value);
    std::string username() const;
    void setUsername(const std::string& value);
    std::string userIdentifier() const;
    void setUserIdentifier(const std::string& value);
    std::string service() const;
    void setService(const std::string& value);

  private:
    std::shared_ptr<QXCLabeledSocialProfile> wrapper;
};
