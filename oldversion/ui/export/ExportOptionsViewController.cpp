/*
 * Shows a finished export file and hands it over by shared folder, Wi-Fi download page, email,
 * cloud drive or another application. Every choice passes through selectTransferOption: the shared
 * folder and Wi-Fi stay selected in lastOptionsIndex_, while email and the More sheet are passing
 * choices that return to it. Slow file work runs on the global queue and posts its result back to
 * the main queue. A cloud upload is a chain of callbacks from initUploadToCloudStorage through
 * folderReady to uploaded, cloudFailed or retryRequested, with cloudProcessing_ set while it runs.
 * exportDone_ records that a route was used, and selectCancel then posts the notification.
 */
#include "oldversion/ui/export/ExportOptionsViewController.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/transfer/OldCloudSettings.h"
#include "oldversion/ui/transfer/OldWiFiPageServer.h"
#include "platform/ui/CloudAuthWaiting.h"
#include "platform/ui/FileHandOver.h"
#include "transfer/cloud/CloudSignIn.h"
#include "transfer/cloud/CloudStorageHelperDelegate.h"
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
#include "platform/ui/NetworkReachability.h"
#include "oldversion/ui/OldFilledButton.h"
#include "ui/main/base/QXSaveSettings.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

// The option with the keyboard is ringed in the page's text colour (the
// style's own focus, a faint panel, could hardly be seen); the ring takes
// the place of padding, so nothing moves.
void exportOptionHighlight(QPushButton* option, bool on) {
    // Border and padding add up to 11 pixels in both states, 1 + 10 without focus and 2 + 9 with
    // it. %1 stands for both text and border, so one colour fills the two places.
    option->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: 1px solid %1; "
                                  "border-radius: 6px; font-size: 17px; padding: 10px; outline: none; }"
                                  "QPushButton:focus { border: 2px solid %2; padding: 9px; }")
                              // The theme's text colours, readable (4.5:1) on the page:
                              // the fixed greys read as a disabled button.
                              .arg(QXGlobal::color(on ? QXThemeColor::blue : QXThemeColor::text_light).name(),
                                   QXGlobal::color(QXThemeColor::text_dark).name()));
}

}  // namespace

// The cloud client's delegate: passes each message on while the screen lives
// and the client is the screen's current one (the Box client is shared).
class ExportOptionsViewController::CloudDelegate : public CloudStorageHelperDelegate {
  public:
    explicit CloudDelegate(ExportOptionsViewController* screen) : screen_(screen) {}
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper& client) override {
        if (auto* s = to(client)) s->authSucceeded(client);
    }
    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper& client, const CloudErrorPtr& error) override {
        // The flag marks a failure during sign-in, which cloudFailed needs to tell a page the
        // person closed from an upload that went wrong.
        if (auto* s = to(client)) s->cloudFailed(error, true);
    }
    void cloudStorageHelperFailedWithError(CloudStorageHelper& client, const CloudErrorPtr& error) override {
        if (auto* s = to(client)) s->cloudFailed(error, false);
    }
    void cloudStorageHelperCreateFolderFinished(CloudStorageHelper& client,
                                                const std::optional<std::string>& folderId) override {
        if (auto* s = to(client)) s->folderReady(folderId);
    }
    void cloudStorageHelperUploadProgress(CloudStorageHelper& client, float fraction) override {
        if (auto* s = to(client)) s->uploadProgress(fraction);
    }
    void cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(CloudStorageHelper& client, const std::string&,
                                                                     const std::string&) override {
        if (auto* s = to(client)) s->uploaded();
    }
    void cloudStorageHelperRetryWithError(CloudStorageHelper& client, const CloudErrorPtr& error) override {
        if (auto* s = to(client)) s->retryRequested(error);
    }

  private:
    // Compares the client by address with the one the screen holds now, so a late message from a
    // replaced client is dropped. The QPointer becomes null when the screen is destroyed, which
    // covers a client that lives longer.
    ExportOptionsViewController* to(CloudStorageHelper& client) const {
        if (screen_.isNull() || screen_->cloudHelper_.get() != &client) return nullptr;
        return screen_.data();
    }
    QPointer<ExportOptionsViewController> screen_;
};

