#include "ui/transfer/QXWiFiImportVC.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/foundation/AppHome.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/WiFiUploadConnection.h"
#include "services/book/service/QXBookError.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/global/QXFileObject.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/global/QXStrings.h"
#include "ui/transfer/QXFileImportRun.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferText.h"

namespace {

std::function<std::string()>& addressProvider() {
    static std::function<std::string()> provider;
    return provider;
}

uint16_t& testPort() {
    static uint16_t port = 0;
    return port;
}

std::string wifiAddress() { return addressProvider() ? addressProvider()() : QXHTTPConnection::localIPAddress(); }

}  // namespace

void QXWiFiImportVC::setAddressProviderForTesting(std::function<std::string()> provider) {
    addressProvider() = std::move(provider);
}

void QXWiFiImportVC::setPortForTesting(uint16_t port) { testPort() = port; }

QXWiFiImportVC::QXWiFiImportVC(QWidget* parent) : QXBaseViewController(parent) { run_ = QXFileImportRun::make(this); }

QXWiFiImportVC::~QXWiFiImportVC() {
    uploadObservation_ = {};
    refusalObservation_ = {};
    stopWiFi();
    run_.reset();  // a running import stops while the screen still exists
}

uint16_t QXWiFiImportVC::listeningPort() const { return server_ && server_->isRunning() ? server_->port() : 0; }

void QXWiFiImportVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("WiFi"));
    initNav();
    createSubViews();
    uploadObservation_ = NotificationCenter::defaultCenter().observe(
        QXWiFiFileImportedNotification, nullptr, [this](const Notification& n) { aFileUploaded(n); });
    refusalObservation_ = NotificationCenter::defaultCenter().observe(
        QXWiFiFileRefusedNotification, nullptr, [this](const Notification& n) { uploadRefused(n); });
    startWiFi();
}

void QXWiFiImportVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXWiFiImportVC::themeDidChanged() {
    QXBaseViewController::themeDidChanged();
    applyLook();
}

void QXWiFiImportVC::createSubViews() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 60, 10, 0);
    column->setSpacing(0);
    detailLabel = new QLabel(this);
    detailLabel->setObjectName("detailLabel");
    detailLabel->setWordWrap(true);
    detailLabel->setAlignment(Qt::AlignCenter);
    detailLabel->setFixedHeight(60);
    urlLabel = new QLabel(this);
    urlLabel->setObjectName("urlLabel");
    urlLabel->setAlignment(Qt::AlignCenter);
    urlLabel->setFixedHeight(30);
    urlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connectButton = new QPushButton(QXLocalizedString("Disconnect"), this);
    connectButton->setObjectName("connectButton");
    connectButton->setFixedSize(200, 40);
    connect(connectButton, &QPushButton::clicked, this, [this] { connectAction(); });
    noteLabel = new QLabel(
        QXLocalizedString("Please make sure your phone and your computer are on the same WiFi network."), this);
    noteLabel->setObjectName("noteLabel");
    noteLabel->setWordWrap(true);
    noteLabel->setAlignment(Qt::AlignCenter);
    noteLabel->setFixedHeight(60);
    column->addWidget(detailLabel);
    column->addSpacing(20);
    column->addWidget(urlLabel);
    column->addSpacing(20);
    column->addWidget(connectButton, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(noteLabel);
    column->addStretch(1);
    applyLook();
}

