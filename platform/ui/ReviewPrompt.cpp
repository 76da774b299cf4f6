/*
 * Builds the review dialog in code and opens the address read from the user defaults.
 * requestReview() returns at once with the dialog open; its two buttons later close it, and the
 * write button calls writeReview() first. gShown, shared by all requests, is what keeps a second
 * dialog from appearing.
 */
#include "platform/ui/ReviewPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UrlOpener.h"

namespace {
// Becomes null by itself when the dialog is destroyed, so nothing has to reset it.
QPointer<QDialog> gShown;
}

std::string ReviewPrompt::reviewPageUrl() {
    return UserDefaults::standard().stringForKey(kReviewPageUrlKey);
}

bool ReviewPrompt::writeReview() {
    const std::string url = reviewPageUrl();
    return !url.empty() && UrlOpener::openUrl(url);
}

QDialog* ReviewPrompt::requestReview(QWidget* parent) {
    if (reviewPageUrl().empty() || gShown) return nullptr;
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("reviewPrompt");
    // Closing by either button or by the window then deletes the dialog, which also clears gShown
    // and lets a later request show a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(kTitle);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(kTitle, dialog);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* message = new QLabel(kMessage, dialog);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message);
    auto* row = new QHBoxLayout();
    auto* later = new QPushButton(kNotNow, dialog);
    auto* write = new QPushButton(kWriteReview, dialog);
    write->setDefault(true);
    row->addWidget(later);
    row->addWidget(write);
    column->addLayout(row);
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(write, &QPushButton::clicked, dialog, [dialog] {
        writeReview();
        dialog->accept();
    });
    gShown = dialog;
    dialog->open();
    return dialog;
}
