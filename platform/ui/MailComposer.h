// The mail composer: a screen, presented full screen by its caller, that
// shows a prepared message (recipients, subject, body, attachments) for the
// person to change and then send or save. It reports, once, to its delegate
// how it ended; dismissing it is the delegate's business.
//
//   "Send"   (only when the desktop has a mail client: xdg-email, the
//            desktop's hand-over of a message to its mail program) starts the
//            mail client with the message filled in and its files attached;
//            the mail client does the sending. Sent once xdg-email ends
//            well or still runs after kMailClientWatchSeconds (a mail client
//            kept in the foreground); Failed when it is missing, would not
//            start, or ends with a failure status before then (no mail
//            program set up: status 3). It is watched, never waited for.
//   "Save"   asks where to put the message (a file dialog, shown without a
//            nested event loop) and writes it there as an .eml file, which
//            any mail program opens as a draft. Saved, or Failed when it
//            could not be written; closing the dialog keeps the composer.
//   "Cancel" Cancelled. While xdg-email is watched the message may already
//            be in the mail program: Cancel and Save wait, disabled as Send
//            is, until the watch says how it ended.
// The composer opens with the keyboard in To when it is empty, else in the
// body, where the person goes on writing.
// A recipient that is not one plain address is said on the composer and
// nothing leaves it; an attachment that is gone fails the message (Failed).
//
// Programs are started with an argument list, never through a shell, and
// no recipient can pass for an option (MailMessage). canSendMail() is true
// when the message can leave the composer at all: a mail client, or the
// .eml file (always, on this desktop). Tests replace the desktop's parts
// (setDesktopForTesting) so no test starts a mail program or shows a dialog.
//
// Main thread only. The composer holds its delegate weakly when the delegate
// is a QObject (a screen); any other delegate must outlive it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/MailMessage.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WeakDelegate.h"

class MailComposer;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// How the composer ended (the numbers are those the screens compare).
enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposerDelegate {
  public:
    virtual ~MailComposerDelegate() = default;
    // `error` says why for Failed, else "". `savedPath` is the .eml file for Saved.
    virtual void mailComposerDidFinish(MailComposer& composer, MailComposeResult result,
                                       const std::string& error, const std::string& savedPath) = 0;
};

class MailComposer : public Screen {
  public:
    // The parts of the desktop the composer uses.
    struct Desktop {
        // Whether a message can leave the composer at all (canSendMail()).
        std::function<bool()> canSendMail;
        // Whether a mail client can take a message.
        std::function<bool()> hasMailClient;
        // Starts the mail client with these arguments (an argument list for
        // xdg-email); true when it started.
        std::function<bool(const std::vector<std::string>& arguments)> startMailClient;
        // Asks where to save; the answer (nothing: the person cancelled)
        // comes later, on the main thread.
        std::function<void(QWidget* parent, const std::string& suggestedName,
                           std::function<void(const std::optional<std::string>& path)>)>
            chooseSavePath;
    };
    static constexpr const char* kMailProgram = "xdg-email";
    static constexpr const char* kSend = "Send";
    static constexpr const char* kSave = "Save";
    static constexpr const char* kCancel = "Cancel";
    // How long the composer watches xdg-email for a failure (main queue's clock).
    static constexpr double kMailClientWatchSeconds = 5;

    static bool canSendMail();
    static bool hasMailClient();
    // The arguments for the mail program: "--utf8", each attachment, then the
    // recipients, copies, subject and body as one percent-encoded mailto: URL.
    static std::vector<std::string> mailClientArguments(const MailMessage& message);
    // Replaces the desktop's parts (an empty member keeps the desktop's own);
    // a default-made Desktop restores them all.
    static void setDesktopForTesting(Desktop desktop);

    explicit MailComposer(MailMessage message, QWidget* parent = nullptr);
    ~MailComposer() override;
    // A composer for a message to one recipient, with no attachment, that
    // reports to `delegate`; the caller presents it.
    static MailComposer* forMessage(const std::string& to, const std::string& subject, const std::string& body,
                                    MailComposerDelegate* delegate);

    void setDelegate(MailComposerDelegate* delegate);
    // The message as the fields now hold it.
    MailMessage message() const;
    // The problem said on the composer ("" when none).
    QString notice() const;

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    void send();
    // Starts xdg-email and reports how it ends (see kMailClientWatchSeconds).
    void startDesktopMailClient(const std::vector<std::string>& arguments);
    // xdg-email's exit status; negative when it crashed.
    void mailClientEnded(int status);
    void save();
    void finish(MailComposeResult result, const std::string& error, const std::string& path = "");
    // Send, Save and Cancel take a press only while no mail program is watched.
    void setWatching(bool watching);
    bool ready(MailMessage& message);

    MailMessage message_;
    bool finished_ = false;
    bool sending_ = false;  // xdg-email started and watched
    bool appeared_ = false;  // the first field has had the keyboard
    WeakDelegate<MailComposerDelegate> delegate_;
    QLineEdit* to_ = nullptr;
    QLineEdit* cc_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