void QXWiFiImportVC::applyLook() {
    if (detailLabel == nullptr) return;
    auto color = [](QXThemeColor key) { return QXGlobal::color(key).name(); };
    detailLabel->setStyleSheet(QString("font-size: 17px; color: %1;").arg(color(QXThemeColor::text_dark)));
    urlLabel->setStyleSheet(QString("font-size: 22px; color: %1;").arg(color(QXThemeColor::light_blue)));
    noteLabel->setStyleSheet(QString("font-size: 13px; color: %1;").arg(color(QXThemeColor::text_light)));
    // With the keyboard on it the button is ringed in the text colour, which
    // reads both on the page and on the button's own blue (a ring in the
    // Link blue would vanish into it); the ring's room is kept unfocused too,
    // so the title does not move. The fill is the theme's dark blue, under
    // which white reads at 4.5:1 in both themes (the night accent blue is too
    // light for a white title).
    connectButton->setStyleSheet(QString("QPushButton { color: white; background: %1; border-radius: 20px; "
                                         "font-size: 17px; border: 2px solid transparent; }"
                                         "QPushButton:focus { border-color: %2; }")
                                     .arg(color(QXThemeColor::dark_blue), color(QXThemeColor::text_dark)));
}

// The server and its check -----------------------------------------------------

void QXWiFiImportVC::wifiTimerCallback() {
    const std::string address = wifiAddress();
    const uint16_t port = testPort() != 0 ? testPort() : kWiFiImportPort;
    // The machine's address changed (a new lease, another network joined
    // between two checks): the server bound to the old one answers nobody,
    // so it goes and starts again on the new one below.
    if (!address.empty() && wifiActive_ && server_ && server_->listeningAddress() != address) {
        server_->stop();
        server_.reset();
        wifiActive_ = false;
    }
    if (!address.empty() && !wifiActive_) {
        server_ = std::make_unique<HTTPServer>();
        server_->setConnectionClass<QXHTTPConnection>();
        server_->setName(kWiFiImportServerName);
        server_->setHolder("the Wi-Fi import screen");
        server_->setPort(port);
        server_->setInterfaceAddress(address);
        // While a run reads a file, the page refuses uploads, and the browser
        // is told so (the screen says it too: uploadRefused()).
        const std::weak_ptr<QXFileImportRun> run = run_;
        server_->setBusy([run] {
            const auto reading = run.lock();
            return reading && reading->isRunning();
        });
        const int32_t started = server_->start();
        if (started != kHTTPServerOk) {
            // The port is another program's (or the address went): say so;
            // the next check tries again.
            // The server's reason as the one error value: never an empty text.
            const std::string why =
                QXBookError::fromText(QXBookError::Side::Server, started, server_->lastErrorText()).message;
            const std::string holder = server_->portHolder();
            util_log_native("Error starting HTTP Server: " + why);
            server_.reset();
            if (started == kHTTPServerErrPortHeld)
                detailLabel->setText(QXLocalizedFormat("Port %d is in use by %@. Stop it there, then tap Connect.",
                                                       {QString::number(port), QString::fromStdString(holder)}));
            else if (started == kHTTPServerErrAddressInUse)
                detailLabel->setText(QXLocalizedFormat("Port %d is in use by another program. Close it, then tap Connect.",
                                                       {QString::number(port)}));
            else
                detailLabel->setText(QXLocalizedFormat("The page could not be started: %@", {QString::fromStdString(why)}));
            urlLabel->hide();
            noteLabel->hide();
            connectButton->setText(QXLocalizedString("Connect"));
            connectButton->show();
            return;
        }
        detailLabel->setText(QXLocalizedString("Please enter the below address in the browser in your computer."));
        urlLabel->setText(QXLocalizedFormat("http://%@:%d", {QString::fromStdString(address), QString::number(port)}));
        urlLabel->show();
        noteLabel->show();
        connectButton->setText(QXLocalizedString("Disconnect"));
        connectButton->show();
        wifiActive_ = true;
        return;
    }
    if (!address.empty()) return;
    if (server_) server_->stop();
    server_.reset();
    detailLabel->setText(QXLocalizedString("No WiFi. Wait until you have WiFi ready."));
    urlLabel->hide();
    noteLabel->hide();
    connectButton->hide();
    wifiActive_ = false;
}

