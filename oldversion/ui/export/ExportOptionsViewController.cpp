#include "oldversion/ui/export/ExportOptionsViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FileHandOver.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/QXGlobal.h"

namespace {

void exportOptionsButtonLook(QPushButton* button, QXThemeColor color) {
    button->setStyleSheet(QString("QPushButton { background: %1; color: white; border-radius: 6px; "
                                  "padding: 8px 24px; font-size: 17px; }")
                              .arg(QXGlobal::color(color).name()));
}

void exportOptionHighlight(QPushButton* option, bool on) {
    option->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: 1px solid %1; border-radius: 6px; font-size: 17px; padding: 10px; }")
                              .arg(on ? QColor::fromRgbF(0.173f, 0.565f, 0.890f).name()
                                      : QColor::fromRgbF(0.565f, 0.565f, 0.565f).name()));
}

}  // namespace

ExportOptionsViewController::ExportOptionsViewController() { setObjectName("ExportOptionsViewController"); }

ExportOptionsViewController::~ExportOptionsViewController() = default;

std::string ExportOptionsViewController::mimeTypeOfFile(const std::string& path) {
    if (util_has_suffix_ignore_case(path, ".xls")) return "application/vnd.ms-excel";
    if (util_has_suffix_ignore_case(path, ".csv")) return "text/csv";
    if (util_has_suffix_ignore_case(path, ".vcf")) return "text/vcard";
    return "application/zip";
}

bool ExportOptionsViewController::saveIntoFolder(const std::string& source, const std::string& folder,
                                                 const std::string& name) {
    return foundation_copy_file_atomically(source, folder + name) == kPlatformOk;
}

void ExportOptionsViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle(OldText("Export Contacts"));
    navigationItem().setHidesBackButton(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(12);
    fileNameLabel_ = new QLabel(this);
    fileNameLabel_->setObjectName("fileNameLabel");
    fileNameLabel_->setTextFormat(Qt::PlainText);
    fileNameLabel_->setText(QString::fromStdString(util_file_name(exportFilePath_)));
    fileNameLabel_->setWordWrap(true);
    fileSizeLabel_ = new QLabel(this);
    fileSizeLabel_->setObjectName("fileSizeLabel");
    column->addWidget(fileNameLabel_);
    column->addWidget(fileSizeLabel_);
    optionsInfoLabel_ = new QLabel(this);
    optionsInfoLabel_->setObjectName("optionsInfoLabel");
    optionsInfoLabel_->setWordWrap(true);
    optionsInfoLabel_->setTextFormat(Qt::PlainText);
    column->addWidget(optionsInfoLabel_);

    auto* options = new QHBoxLayout();
    usbButton_ = new QPushButton(OldText("USB"), this);
    usbButton_->setObjectName("usbButton");
    connect(usbButton_, &QPushButton::clicked, this, [this] { selectTransferOption(1); });
    emailButton_ = new QPushButton(OldText("Email"), this);
    emailButton_->setObjectName("emailButton");
    connect(emailButton_, &QPushButton::clicked, this, [this] { selectTransferOption(3); });
    options->addWidget(usbButton_);
    options->addWidget(emailButton_);
    column->addLayout(options);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    cancelButton_ = new QPushButton(OldText("Cancel"), this);
    cancelButton_->setObjectName("cancelButton");
    exportOptionsButtonLook(cancelButton_, QXThemeColor::red);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { selectCancel(); });
    continueButton_ = new QPushButton(OldText("Continue"), this);
    continueButton_->setObjectName("continueButton");
    exportOptionsButtonLook(continueButton_, QXThemeColor::blue);
    connect(continueButton_, &QPushButton::clicked, this, [this] { selectContinue(); });
    buttons->addWidget(cancelButton_);
    buttons->addWidget(continueButton_);
    column->addLayout(buttons);

    // The size is read off the main thread.
    const MainQueueContext main(this);
    const std::string path = exportFilePath_;
    GlobalQueue::shared().dispatchAsync([main, path, this] {
        const uint64_t size = CommonUtilObject::sizeOfFilePath(path);
        main.post([this, size] {
            fileSize_ = size;
            fileSizeLabel_->setText(QString::fromStdString(CommonUtilObject::storage2String(size / 1024)));
        });
    });
    selectTransferOption(1);
}

void ExportOptionsViewController::selectTransferOption(int option) {
    exportOptionHighlight(usbButton_, option == 1);
    exportOptionHighlight(emailButton_, option == 3);
    if (option == 1) {
        optionsInfoLabel_->setText(OldText(
            "The export file will be saved in File Sharing folder, you can access it in iTunes's File "
            "Sharing pane."));
        lastOptionsIndex_ = 1;
        continueButton_->setVisible(true);
        cancelButton_->setVisible(true);
    } else if (option == 3) {
        if (fileSize_ < kLargestMailedFile) {
            sendEmail();
        } else {
            showAlertWithMessage(OldFormat("The file %@ is too large, unable to be sent through Email.",
                                           {util_file_name(exportFilePath_)}),
                                 QString());
        }
    }
}

