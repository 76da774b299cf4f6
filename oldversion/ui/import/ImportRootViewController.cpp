/*
 * Offers the sources a contact import can start from: the shared folder, a Wi-Fi upload page, a
 * cloud service or a file handed over by another app. Each route ends by pushing another screen
 * that lists or reads the file; nothing is parsed here. lastOptionsIndex_ holds the kept option
 * and decides what the labels show, while the upload server calls back into showWiFiState and
 * aFileUploaded. Folder checks and copies run on the global queue and post their results to the
 * main queue, where the screens and alerts are made. The widgets and upload_ are made in
 * viewDidLoad, so several methods test for null first.
 */
#include "oldversion/ui/import/ImportRootViewController.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/ui/OldFilledButton.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/import/ImportTableStyle.h"
#include "oldversion/ui/import/SelectFileFromTempViewController.h"
#include "oldversion/ui/import/SelectFromFileSharingViewController.h"
#include "oldversion/ui/transfer/ImportWiFiUploadServer.h"
#include "oldversion/ui/transfer/SelectFromCloudViewController.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "transfer/cloud/CloudType.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

// The room above and below an option's title, inside its focus ring.
constexpr int kOptionPadding = 6;

// Gives an empty string when the key is missing or its value is not a string, so the caller has
// one case to handle: importFileFromOtherApp ignores an empty path.
std::string importRootUserInfo(const Notification& n, const char* key) {
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end()) return std::string();
    const std::string* text = std::get_if<std::string>(&it->second);
    return text ? *text : std::string();
}

}  // namespace

ImportRootViewController::ImportRootViewController() {
    setObjectName("ImportRootViewController");
    setTitle(OldText("Import"));
    tabBarItem().setTitle(OldText("Import"));
}

ImportRootViewController::~ImportRootViewController() = default;

void ImportRootViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // The page takes the longer title, and the tab's title is set after it so that the tab still
    // reads "Import".
    setTitle(OldText("Import Contacts"));
    tabBarItem().setTitle(OldText("Import"));
    navigationItem().setHidesBackButton(true);

    // The options' padding (the room between a focus ring and its title)
    // is taken from the margin above their row and the space below it, so
    // their titles and everything under them keep their places.
    auto* column = new QVBoxLayout(this);
    // The top margin gives up the padding that each option button adds itself: 30 - 6 = 24 here,
    // plus 6 inside the button, puts the titles at 30 again.
    column->setContentsMargins(20, 30 - kOptionPadding, 20, 20);
    column->setSpacing(16);
    auto* top = new QVBoxLayout();
    top->setSpacing(0);
    column->addLayout(top);
    // The two labels get a layout of their own because top has no spacing: the 16 between address
    // and notice then applies while both are shown, and a hidden address takes no room.
    auto* labels = new QVBoxLayout();
    labels->setSpacing(16);
    auto* options = new QHBoxLayout();
    const char* titles[] = {"USB", "WiFi", "More"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(OldText(titles[i]), this);
        b->setObjectName(QString("%1Button").arg(titles[i]));
        b->setCheckable(true);
        keyImportButton(b);
        // Options count from 1 while the loop counts from 0, so "USB" sends 1, "WiFi" 2 and "More"
        // 3. The same numbers are used by highlight and lastOptionsIndex_.
        connect(b, &QPushButton::clicked, this, [this, i] { selectTransferOption(i + 1); });
        optionButtons_.push_back(b);
        options->addWidget(b);
    }
    top->addLayout(options);
    // The same trade as the top margin: 16 - 6 = 10 here, plus the button's 6 below its title,
    // keeps 16 between title and notice.
    top->addSpacing(16 - kOptionPadding);
    top->addLayout(labels);
    // The page's address while Wi-Fi serves, in the accent colour.
    addressLabel_ = new QLabel(this);
    addressLabel_->setObjectName("addressLabel");
    addressLabel_->setTextFormat(Qt::PlainText);
    addressLabel_->setAlignment(Qt::AlignCenter);
    addressLabel_->hide();
    labels->addWidget(addressLabel_);
    noticeLabel_ = new QLabel(this);
    noticeLabel_->setObjectName("noticeLabel");
    noticeLabel_->setTextFormat(Qt::PlainText);
    noticeLabel_->setWordWrap(true);
    noticeLabel_->setAlignment(Qt::AlignCenter);
    labels->addWidget(noticeLabel_);
    column->addStretch(1);
    startButton_ = new OldFilledButton(OldText("Start"), this);
    startButton_->setObjectName("startButton");
    disconnectButton_ = new OldFilledButton(OldText("Disconnect"), this);
    disconnectButton_->setObjectName("disconnectButton");
    // Must come after the address label and both buttons are made, since styleColors uses all
    // three without a null test.
    styleColors();
    connect(startButton_, &QPushButton::clicked, this, [this] { selectLocalComputer(); });
    connect(disconnectButton_, &QPushButton::clicked, this, [this] { selectDisconnect(); });
    column->addWidget(startButton_, 0, Qt::AlignHCenter);
    column->addWidget(disconnectButton_, 0, Qt::AlignHCenter);

    // The upload page hands on only the files it stored itself while it runs
    // ("AFileUploaded" from the page, on a later turn of the main queue).
    upload_ = new ImportWiFiUploadServer(this);
    // The server reports a change without details; showWiFiState reads the current state from it
    // again, so a late or repeated call does no more than redraw.
    upload_->onChange = [this] { showWiFiState(); };
    upload_->fileUploaded = [this](const std::string&, const std::string& name) { aFileUploaded(name); };

    NotificationCenter& center = NotificationCenter::defaultCenter();
    const MainQueueContext main(this);
    observers_.push_back(center.observe(kImportDoneNotification, nullptr, [](const Notification&) {}));
    // The notification can come from anywhere in the app, so the handler checks that this screen
    // is still alive before it touches it.
    observers_.push_back(center.observe(kImportFileFromOtherAppNotification, nullptr, [this, main](const Notification& n) {
        if (main.alive()) importFileFromOtherApp(importRootUserInfo(n, "filePath"));
    }));
    // Comes last because choosing USB writes the notice, switches the two buttons and stops the
    // upload server, all of which must exist by now.
    selectTransferOption(1);
}

