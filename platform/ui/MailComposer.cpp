#include "platform/ui/MailComposer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/native/util.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/FieldFrameStyle.h"
#include "platform/ui/FileDialogAnswer.h"
#include "platform/ui/MainQueueContext.h"

namespace {

MailComposer::Desktop& testDesktop() {
    static MailComposer::Desktop d;
    return d;
}

bool desktopHasMailClient() {
    return !QStandardPaths::findExecutable(MailComposer::kMailProgram).isEmpty();
}

// Why xdg-email gave up, by its exit status (its manual's failure codes).
std::string mailProgramFailure(int status) {
    const std::string program = MailComposer::kMailProgram;
    switch (status) {
    case 3:
        return "No mail program is set up on this computer (" + program + " found none to open).";
    case 4:
        return "The mail program could not open the message (" + program + " failed).";
    case 2:
    case 5:
        return "The mail program could not read an attachment (" + program + " ended with status " +
               std::to_string(status) + ").";
    default:
        return "The mail program did not take the message (" + program + " ended with status " +
               std::to_string(status) + ").";
    }
}

void desktopChooseSavePath(QWidget* parent, const std::string& suggestedName,
                           std::function<void(const std::optional<std::string>&)> done) {
    auto* dialog = new QFileDialog(parent, "Save message");
    dialog->setObjectName("mailSaveDialog");
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter("E-mail messages (*.eml)");
    dialog->setDefaultSuffix("eml");
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(QString::fromStdString(suggestedName));
    showFileDialog(dialog, std::move(done));
}

std::vector<std::string> splitAddresses(const QString& text) {
    std::vector<std::string> out;
    for (const QString& part : text.split(QRegularExpression("[,;]"), Qt::SkipEmptyParts)) {
        const QString a = part.trimmed();
        if (!a.isEmpty()) out.push_back(a.toStdString());
    }
    return out;
}

QString joinAddresses(const std::vector<std::string>& list) {
    QStringList parts;
    for (const std::string& a : list) parts << QString::fromStdString(a);
    return parts.join(", ");
}

// A file name for the saved message, from its subject.
std::string suggestedFileName(const MailMessage& m) {
    std::string base = util_export_base_name(m.cleanSubject());
    for (char& c : base)
        if (c == ':' || c == '\\') c = '_';
    return base + ".eml";
}

}  // namespace

bool MailComposer::hasMailClient() {
    if (testDesktop().hasMailClient) return testDesktop().hasMailClient();
    return desktopHasMailClient();
}

bool MailComposer::canSendMail() {
    // Without a mail client the message can still be saved as an .eml file,
    // so on this desktop a message always has a way out.
    if (testDesktop().canSendMail) return testDesktop().canSendMail();
    return true;
}

namespace {

// A text percent-encoded for a mailto: URL: everything but letters, digits,
// "-._~" and "@" is encoded, so "?", "&", "=", "%" and "," inside a value stay
// part of it.
QByteArray mailtoEncoded(const std::string& text) {
    return QByteArray::fromStdString(text).toPercentEncoding("@");
}

// The body's line breaks as a mailto: URL carries them (CR LF).
std::string crlfLines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// The message as one mailto: URL: the first recipient as the address, the
// others, the copies, the subject and the body as fields; empty ones left out.
std::string mailtoUrl(const MailMessage& message) {
    QByteArray url = "mailto:";
    QByteArrayList fields;
    for (size_t i = 0; i < message.to.size(); ++i) {
        if (i == 0)
            url += mailtoEncoded(message.to[i]);
        else
            fields << "to=" + mailtoEncoded(message.to[i]);
    }
    for (const std::string& cc : message.cc) fields << "cc=" + mailtoEncoded(cc);
    const std::string subject = message.cleanSubject();
    if (!subject.empty()) fields << "subject=" + mailtoEncoded(subject);
    if (!message.body.empty()) fields << "body=" + mailtoEncoded(crlfLines(message.body));
    if (!fields.isEmpty()) url += "?" + fields.join('&');
    return url.toStdString();
}

}  // namespace