// One delegate is made for the screen's whole life and given to every client it uses.
ExportOptionsViewController::ExportOptionsViewController()
    : cloudDelegate_(std::make_shared<CloudDelegate>(this)) {
    setObjectName("ExportOptionsViewController");
}

ExportOptionsViewController::~ExportOptionsViewController() {
    if (wifi_ != nullptr) {
        // The callback captures this screen, so it is taken away before stop(), which could
        // otherwise report a change to a screen being torn down.
        wifi_->onChange = nullptr;
        wifi_->stop();
    }
    if (cloudHelper_) {
        // A running upload is cancelled before its session is closed. A client whose work has
        // ended is still held and only needs the close.
        if (cloudProcessing_) cloudHelper_->uploadFileCancel();
        cloudHelper_->closeSession();
    }
}

// Goes by the file's suffix, ignoring case, so "CONTACTS.CSV" is text/csv. A name with none of the
// three suffixes is sent as a zip archive.
std::string ExportOptionsViewController::mimeTypeOfFile(const std::string& path) {
    if (util_has_suffix_ignore_case(path, ".xls")) return "application/vnd.ms-excel";
    if (util_has_suffix_ignore_case(path, ".csv")) return "text/csv";
    if (util_has_suffix_ignore_case(path, ".vcf")) return "text/vcard";
    return "application/zip";
}

// The two parts are simply joined, so the folder must end with its separator. selectContinue
// builds the path it checks in the same way, and the two have to agree.
bool ExportOptionsViewController::saveIntoFolder(const std::string& source, const std::string& folder,
                                                 const std::string& name) {
    return foundation_copy_file_atomically(source, folder + name) == kPlatformOk;
}

// Needs the address label and the three buttons to exist, so viewDidLoad calls it only after
// creating them.
void ExportOptionsViewController::styleColors() {
    // The page's address in the theme's blue, which reads as text on the
    // page in both themes.
    addressLabel_->setStyleSheet(
        QString("QLabel { font-size: 17px; color: %1; }").arg(QXGlobal::color(QXThemeColor::blue).name()));
    OldFilledButton::look(cancelButton_, QXThemeColor::red);
    OldFilledButton::look(continueButton_, QXThemeColor::blue);
    OldFilledButton::look(disconnectButton_, QXThemeColor::red);
}

void ExportOptionsViewController::themeDidChanged() {
    BaseViewController::themeDidChanged();
    // The theme can change before the view is loaded, when there are no widgets to colour yet.
    if (!cancelButton_) return;
    styleColors();
    // Uses the option highlighted now, not lastOptionsIndex_, so that Email or More keeps its
    // highlight if the theme changes while it is chosen.
    highlightOptions(highlightedOption_);
}