void ImportRootViewController::styleColors() {
    addressLabel_->setStyleSheet(
        QString("QLabel { color: %1; font-size: 17px; }").arg(QXGlobal::color(QXThemeColor::blue).name()));
    styleImportButton(startButton_, QXThemeColor::blue);
    styleImportButton(disconnectButton_, QXThemeColor::red);
}

// A theme change can arrive before viewDidLoad; startButton_ is still null then and there is
// nothing to colour. Afterwards the checked option is highlighted again, because its colours are
// written into the style sheet as fixed values.
void ImportRootViewController::themeDidChanged() {
    BaseViewController::themeDidChanged();
    if (!startButton_) return;
    styleColors();
    for (size_t i = 0; i < optionButtons_.size(); ++i)
        if (optionButtons_[i]->isChecked()) highlight(static_cast<int>(i) + 1);
}

// Checks the given option and unchecks the others. An option of 0 matches no button, as the first
// compares as 1, and so clears them all. Setting the checked state here also undoes the toggle a
// checkable button makes on its own click, so clicking the chosen option again leaves it chosen.
void ImportRootViewController::highlight(int option) {
    for (size_t i = 0; i < optionButtons_.size(); ++i) {
        const bool on = static_cast<int>(i) + 1 == option;
        optionButtons_[i]->setChecked(on);
        // The option with the keyboard is ringed in the page's text colour
        // (the style's own focus, a faint panel, could hardly be seen), with
        // room between the ring and the title as the export's options have.
        optionButtons_[i]->setStyleSheet(
            QString("QPushButton { border: 2px solid transparent; border-radius: 6px; font-size: 17px; color: %1; "
                    "padding: %3px 0; outline: none; }"
                    "QPushButton:focus { border-color: %2; }")
                .arg(QXGlobal::color(on ? QXThemeColor::blue : QXThemeColor::text_light).name(),
                     QXGlobal::color(QXThemeColor::text_dark).name())
                .arg(kOptionPadding));
    }
}

// USB and WiFi become the kept option; More does not, so that the sheet can go back to the one
// before it. In both cases lastOptionsIndex_ is set before the server is stopped or started,
// because showWiFiState reads it: with 1 already stored, stopping leaves the USB notice just
// written alone.
void ImportRootViewController::selectTransferOption(int option) {
    highlight(0);
    if (option == 1) {
        noticeLabel_->setText(OldFormat(kUsbNotice, {OldSharedFolderName()}));
        highlight(1);
        lastOptionsIndex_ = 1;
        startButton_->show();
        disconnectButton_->hide();
        stopWiFi();
    } else if (option == 2) {
        highlight(2);
        lastOptionsIndex_ = 2;
        startButton_->hide();
        disconnectButton_->show();
        startWiFi();
    } else if (option == 3) {
        // The option kept (and a running page) stays; the sheet chooses it again.
        highlight(3);
        showMoreSheet();
    }
}

// The upload page ---------------------------------------------------------------

void ImportRootViewController::startWiFi() {
    // A server that is already checking is left running. This lets the More sheet choose WiFi
    // again without a restart, which would interrupt the page being served.
    if (upload_ == nullptr) return;
    if (!upload_->checking()) upload_->start();
    showWiFiState();
}