std::vector<std::string> MailComposer::mailClientArguments(const MailMessage& message) {
    // xdg-email refuses an empty subject or body given as an option, passes
    // option values through the shell's echo (which reads backslashes and
    // "-n"), and reads an argument beginning with "-" as an option. The
    // message therefore travels as one mailto: URL encoded here, which it
    // takes as it is; only the attachments, absolute paths, go as options.
    std::vector<std::string> args{"--utf8"};
    for (const MailAttachment& a : message.attachments) {
        args.push_back("--attach");
        args.push_back(QFileInfo(QString::fromStdString(a.path)).absoluteFilePath().toStdString());
    }
    args.push_back(mailtoUrl(message));
    return args;
}

void MailComposer::setDesktopForTesting(Desktop desktop) { testDesktop() = std::move(desktop); }

MailComposer::MailComposer(MailMessage message, QWidget* parent)
    : Screen(parent), message_(std::move(message)) {
    setObjectName("mailComposer");
    setTitle("New Message");
}

MailComposer* MailComposer::forMessage(const std::string& to, const std::string& subject, const std::string& body,
                                       MailComposerDelegate* delegate) {
    MailMessage message;
    message.to = {to};
    message.subject = subject;
    message.body = body;
    auto* composer = new MailComposer(std::move(message));
    composer->setDelegate(delegate);
    return composer;
}

MailComposer::~MailComposer() = default;

void MailComposer::setDelegate(MailComposerDelegate* delegate) { delegate_.set(delegate); }

QString MailComposer::notice() const { return notice_ ? notice_->text() : QString(); }

void MailComposer::viewDidLoad() {
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    auto* bar = new QHBoxLayout();
    cancel_ = new QPushButton(kCancel, this);
    cancel_->setFlat(true);
    // Escape and Alt+Left press Cancel, as they press Back on other screens.
    cancel_->setProperty(AppWindow::kBackButtonProperty, true);
    bar->addWidget(cancel_);
    auto* title = new QLabel("New Message", this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    bar->addWidget(title, 1, Qt::AlignCenter);
    save_ = new QPushButton(kSave, this);
    save_->setFlat(true);
    bar->addWidget(save_);
    if (hasMailClient()) {
        send_ = new QPushButton(kSend, this);
        send_->setDefault(true);
        bar->addWidget(send_);
        connect(send_, &QPushButton::clicked, this, [this] { send(); });
    }
    column->addLayout(bar);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (!sending_) finish(MailComposeResult::Cancelled, "");
    });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });

    notice_ = new QLabel(this);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setObjectName("mailNotice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setStyleSheet("color: #b00020;");
    notice_->hide();
    column->addWidget(notice_);

    auto* fields = new QFormLayout();
    to_ = new QLineEdit(joinAddresses(message_.to), this);
    to_->setObjectName("mailTo");
    cc_ = new QLineEdit(joinAddresses(message_.cc), this);
    cc_->setObjectName("mailCc");
    subject_ = new QLineEdit(QString::fromStdString(message_.cleanSubject()), this);
    subject_->setObjectName("mailSubject");
    fields->addRow("To:", to_);
    fields->addRow("Cc:", cc_);
    fields->addRow("Subject:", subject_);
    column->addLayout(fields);
    for (const MailAttachment& a : message_.attachments) {
        auto* file = new QLabel(this);
        file->setTextFormat(Qt::PlainText);
        file->setTextFormat(Qt::PlainText);
        file->setText("Attachment: " + QString::fromStdString(util_file_name(a.path)));
        column->addWidget(file);
    }
    body_ = new QPlainTextEdit(QString::fromStdString(message_.body), this);
    body_->setObjectName("mailBody");
    column->addWidget(body_, 1);
    // The field with the keyboard is ringed as on the other forms.
    for (QWidget* field : {static_cast<QWidget*>(to_), static_cast<QWidget*>(cc_),
                           static_cast<QWidget*>(subject_), static_cast<QWidget*>(body_)})
        FieldFrameStyle::frame(field);
}

void MailComposer::viewDidAppear(bool animated) {
    Screen::viewDidAppear(animated);
    if (appeared_ || finished_) return;
    appeared_ = true;
    // The prepared message names its recipient in most uses: the person
    // writes on in the body; with no recipient yet, To comes first.
    QWidget* first = to_->text().trimmed().isEmpty() ? static_cast<QWidget*>(to_) : body_;
    first->setFocus(Qt::OtherFocusReason);
}