// exportFilePath_ has to be set before this runs: the name label, the download page and the size
// reading all take it here.
void ExportOptionsViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle(OldText("Export Contacts"));
    // Without a back button the person leaves through selectCancel, which stops the server,
    // cancels an upload and posts the notification. A plain back step would miss all three.
    navigationItem().setHidesBackButton(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(12);
    fileNameLabel_ = new QLabel(this);
    fileNameLabel_->setObjectName("fileNameLabel");
    // Plain text keeps a file name that contains markup, such as "<b>list</b>.csv", from being
    // rendered as rich text.
    fileNameLabel_->setTextFormat(Qt::PlainText);
    fileNameLabel_->setText(QString::fromStdString(util_file_name(exportFilePath_)));
    fileNameLabel_->setWordWrap(true);
    fileSizeLabel_ = new QLabel(this);
    fileSizeLabel_->setObjectName("fileSizeLabel");
    column->addWidget(fileNameLabel_);
    column->addWidget(fileSizeLabel_);
    addressLabel_ = new QLabel(this);
    addressLabel_->setObjectName("addressLabel");
    addressLabel_->setTextFormat(Qt::PlainText);
    addressLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressLabel_->hide();
    column->addWidget(addressLabel_);
    optionsInfoLabel_ = new QLabel(this);
    optionsInfoLabel_->setObjectName("optionsInfoLabel");
    optionsInfoLabel_->setWordWrap(true);
    optionsInfoLabel_->setTextFormat(Qt::PlainText);
    column->addWidget(optionsInfoLabel_);
    progressView_ = new QProgressBar(this);
    progressView_->setObjectName("progressView");
    // The upload's fraction is shown in thousandths; initUploadToCloudStorage switches to an empty
    // range for the busy look.
    progressView_->setRange(0, 1000);
    progressView_->setTextVisible(false);
    progressView_->hide();
    column->addWidget(progressView_);

    auto* options = new QHBoxLayout();
    // Each row gives the member to fill, the title and the option number that selectTransferOption
    // and highlightOptions understand. The object name is made from the title in lower case, so
    // "USB" gives "usbButton".
    const std::pair<QPushButton**, std::pair<const char*, int>> optionButtons[] = {
        {&usbButton_, {"USB", 1}}, {&wifiButton_, {"WiFi", 2}}, {&emailButton_, {"Email", 3}}, {&moreButton_, {"More", 4}}};
    for (const auto& [button, titled] : optionButtons) {
        // Copied into a plain variable because a C++17 lambda cannot capture a structured binding.
        const int option = titled.second;
        *button = new QPushButton(OldText(titled.first), this);
        (*button)->setObjectName(QString(titled.first).toLower() + "Button");
        connect(*button, &QPushButton::clicked, this, [this, option] { selectTransferOption(option); });
        options->addWidget(*button);
    }
    column->addLayout(options);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    cancelButton_ = new OldFilledButton(OldText("Cancel"), this);
    cancelButton_->setObjectName("cancelButton");
    connect(cancelButton_, &QPushButton::clicked, this, [this] { selectCancel(); });
    continueButton_ = new OldFilledButton(OldText("Continue"), this);
    continueButton_->setObjectName("continueButton");
    connect(continueButton_, &QPushButton::clicked, this, [this] { selectContinue(); });
    disconnectButton_ = new OldFilledButton(OldText("Disconnect"), this);
    disconnectButton_->setObjectName("disconnectButton");
    connect(disconnectButton_, &QPushButton::clicked, this, [this] { selectDisconnect(); });
    disconnectButton_->hide();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(continueButton_);
    buttons->addWidget(disconnectButton_);
    styleColors();
    column->addLayout(buttons);

    OldWiFiPageServer::Config page;
    page.name = kServerName;
    page.port = kServerPort;
    page.holder = "the old version's export page";
    page.filePath = exportFilePath_;
    wifi_ = new OldWiFiPageServer(page, this);
    // Set before the first start, so no change of state is missed.
    wifi_->onChange = [this] { showWiFiState(); };

    readFileSize([this](uint64_t size) {
        // The size is passed on in whole units of 1024 bytes: 5000 bytes become 4, and a file
        // under 1024 bytes becomes 0.
        fileSizeLabel_->setText(QString::fromStdString(CommonUtilObject::storage2String(size / 1024)));
    });
    // Comes last because it needs the option buttons, labels, lower buttons and wifi_ created
    // above. It sets the first highlight, the explanation and which buttons can be seen.
    selectTransferOption(1);
}

// Measures the file on a worker and hands the size over on the main queue. The path is copied in,
// so the worker reads no member of the screen; this is used only in the posted block, where
// fileSize_ is updated before the callback runs.
void ExportOptionsViewController::readFileSize(std::function<void(uint64_t)> then) {
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([main, path = exportFilePath_, then = std::move(then), this] {
        const uint64_t size = CommonUtilObject::sizeOfFilePath(path);
        main.post([this, size, then] {
            fileSize_ = size;
            then(size);
        });
    });
}

void ExportOptionsViewController::highlightOptions(int option) {
    // Remembered for themeDidChanged, which has to draw the same highlight again in the new
    // colours.
    highlightedOption_ = option;
    exportOptionHighlight(usbButton_, option == 1);
    exportOptionHighlight(wifiButton_, option == 2);
    exportOptionHighlight(emailButton_, option == 3);
    exportOptionHighlight(moreButton_, option == 4);
}

