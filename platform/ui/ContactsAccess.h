// The contacts permission as the screens see it, over the device contact
// store of the process (DevContactStore::shared()): its state (not
// determined, denied, authorized), the first request, and the desktop's
// stand-in for the system settings page, where a person grants access or
// takes it back at any time.
//
// The first request asks the person in an alert of our own ("Allow" /
// "Don't Allow"). Every decision, the request's or the settings page's, is
// kept in the user defaults under kDecisionKey as well as in the store, so
// that it stands when the store's file is made again.
//
// Every move of the state is announced by the store on the notification
// centre (DevContactStore::kAuthorizationDidChangeNotification, with the new
// state's number under DevContactStore::kStatusKey), whoever made it: the
// request, the settings page, or a test (DevContactStore's
// setAuthorizationStatusForTesting sets the scene).
//
// The settings page is a small dialog shown without a nested event loop; its
// check box takes the person's decision at once.
//
// A decision holds at once (status() gives it, and the user default holds
// it in memory); the defaults' file and the store take it off the main
// thread, through the keeper the application installs (the book service's
// writes), one decision after another. A decision they could not keep is
// said in an alert over the screen that took it. Main thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "platform/contacts/DevContactTypes.h"

class QDialog;

class ContactsAccess {
  public:
    static constexpr const char* kSettingsTitle = "Contacts access";
    static constexpr const char* kAllowText = "Allow access to contacts";
    static constexpr const char* kRequestTitle = "\u201CTabulon\u201D Would Like to Access Your Contacts";
    static constexpr const char* kRequestMessage =
        "Tabulon opens, edits and copies the contacts of this computer's address book only while "
        "access is allowed. You can change this later in Settings.";
    static constexpr const char* kAllow = "Allow";
    static constexpr const char* kDontAllow = "Don't Allow";
    // The request alert's object name.
    static constexpr const char* kRequestObjectName = "contactsAccessRequest";
    // User default holding the person's decision: "Allowed" or "Denied".
    static constexpr const char* kDecisionKey = "ContactsAccessDecision";

    static DevAuthorizationStatus status();
    // Denied, so the screens must not read or write the contacts.
    static bool isDenied();
    // The first request: in the not-determined state the request alert shows
    // over `parent`'s window and `completion` (may be empty) runs once the
    // person answered and the store took the answer, with the answer; once decided it runs
    // at once with whether access is granted. When `parent` goes before the
    // answer, the alert goes with it and `completion` never runs.
    static void requestAccess(QWidget* parent, const std::function<void(bool granted)>& completion);
    // Makes this the question of every request for the process's device store
    // (DevContactStore::setAccessPrompt), so that a request made below the
    // screens (the old version's engine asks as it starts, on any thread)
    // asks the person as the screens do instead of being granted silently: a
    // decision kept in the user defaults stands at once; otherwise the request
    // alert shows over the active window (one at a time) and the request
    // stays ungranted until the answer. The application installs it at launch.
    static void installPrompt();
    // Not determined yet: asks as requestAccess() does, runs `then` after the
    // answer, whatever it is, and gives true. Decided: gives false at once.
    static bool askFirst(QWidget* parent, const std::function<void()>& then);
    // Shows the settings page over the parent's window; gives the dialog
    // (deleted when closed).
    static QDialog* showSettings(QWidget* parent);

    // Writes the user defaults' file and the store's state (setAuthorizationStatus)
    // off the main thread, in the order decisions come, and runs `done` on the
    // main queue with the text of a failure (empty: kept). Without one
    // installed, a queue of this class's own writes them and a failure is
    // said by its code.
    using Keeper = std::function<void(DevAuthorizationStatus decision, std::function<void(std::string failure)> done)>;
    static void setKeeper(Keeper keeper);
    // No decision waits for its keeper (tests).
    static bool settled();

  private:
    // Takes the person's decision: the user default now, the store and the
    // defaults' file through the keeper; a failure shows over `over`, and
    // `then` (may be empty) runs once the keeper is done.
    static void record(DevAuthorizationStatus decision, QWidget* over, std::function<void()> then);
    // Hands the decision to the keeper; it holds until the keeper is done.
    static void keep(DevAuthorizationStatus decision, QWidget* over, std::function<void()> then);
};