void ImportRootViewController::stopWiFi() {
    if (upload_ != nullptr) upload_->stop();
    showWiFiState();
}

// False before viewDidLoad as well, when there is no server yet.
bool ImportRootViewController::wifiActive() const { return upload_ != nullptr && upload_->wifiActive(); }

void ImportRootViewController::showWiFiState() {
    if (noticeLabel_ == nullptr) return;
    // Outside the WiFi option, or with the server stopped, the address is hidden and the notice is
    // left as it is, since it then belongs to the option that wrote it.
    if (lastOptionsIndex_ != 2 || upload_ == nullptr || !upload_->checking()) {
        addressLabel_->hide();
        return;
    }
    const QString info = upload_->infoText();
    if (upload_->wifiActive()) {
        // The first line of the server's text is the address and the rest is the notice: "A\nB\nC"
        // shows "A" in the accent colour and "B\nC" below it.
        const qsizetype newline = info.indexOf('\n');
        addressLabel_->setText(info.left(newline));
        addressLabel_->show();
        noticeLabel_->setText(info.mid(newline + 1));
    } else {
        // Checking but not active: there is no address to set apart, so the whole text goes into
        // the notice.
        addressLabel_->hide();
        noticeLabel_->setText(info);
    }
}

QString ImportRootViewController::noticeText() const {
    if (noticeLabel_ == nullptr) return {};
    // Asks whether the label would show inside this page, not whether it is on screen, so the
    // answer is the same while the page itself is hidden. The two labels are joined with the
    // newline that showWiFiState split them at.
    if (addressLabel_->isVisibleTo(this)) return addressLabel_->text() + "\n" + noticeLabel_->text();
    return noticeLabel_->text();
}

// More ---------------------------------------------------------------------------

void ImportRootViewController::showMoreSheet() {
    auto* sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    const MainQueueContext main(this);
    // The option kept is chosen again first, whatever the sheet's answer.
    auto choose = [this, main](int32_t cloudType) {
        if (!main.alive()) return;
        // Moves the highlight from More back to the kept option. This happens for Cancel too,
        // which passes -1 and so opens no cloud screen.
        selectTransferOption(lastOptionsIndex_);
        if (cloudType >= 0) browseCloud(cloudType);
    };
    sheet->addAction(OldText("Dropbox"), AlertActionStyle::Default, [choose] { choose(kCloudTypeDropbox); });
    sheet->addAction(OldText("Google Drive"), AlertActionStyle::Default, [choose] { choose(kCloudTypeGoogleDrive); });
    sheet->addAction(OldText("Box"), AlertActionStyle::Default, [choose] { choose(kCloudTypeBox); });
    sheet->addAction(OldText("Cancel"), AlertActionStyle::Cancel, [choose] { choose(-1); });
    sheet->show(this);
}

void ImportRootViewController::browseCloud(int32_t cloudType) {
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    auto* picker = new SelectFromCloudViewController(cloudType);
    // The download callback reads the picker's title when the file arrives, and the picker may be
    // gone by then; the guarded pointer turns null in that case and the file is not opened.
    const QPointer<SelectFromCloudViewController> from(picker);
    picker->fileDownloaded = [this, main = MainQueueContext(this), from](const std::string& path, const std::string&) {
        if (!main.alive() || from.isNull()) return;
        readTemporaryFile(path, from->title());
    };
    nav->pushViewController(picker, true);
}

void ImportRootViewController::handleCloudUrl(const std::string&, int32_t cloudType) {
    // The service decides alone: the URL's text is not read, and a type other than these two does
    // nothing.
    if (cloudType == kCloudTypeDropbox || cloudType == kCloudTypeGoogleDrive) browseCloud(cloudType);
}

void ImportRootViewController::selectDisconnect() {
    // Does nothing unless the page is being served. The server is stopped first, then USB is
    // chosen, which writes its own notice over the Wi-Fi text and brings the Start button back.
    if (!wifiActive()) return;
    stopWiFi();
    selectTransferOption(1);
}

void ImportRootViewController::selectLocalComputer() {
    // Contacts access is checked before the folder is searched, so a person without it gets that
    // message and not the one about missing files.
    if (!ContactsUtilObject::canAccessContacts()) {
        showAlertWithMessage(OldText(kNoAccessMessage), QString());
        return;
    }
    if (lastOptionsIndex_ != 1) return;
    const MainQueueContext main(this);
    // The folder is searched off the main thread. The search ends in effect at the first type
    // found, as later types are skipped once found is true; with an xls file present, xlsx, csv
    // and vcf are not looked up.
    GlobalQueue::shared().dispatchAsync([this, main] {
        bool found = false;
        for (const char* ext : {"zip", "xls", "xlsx", "csv", "vcf"})
            if (!found) found = CommonUtilObject::fileExistInSharingFolder(ext);
        main.post([this, found] {
            if (!found) {
                showAlertWithMessage(OldText(kNoFileMessage), QString());
                return;
            }
            if (NavigationController* nav = navigationController())
                nav->pushViewController(new SelectFromFileSharingViewController(), true);
        });
    });
}