// Applies an option, also when it is the one already chosen: the sheet and the mail composer call
// it again to return to the lasting option. Options 3 and 4 change only the highlight before their
// own work starts, so a download page being served goes on behind them.
void ExportOptionsViewController::selectTransferOption(int option) {
    highlightOptions(option);
    if (option == 1) {
        optionsInfoLabel_->setText(OldFormat(kFileSharingInfo, {OldSharedFolderName()}));
        addressLabel_->hide();
        // Set before stopWiFi, so that showWiFiState ignores a change reported by the stop and
        // leaves the text just written alone.
        lastOptionsIndex_ = 1;
        continueButton_->setVisible(true);
        cancelButton_->setVisible(true);
        disconnectButton_->setVisible(false);
        stopWiFi();
    } else if (option == 2) {
        // Set before startWiFi, since showWiFiState shows nothing unless option 2 is the lasting
        // one.
        lastOptionsIndex_ = 2;
        continueButton_->setVisible(false);
        cancelButton_->setVisible(false);
        disconnectButton_->setVisible(true);
        startWiFi();
    } else if (option == 3) {
        // The size is read afresh at the tap: the one read when the screen
        // opened may not have arrived yet.
        readFileSize([this](uint64_t size) {
            // The limit itself is excluded: a file of exactly kLargestMailedFile bytes is refused.
            if (size < kLargestMailedFile) {
                sendEmail();
            } else {
                showAlertWithMessage(OldFormat("The file %@ is too large, unable to be sent through Email.",
                                               {util_file_name(exportFilePath_)}),
                                     QString());
            }
        });
    } else if (option == 4) {
        showMoreSheet();
    }
}

// The download page ---------------------------------------------------------------

void ExportOptionsViewController::startWiFi() {
    // Choosing Wi-Fi again, as happens on the way back from the sheet, does not start a second
    // check while one is running.
    if (wifi_ == nullptr || wifi_->checking()) return;
    // Starting the page already counts as using the export; the screen does not wait for a
    // download.
    exportDone_ = true;
    wifi_->start();
}

void ExportOptionsViewController::stopWiFi() {
    if (wifi_ != nullptr) wifi_->stop();
}

bool ExportOptionsViewController::wifiActive() const {
    return wifi_ != nullptr && wifi_->state() == OldWiFiPageServer::State::Serving;
}

// Runs on every change the server reports and rebuilds the text from its current state, so it
// needs no memory of the state before. The address is shown only while the page is being served.
void ExportOptionsViewController::showWiFiState() {
    if (lastOptionsIndex_ != 2 || wifi_ == nullptr) return;
    switch (wifi_->state()) {
        case OldWiFiPageServer::State::Serving:
            addressLabel_->setText(wifi_->addressText());
            addressLabel_->show();
            optionsInfoLabel_->setText(OldText("Please enter the above address in the browser in your computer."));
            break;
        case OldWiFiPageServer::State::StartFailed:
            addressLabel_->hide();
            optionsInfoLabel_->setText(wifi_->failureText());
            break;
        case OldWiFiPageServer::State::NoWiFi:
            addressLabel_->hide();
            optionsInfoLabel_->setText(OldText("No WiFi. Wait until you have WiFi ready."));
            break;
        // Only the address goes away; the explanation is left to whichever option is selected
        // next.
        case OldWiFiPageServer::State::Stopped:
            addressLabel_->hide();
            break;
    }
}

QString ExportOptionsViewController::optionsInfoText() const {
    if (optionsInfoLabel_ == nullptr) return {};
    // isVisibleTo asks whether the label would show if the screen did, so the answer is right even
    // while the screen itself is not on display.
    if (addressLabel_->isVisibleTo(this)) return addressLabel_->text() + "\n" + optionsInfoLabel_->text();
    return optionsInfoLabel_->text();
}

void ExportOptionsViewController::selectDisconnect() {
    // While the check still waits for Wi-Fi there is nothing to disconnect.
    if (!wifiActive()) return;
    // Stopped first, then back to the shared folder, which brings Cancel and Continue into view
    // again.
    stopWiFi();
    selectTransferOption(1);
}

