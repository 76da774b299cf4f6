// One phone contact in the pickers of sources, groups and contacts: its
// identifier and whether it is chosen for export. One record stands for one
// phone contact and is shared (std::shared_ptr) by every source and group
// that holds it, so checking it anywhere checks it everywhere. Main thread.
#pragma once

#include <string>

class QXContact {
  public:
    explicit QXContact(std::string contactId) : contactId(std::move(contactId)) {}
    static QXContact initWithContactId(const std::string& id) { return QXContact(id); }

    std::string contactId;
    std::string name;  // not filled by the engine
    bool checked = false;
};