void ImportRootViewController::aFileUploaded(const std::string& fileName) {
    // The name is appended to the temporary folder's path, so one holding a slash, such as
    // "a/b.vcf", is dropped: it would point to somewhere other than a file directly in that
    // folder.
    if (fileName.empty() || fileName.find('/') != std::string::npos) return;
    readTemporaryFile(CommonUtilObject::temporaryFilePath() + fileName, OldText("WiFi"));
}

void ImportRootViewController::readTemporaryFile(const std::string& filePath, const QString& title) {
    auto* picker = new SelectFileFromTempViewController(filePath);
    picker->setTitle(title);
    NavigationController* nav = navigationController();
    if (!nav) {
        // The navigation controller takes the picker on a push; without one nobody else has it, so
        // it is deleted here.
        delete picker;
        return;
    }
    nav->pushViewController(picker, true);
    // Reading starts after the push, so the picker is already on the navigation stack when it
    // reports anything.
    picker->readImportFile();
}

void ImportRootViewController::importFileFromOtherApp(const std::string& filePath) {
    // Keeps what follows the last slash: "/in/a.vcf" gives "a.vcf". A path ending in a slash gives
    // an empty name, which is ignored along with "." and "..", since those name folders.
    const size_t slash = filePath.rfind('/');
    const std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return;
    const std::string destination = CommonUtilObject::documentFilePath() + name;
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([this, main, filePath, name, destination] {
        std::error_code ec;
        // The link itself is examined, not its target, so a link whose target is gone still counts
        // as existing and the replace question is asked.
        const bool exists = std::filesystem::exists(std::filesystem::symlink_status(destination, ec));
        // A file handed over from File Sharing itself is read where it is.
        const bool inPlace = exists && std::filesystem::equivalent(filePath, destination, ec);
        main.post([this, main, filePath, name, destination, exists, inPlace] {
            // With nothing to replace, or with the file already at its destination, there is no
            // question to ask.
            if (!exists || inPlace) {
                doImportFileFromOtherApp(filePath, name, destination);
                return;
            }
            auto* alert = new AlertController(QString(), OldFormat(kReplaceQuestion, {name}), AlertControllerStyle::Alert);
            // "No" has no handler: the older file stays and the import ends here.
            alert->addAction(OldText("No"), AlertActionStyle::Cancel);
            // The answer can come much later, so the screen is checked again before it is used.
            alert->addAction(OldText("Yes"), AlertActionStyle::Default, [this, main, filePath, name, destination] {
                if (main.alive()) doImportFileFromOtherApp(filePath, name, destination);
            });
            alert->show(this);
        });
    });
}

void ImportRootViewController::doImportFileFromOtherApp(const std::string& incomingPath, const std::string& fileName,
                                                        const std::string& toFilePath) {
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([this, main, incomingPath, fileName, toFilePath] {
        // The incoming file is the person's own: it is copied, never moved or
        // removed. The copy replaces an older file only once it is whole (a
        // temporary name, then a rename).
        std::error_code ec;
        // Worked out again because this is a separate job and the person may have taken a while to
        // answer. A comparison that fails, for example because the destination does not exist yet,
        // counts as false and leads to a copy.
        const bool inPlace = std::filesystem::equivalent(incomingPath, toFilePath, ec);
        // A file already in place skips the copy, which would otherwise read and replace the same
        // file.
        const bool copied =
            inPlace || foundation_copy_file_atomically(incomingPath, toFilePath) == kPlatformOk;
        // Only a fresh copy gets the current time; a file read in place keeps its own.
        if (!copied) {
            util_log_native("copy " + incomingPath + " into File Sharing failed");
        } else if (!inPlace) {
            ::utimes(toFilePath.c_str(), nullptr);  // modified now
        }
        // On success the file's name is stored in the global before the shared folder's screen is
        // made, so it is there from that screen's construction on. A failed copy leaves the global
        // alone and opens no screen.
        main.post([this, copied, fileName] {
            if (!copied) {
                showAlertWithMessage(OldFormat(kCopyFailed, {fileName}), OldText("Error"));
                return;
            }
            gPendingSharedFileName = fileName;
            if (NavigationController* nav = navigationController())
                nav->pushViewController(new SelectFromFileSharingViewController(), true);
        });
    });
}