// More -------------------------------------------------------------------------------

void ExportOptionsViewController::showMoreSheet() {
    auto* sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    const MainQueueContext main(this);
    // The highlight goes back to the persistent option first, whatever was chosen.
    auto choose = [this, main](int32_t cloudType) {
        if (!main.alive()) return;
        // Applies the whole option, not just its colour: with Wi-Fi as the lasting one, startWiFi
        // is called again.
        selectTransferOption(lastOptionsIndex_);
        if (cloudType >= 0)
            initUploadToCloudStorage(cloudType);
        else if (cloudType == -2)
            openInOtherApp();
    };
    sheet->addAction(OldText("Dropbox"), AlertActionStyle::Default, [choose] { choose(kCloudTypeDropbox); });
    sheet->addAction(OldText("Google Drive"), AlertActionStyle::Default, [choose] { choose(kCloudTypeGoogleDrive); });
    sheet->addAction(OldText("Box"), AlertActionStyle::Default, [choose] { choose(kCloudTypeBox); });
    sheet->addAction(OldText("Other APP"), AlertActionStyle::Default, [choose] { choose(-2); });
    sheet->addAction(OldText("Cancel"), AlertActionStyle::Cancel, [choose] { choose(-1); });
    sheet->show(this);
}

// Cloud upload ---------------------------------------------------------------------

void ExportOptionsViewController::initUploadToCloudStorage(int32_t cloudType) {
    if (NetworkReachability::isDisconnected()) {
        showNoConnectionAlert();
        return;
    }
    // One upload at a time: a second tap is absorbed. A sign-in still waiting
    // in the browser (its page closed or lost) gives way: it is dropped and
    // the tap begins again.
    if (cloudProcessing_) {
        if (!cloudHelper_ || !CloudSignIn::pending(cloudHelper_->cloudType())) return;
        CloudSignIn::cancel(cloudHelper_->cloudType());
        if (gCloudAuthViewController == this) gCloudAuthViewController = nullptr;
        endCloudWork();
    }
    std::shared_ptr<CloudStorageHelper> client = OldCloudSettings::makeClient(cloudType, this);
    // Leaves before cloudProcessing_ is set; otherwise a missing client would block every later
    // tap.
    if (!client) return;
    cloudProcessing_ = true;
    uploadStarted_ = false;
    // One repeat for each tap, used up by retryRequested.
    retriesLeft_ = 1;
    // The shared Box client can come back as the same object, and then its session must not be
    // closed under the new upload. A different client is closed before it is replaced.
    if (cloudHelper_ && cloudHelper_ != client) cloudHelper_->closeSession();
    cloudHelper_ = std::move(client);
    // Set before any request is made, so that the first answer already finds its way to this
    // screen.
    cloudHelper_->setDelegate(cloudDelegate_);
    progressView_->setRange(0, 0);  // busy until the upload reports
    progressView_->show();
    cloudHelper_->initSession();
    // Dropbox shows its files under the application's folder, also after a
    // sign-in, so the success text names the folder the file really went to.
    if (cloudType == kCloudTypeDropbox) cloudHelper_->setAppRootPath(OldCloudSettings::kDropboxAppRoot);
    // Whether the drive is signed in is asked of the keyring on a worker,
    // with the busy bar shown; cloudProcessing_ holds a second tap meanwhile.
    const MainQueueContext main(this);
    // Holds the client while the question is open and identifies it in the answer.
    const std::shared_ptr<CloudStorageHelper> asked = cloudHelper_;
    asked->checkLinked([this, main, asked, cloudType](bool linked) {
        // The answer may arrive after the screen has gone, after Cancel has cleared
        // cloudProcessing_, or after another client has taken over. In each case nothing may be
        // started.
        if (!main.alive() || !cloudProcessing_ || asked != cloudHelper_) return;
        if (!linked) {
            // For these two drives the screen registers itself in the global while the sign-in is
            // open. It is cleared on success, failure or restart.
            if (cloudType == kCloudTypeDropbox || cloudType == kCloudTypeGoogleDrive) gCloudAuthViewController = this;
            cloudHelper_->startAuthentication();
            return;
        }
        gCloudAuthViewController = nullptr;
        OldCloudSettings::setLogined(cloudType);
        uploadtoCloudStorage();
    });
}

