// An alert with one text field and the buttons "Cancel" and "Enter", told
// what to do through three callbacks: onCheckText(text) says whether the
// text is acceptable, onEnterText(text) runs after an accepted Enter (or
// Return in the field), onDismissal() after Cancel. A refused text empties
// the field and the alert stays open. Built on the platform's alert; it
// belongs to the window while shown. Main thread only.
#pragma once

#include <QString>
#include <functional>

class AlertController;
class QWidget;

class InputTextAlertView {
  public:
    InputTextAlertView(const QString& title, const QString& initialValue, const QString& message);

    std::function<void(const QString&)> onEnterText;
    std::function<bool(const QString&)> onCheckText;
    std::function<void()> onDismissal;

    // Shows the alert over the window of `over`.
    void show(QWidget* over);

  private:
    QString title_;
    QString initialValue_;
    QString message_;
};