void QXWiFiImportVC::scheduleCheck() {
    const uint64_t generation = timerGeneration_;
    const MainQueueContext main(this);
    main.postAfterSeconds(kWiFiCheckSeconds, [this, generation] {
        if (generation != timerGeneration_ || !timerRunning_) return;
        wifiTimerCallback();
        scheduleCheck();
    });
}

void QXWiFiImportVC::startWiFi() {
    if (wifiActive_) return;
    stoppedByHand_ = false;
    wifiTimerCallback();
    ++timerGeneration_;  // the new timer replaces the one held
    timerRunning_ = true;
    scheduleCheck();
}

void QXWiFiImportVC::stopWiFi() {
    if (server_) server_->stop();
    server_.reset();
    ++timerGeneration_;
    timerRunning_ = false;
    wifiActive_ = false;
}

void QXWiFiImportVC::connectAction() {
    if (connectButton->text() == QXLocalizedString("Connect")) {
        startWiFi();
        return;
    }
    stopWiFi();
    stoppedByHand_ = true;
    connectButton->setText(QXLocalizedString("Connect"));
}

void QXWiFiImportVC::viewWillAppear(bool animated) {
    QXBaseViewController::viewWillAppear(animated);
    if (!timerRunning_ && !stoppedByHand_ && detailLabel != nullptr) startWiFi();
}

void QXWiFiImportVC::viewDidDisappear(bool animated) {
    QXBaseViewController::viewDidDisappear(animated);
    // Covered or left: no server answers for a screen that does not show.
    stopWiFi();
}

// Uploads ------------------------------------------------------------------------

void QXWiFiImportVC::aFileUploaded(const Notification& notification) {
    const std::string name = notification.stringValue("filename");
    const std::string path = AppHome::current().tmpPath() + "/" + name;
    if (name.empty() || !util_file_exists(path)) return;
    // A notice the server sent before the screen was covered or left: no
    // screen reads the file or speaks for it, and the copy goes.
    if (!isShown()) {
        util_remove_file(path);
        return;
    }
    if (run_->isRunning()) {
        // Stored before the run began (its notice was on its way meanwhile).
        util_remove_file(path);
        sayNotImported(name);
        return;
    }
    fileName = name;
    filePath = path;
    backgroundImport(path);
}

void QXWiFiImportVC::uploadRefused(const Notification& notification) {
    const std::string name = notification.stringValue("filename");
    if (name.empty() || !isShown()) return;
    sayNotImported(name);
}

bool QXWiFiImportVC::isShown() const {
    const AppearanceState state = appearanceState();
    return state == AppearanceState::Appearing || state == AppearanceState::Appeared;
}

void QXWiFiImportVC::sayNotImported(const std::string& name) {
    const QString message = QXLocalizedFormat("%@ was not imported: another file is being imported.",
                                              {QString::fromStdString(name)});
    // Said in the run's overlay, whose Cancel stays at hand meanwhile; a run
    // that has ended since leaves the screen free for a short message.
    if (run_->isRunning())
        run_->say(message);
    else
        toastMessageShort(message);
}

void QXWiFiImportVC::backgroundImport(const std::string& path) {
    const std::string extension = util_to_lower(QXFileObject::getFileExtension(path));
    AppAnalysticsHelper::logImport("WiFi", extension);
    const MainQueueContext main(this);
    const QXBookError started = run_->start(path, fileName, path, [this, main](const QXBookError& error) {
        if (!main.alive()) return;
        if (!error.failed()) {
            QXPushImportContainer(this, container, run_->fromContainer(), importMainParentVC);
            return;
        }
        showFailure(this, error);
        // Left on a later turn of the main queue, never inside a hook.
        main.post([this] { onClickBack(); });
    });
    // A task that does not start says so too (the uploaded file is gone).
    if (started.failed()) showFailure(this, started);
}

void QXWiFiImportVC::onClickBack() {
    stopWiFi();
    if (run_->isRunning()) run_->cancel();
    QXBaseViewController::onClickBack();
}