void ExportOptionsViewController::sendEmail() {
    if (!MailComposer::canSendMail()) {
        showAlertWithMessage(OldFormat("Your %@ is not configured to send emails.", {CommonUtilObject::deviceName()}),
                             OldText("Error"));
        return;
    }
    MailMessage message;
    message.subject = OldFormat("contacts exported from my %@", {CommonUtilObject::deviceName()}).toStdString();
    message.body = OldText("Please find the attached file which was generated by Tabulon.").toStdString();
    message.attachments.push_back({exportFilePath_, mimeTypeOfFile(exportFilePath_)});
    auto* composer = new MailComposer(message);
    composer->setDelegate(this);
    presentViewController(composer, true);
    exportDone_ = true;
}

void ExportOptionsViewController::mailComposerDidFinish(MailComposer&, MailComposeResult result,
                                                        const std::string&, const std::string&) {
    const MainQueueContext main(this);
    dismissViewController(true, [this, main, result] {
        if (!main.alive()) return;
        if (result == MailComposeResult::Sent) {
            showAlertWithMessage(OldText("Your email has been sent."), OldText("Sending Email"));
        } else if (result == MailComposeResult::Failed) {
            showAlertWithMessage(OldText("Your email could not be sent."), OldText("Sending Email"));
        }
        selectTransferOption(lastOptionsIndex_);
    });
}

void ExportOptionsViewController::selectContinue() {
    if (lastOptionsIndex_ != 1) return;
    exportDone_ = true;
    const std::string name = util_file_name(exportFilePath_);
    const std::string target = CommonUtilObject::documentFilePath() + name;
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([main, target, name, this] {
        const bool exists = util_file_exists(target);
        main.post([this, main, exists, name] {
            if (!exists) {
                copyIntoSharedFolder(false);
                return;
            }
            auto* alert = new AlertController(
                QString(),
                OldFormat("A file named '%@' already exists in File Sharing folder. Do you want to replace it "
                          "with this export file?",
                          {name}),
                AlertControllerStyle::Alert);
            alert->addAction(OldText("Cancel"), AlertActionStyle::Cancel);
            alert->addAction(OldText("Replace"), AlertActionStyle::Default, [this, main] {
                if (main.alive()) copyIntoSharedFolder(true);
            });
            alert->show(this);
        });
    });
}

void ExportOptionsViewController::copyIntoSharedFolder(bool) {
    const MainQueueContext main(this);
    const std::string source = exportFilePath_;
    GlobalQueue::shared().dispatchAsync([main, source, this] {
        const std::string name = util_file_name(source);
        const bool saved = saveIntoFolder(source, CommonUtilObject::documentFilePath(), name);
        util_log_native("file " + name + (saved ? " has been saved" : " has not been saved") +
                        " in file sharing folder");
        const std::string size = CommonUtilObject::storage2String(CommonUtilObject::sizeOfFilePath(source) / 1024);
        main.post([this, saved, size] { showSaved(saved, size); });
    });
}

void ExportOptionsViewController::showSaved(bool saved, const std::string& sizeText) {
    const std::string name = util_file_name(exportFilePath_);
    if (!saved) {
        showAlertWithMessage(OldFormat("Unable to create file %@ in File Sharing.", {name}), QString());
        return;
    }
    showAlertWithMessage(
        OldFormat("The file '%@'(%@) has been saved in File Sharing folder successfully.", {name, sizeText}),
        QString());
}

void ExportOptionsViewController::selectCancel() {
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
    if (exportDone_) NotificationCenter::defaultCenter().post(kExportDoneNotification);
}

void ExportOptionsViewController::openInOtherApp() {
    // The desktop's Open-in: save a copy where the person picks, or open the
    // file with the application the desktop has for its type.
    const std::string path = exportFilePath_;
    auto* sheet = new AlertController(QString::fromStdString(util_file_name(path)), QString(),
                                      AlertControllerStyle::ActionSheet);
    const MainQueueContext main(this);
    sheet->addAction(OldText("Save As..."), AlertActionStyle::Default, [this, main, path] {
        if (!main.alive()) return;
        FileHandOver::saveAs(this, path, [this](const FileHandOver::SaveResult& result) {
            if (result.outcome == FileHandOver::Outcome::Saved)
                toastMessageShort(OldFormat("Saved to %@", {result.path}));
            else if (result.outcome == FileHandOver::Outcome::Failed)
                showAlertWithMessage(OldFormat("The file could not be saved to %@.", {result.path}), QString());
        });
    });
    sheet->addAction(OldText("Open With Default Application"), AlertActionStyle::Default, [this, main, path] {
        if (!main.alive()) return;
        if (!FileHandOver::openWithDefaultApplication(path))
            showAlertWithMessage(OldText("Not found other applications."), QString());
    });
    sheet->addAction(OldText("Cancel"), AlertActionStyle::Cancel);
    sheet->show(this);
}