// The address is not read here. The normal start runs again: a sign-in still marked as pending is
// dropped first, and checkLinked then decides between uploading and signing in.
void ExportOptionsViewController::handleCloudUrl(const std::string&, int32_t cloudType) {
    initUploadToCloudStorage(cloudType);
}

void ExportOptionsViewController::authSucceeded(CloudStorageHelper& client) {
    if (gCloudAuthViewController == this) gCloudAuthViewController = nullptr;
    // Recorded here as well as in the checkLinked answer, since a fresh sign-in goes straight on
    // to the upload without asking again.
    OldCloudSettings::setLogined(client.cloudType());
    uploadtoCloudStorage();
}

// First step of the upload, reached from a linked account, a finished sign-in and a retry. It only
// asks for the folder; the file is sent from folderReady when the answer comes.
void ExportOptionsViewController::uploadtoCloudStorage() {
    if (!cloudHelper_) return;
    const std::string folder = OldCloudSettings::defaultFolder(cloudHelper_->cloudType());
    // Kept for the success message, which names the folder as the service shows it and not the one
    // passed to createFolder.
    clouldFolderName_ = cloudHelper_->realFolderPath(folder);
    cloudHelper_->createFolder(folder);
}

void ExportOptionsViewController::folderReady(const std::optional<std::string>& folderId) {
    // After Cancel a late folder answer must not start an upload, and cloudProcessing_ is false by
    // then.
    if (!cloudHelper_ || !cloudProcessing_) return;
    cloudHelper_->uploadFile(exportFilePath_, util_file_name(exportFilePath_), folderId.value_or(std::string()));
}

void ExportOptionsViewController::uploadProgress(float fraction) {
    if (!cloudProcessing_) return;
    // The first report turns the busy bar into a measured one. A retry clears uploadStarted_, so
    // its first report sets the bar back to 0.
    if (!uploadStarted_) {
        uploadStarted_ = true;
        progressView_->setRange(0, 1000);
        progressView_->setValue(0);
        progressView_->show();
    }
    // A fraction of 0.25 puts the bar at 250 of 1000.
    progressView_->setValue(static_cast<int>(fraction * 1000.0f));
}

void ExportOptionsViewController::uploaded() {
    // The name is taken before the session is closed, for use in the message afterwards.
    const std::string service = cloudHelper_ ? cloudHelper_->cloudName() : std::string();
    endCloudWork();
    if (cloudHelper_) cloudHelper_->closeSession();
    exportDone_ = true;
    // The list follows the numbers in the text: 1 is the file, 2 the folder, 3 the service. A
    // translation may change their order in the sentence but not their numbers.
    showAlertWithMessage(OldFormat("The file '%1$@' has been uploaded into %2$@ on %3$@ successfully.",
                                   {util_file_name(exportFilePath_), clouldFolderName_, service}),
                         OldText(service));
}

void ExportOptionsViewController::cloudFailed(const CloudErrorPtr& error, bool signIn) {
    const std::string service = cloudHelper_ ? cloudHelper_->cloudName() : std::string();
    if (gCloudAuthViewController == this) gCloudAuthViewController = nullptr;
    // Done before the silent return below, so a sign-in that was closed also hides the bar and
    // frees the next tap.
    endCloudWork();
    // A sign-in the person closed comes without an error and only ends; any
    // other failure is said, in the generic words when it has none.
    if (signIn && !error) return;
    showAlertWithMessage(QString::fromStdString(QXCloudFailure(error).message), OldText(service));
}

