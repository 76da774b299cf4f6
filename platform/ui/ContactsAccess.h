// The contacts permission as the screens see it, over the device contact
// store of the process (DevContactStore::shared()): its state (not
// determined, denied, authorized), the first request, and the desktop's
// stand-in for the system settings page, where a person grants access or
// takes it back at any time.
//
// Every move of the state is announced by the store on the notification
// centre (DevContactStore::kAuthorizationDidChangeNotification, with the new
// state's number under DevContactStore::kStatusKey), whoever made it: the
// request, the settings page, or a test (DevContactStore's
// setAuthorizationStatusForTesting sets the scene).
//
// The settings page is a small dialog shown without a nested event loop; its
// check box writes the person's decision at once. Main thread only.
#pragma once

#include <QWidget>
#include <functional>

#include "platform/contacts/DevContactTypes.h"

class QDialog;

class ContactsAccess {
  public:
    static constexpr const char* kSettingsTitle = "Contacts access";
    static constexpr const char* kAllowText = "Allow access to contacts";

    static DevAuthorizationStatus status();
    // Denied, so the screens must not read or write the contacts.
    static bool isDenied();
    // The first request: in the not-determined state the store records its
    // answer; `completion` (may be empty) then runs with whether access is granted.
    static void requestAccess(const std::function<void(bool granted)>& completion);
    // Shows the settings page over the parent's window; gives the dialog
    // (deleted when closed).
    static QDialog* showSettings(QWidget* parent);
};