MailMessage MailComposer::message() const {
    MailMessage m = message_;
    if (to_ == nullptr) return m;
    m.to = splitAddresses(to_->text());
    m.cc = splitAddresses(cc_->text());
    m.subject = subject_->text().toStdString();
    m.body = body_->toPlainText().toStdString();
    return m;
}

bool MailComposer::ready(MailMessage& m) {
    m = message();
    std::string problem;
    if (m.check(problem)) return true;
    for (const MailAttachment& a : m.attachments)
        if (!QFileInfo::exists(QString::fromStdString(a.path))) {
            finish(MailComposeResult::Failed, problem);
            return false;
        }
    // A recipient the person can correct: said here, nothing leaves.
    notice_->setText(QString::fromStdString(problem));
    notice_->show();
    return false;
}

void MailComposer::send() {
    MailMessage m;
    if (finished_ || sending_ || !ready(m)) return;
    const auto arguments = mailClientArguments(m);
    if (!testDesktop().startMailClient) {
        startDesktopMailClient(arguments);
        return;
    }
    if (testDesktop().startMailClient(arguments))
        finish(MailComposeResult::Sent, "");
    else
        finish(MailComposeResult::Failed, std::string("The mail program ") + kMailProgram +
                                              " could not be started.");
}

void MailComposer::startDesktopMailClient(const std::vector<std::string>& arguments) {
    const QString program = QStandardPaths::findExecutable(kMailProgram);
    if (program.isEmpty()) {
        finish(MailComposeResult::Failed,
               std::string("No mail program is set up on this computer (") + kMailProgram + " is missing).");
        return;
    }
    QStringList args;
    for (const std::string& a : arguments) args << QString::fromStdString(a);
    // Not waited for: a mail client started in the foreground runs as long as
    // its window is open. The process has no parent, so it outlives the
    // composer, and goes when it ends. No shell: the program and its
    // arguments as a list.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(args);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const QPointer<MailComposer> self(this);
    QObject::connect(process, &QProcess::errorOccurred, process, [self, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        if (self)
            self->finish(MailComposeResult::Failed,
                         std::string("The mail program ") + kMailProgram + " could not be started.");
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [self, process](int status, QProcess::ExitStatus how) {
                         if (self) self->mailClientEnded(how == QProcess::NormalExit ? status : -1);
                         process->deleteLater();
                     });
    setWatching(true);
    process->start();
    // Still running after a while: the mail client took the message and shows it.
    MainQueueContext(this).postAfterSeconds(kMailClientWatchSeconds, [this] {
        if (sending_) mailClientEnded(0);
    });
}

void MailComposer::mailClientEnded(int status) {
    if (!sending_) return;
    setWatching(false);
    if (status == 0)
        finish(MailComposeResult::Sent, "");
    else if (status < 0)
        finish(MailComposeResult::Failed, std::string("The mail program ") + kMailProgram + " stopped unexpectedly.");
    else
        finish(MailComposeResult::Failed, mailProgramFailure(status));
}

void MailComposer::setWatching(bool watching) {
    sending_ = watching;
    for (QPushButton* b : {send_, save_, cancel_})
        if (b != nullptr) b->setEnabled(!watching);
}

void MailComposer::save() {
    MailMessage m;
    if (finished_ || sending_ || !ready(m)) return;
    const MainQueueContext main(this);
    auto chosen = [this, main, m](const std::optional<std::string>& path) {
        if (!main.alive() || finished_ || !path) return;
        std::string problem;
        if (m.writeEml(*path, Clock::current().wallSeconds(), problem))
            finish(MailComposeResult::Saved, "", *path);
        else
            finish(MailComposeResult::Failed, problem);
    };
    const std::string name = suggestedFileName(m);
    if (testDesktop().chooseSavePath)
        testDesktop().chooseSavePath(this, name, chosen);
    else
        desktopChooseSavePath(this, name, chosen);
}

void MailComposer::finish(MailComposeResult result, const std::string& error,
                          const std::string& path) {
    if (finished_) return;
    finished_ = true;
    if (MailComposerDelegate* d = delegate_.get()) d->mailComposerDidFinish(*this, result, error, path);
}