void ExportOptionsViewController::retryRequested(const CloudErrorPtr& error) {
    // A request that comes after Cancel is ignored, or it would begin the upload again.
    if (!cloudProcessing_) return;
    if (retriesLeft_ > 0) {
        // retriesLeft_ starts at 1, so the first request brings it to 0 and repeats from the
        // folder step, and a second one ends in the alert. cloudProcessing_ stays set throughout,
        // so a tap in between is still absorbed.
        --retriesLeft_;
        uploadStarted_ = false;
        uploadtoCloudStorage();
        return;
    }
    // Asked again within the same tap: give up and say so.
    const std::string service = cloudHelper_ ? cloudHelper_->cloudName() : std::string();
    endCloudWork();
    const std::string why = error ? error->localizedDescription() : std::string();
    showAlertWithMessage(why.empty() ? OldFormat("The file could not be uploaded to %@.", {service})
                                     : QString::fromStdString(why),
                         OldText(service));
}

// Resets the screen's side only: the client and its session stay as they are, and callers close or
// cancel them where needed. It may also run when no upload is under way.
void ExportOptionsViewController::endCloudWork() {
    progressView_->hide();
    cloudProcessing_ = false;
    uploadStarted_ = false;
}

void ExportOptionsViewController::showNoConnectionAlert() {
    showAlertWithMessage(OldText("You have no internet connection."), OldText("Error"));
}

// Checks the connection and the mail setup before building anything, so each obstacle gets its own
// message and no composer opens in vain.
void ExportOptionsViewController::sendEmail() {
    if (NetworkReachability::isDisconnected()) {
        showNoConnectionAlert();
        return;
    }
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
    // Set when the composer opens, whatever becomes of the message later.
    exportDone_ = true;
}

void ExportOptionsViewController::mailComposerDidFinish(MailComposer&, MailComposeResult result,
                                                        const std::string&, const std::string&) {
    const MainQueueContext main(this);
    // The alert waits for the composer to be dismissed, so that it appears over this screen. The
    // result is copied, since the block runs later.
    dismissViewController(true, [this, main, result] {
        if (!main.alive()) return;
        if (result == MailComposeResult::Sent) {
            showAlertWithMessage(OldText("Your email has been sent."), OldText("Sending Email"));
        } else if (result == MailComposeResult::Failed) {
            showAlertWithMessage(OldText("Your email could not be sent."), OldText("Sending Email"));
        }
        // Moves the highlight from Email back to the lasting option. A result other than Sent or
        // Failed gets no message, only this.
        selectTransferOption(lastOptionsIndex_);
    });
}

void ExportOptionsViewController::selectContinue() {
    // Continue belongs to the shared folder alone; under Wi-Fi the button is hidden.
    if (lastOptionsIndex_ != 1) return;
    exportDone_ = true;
    const std::string name = util_file_name(exportFilePath_);
    const std::string target = CommonUtilObject::documentFilePath() + name;
    const MainQueueContext main(this);
    // Looking for the file touches the disk, so it is done on a worker, and the question or the
    // copy follows on the main queue.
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
            // Without a handler: the alert closes and the file already in the folder stays as it
            // is.
            alert->addAction(OldText("Cancel"), AlertActionStyle::Cancel);
            alert->addAction(OldText("Replace"), AlertActionStyle::Default, [this, main] {
                if (main.alive()) copyIntoSharedFolder(true);
            });
            alert->show(this);
        });
    });
}

// Copies on a worker and reports through showSaved on the main queue. The source path is copied
// first, so the worker does not read the screen's members.
void ExportOptionsViewController::copyIntoSharedFolder(bool) {
    const MainQueueContext main(this);
    const std::string source = exportFilePath_;
    GlobalQueue::shared().dispatchAsync([main, source, this] {
        const std::string name = util_file_name(source);
        const bool saved = saveIntoFolder(source, CommonUtilObject::documentFilePath(), name);
        util_log_native("file " + name + (saved ? " has been saved" : " has not been saved") +
                        " in file sharing folder");
        // Measured again here, because fileSize_ belongs to the main queue and its first value may
        // not have arrived yet.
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
    stopWiFi();
    // Must come before endCloudWork, which clears the cloudProcessing_ flag tested here.
    if (cloudHelper_ && cloudProcessing_) cloudHelper_->uploadFileCancel();
    endCloudWork();
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
    // Posted after the screen has been taken off the stack, and only if some route was used. The
    // screen must still exist at this point, as exportDone_ is read after the pop.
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
        // Saved gets a short toast and Failed an alert naming the path. Any other outcome passes
        // without a message.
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
