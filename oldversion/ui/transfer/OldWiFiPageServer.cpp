/*
 * Keeps one HTTP server matched to the machine's current address by running check() at start and
 * again on a timer. Each check compares the address with the one the server listens on, then
 * leaves, replaces or drops the server and records the outcome in state_, address_ and
 * failureText_. The generation number ties each scheduled turn to the start that made it. The test
 * address and ports are process-wide and shared by all pages.
 */
#include "oldversion/ui/transfer/OldWiFiPageServer.h"

#include <map>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/OldVersionSession.h"
#include "platform/native/util_native.h"
#include "platform/ui/MainQueueContext.h"
#include "services/book/service/QXBookError.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"

namespace {

std::function<std::string()>& addressProvider() {
    static std::function<std::string()> provider;
    return provider;
}

std::map<uint16_t, uint16_t>& testPorts() {
    static std::map<uint16_t, uint16_t> ports;
    return ports;
}

}  // namespace

void OldWiFiPageServer::setAddressProviderForTesting(std::function<std::string()> provider) {
    addressProvider() = std::move(provider);
}

void OldWiFiPageServer::setPortForTesting(uint16_t configuredPort, uint16_t testPort) {
    if (testPort == 0)
        testPorts().erase(configuredPort);
    else
        testPorts()[configuredPort] = testPort;
}

std::string OldWiFiPageServer::currentAddress() {
    return addressProvider() ? addressProvider()() : CommonUtilObject::localIPAddress();
}

OldWiFiPageServer::OldWiFiPageServer(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)), session_(OldVersionSession::currentHandle()) {}

// onChange is dropped first because stop() calls it, and the owner may itself be in the middle of
// destruction.
OldWiFiPageServer::~OldWiFiPageServer() {
    onChange = nullptr;
    stop();
}

uint16_t OldWiFiPageServer::configuredPort() const {
    auto it = testPorts().find(config_.port);
    return it == testPorts().end() ? config_.port : it->second;
}

uint16_t OldWiFiPageServer::port() const {
    return server_ && server_->isRunning() ? server_->port() : configuredPort();
}

QString OldWiFiPageServer::addressText() const {
    return OldFormat("http://%@:%d", {address_, static_cast<int64_t>(port())});
}

void OldWiFiPageServer::changed() {
    if (onChange) onChange();
}

void OldWiFiPageServer::stopServer() {
    if (server_) server_->stop();
    server_.reset();
}

void OldWiFiPageServer::check() {
    const std::shared_ptr<OldVersionSession> session = session_.lock();
    if (!session || session->ended()) {
        // The old version has closed: nothing of it serves any more.
        stop();
        return;
    }
    const std::string address = currentAddress();
    if (address.empty()) {
        stopServer();
        address_.clear();
        failureText_.clear();
        state_ = State::NoWiFi;
        changed();
        return;
    }
    // A server already on the right address is left alone, so its connections survive the timer;
    // this path returns without calling onChange.
    if (server_ && server_->isRunning() && server_->listeningAddress() == address) return;

    // No server yet, or one on an address the machine no longer shows.
    stopServer();
    // Stored before the start is tried, so a failed start still shows which address it was for.
    address_ = address;
    MyHTTPConnection::OldVersionTexts texts;
    texts.appName = [] { return CommonUtilObject::appName(); };
    texts.deviceName = [] { return CommonUtilObject::deviceName(); };
    texts.localIPAddress = [] { return OldWiFiPageServer::currentAddress(); };
    MyHTTPConnection::setOldVersionTexts(std::move(texts));
    server_ = session->makeServer();
    server_->setConnectionClass<MyHTTPConnection>();
    server_->setName(config_.name);
    server_->setHolder(config_.holder);
    server_->setPort(configuredPort());
    server_->setInterfaceAddress(address);
    server_->setFilePath(config_.filePath);
    const int32_t started = server_->start();
    if (started == kHTTPServerOk) {
        failureText_.clear();
        state_ = State::Serving;
        changed();
        return;
    }
    // The server's reason as the one error value: never an empty text.
    const std::string why = QXBookError::fromText(QXBookError::Side::Server, started, server_->lastErrorText()).message;
    // The holder and the error text are read from the server, so both must be taken before it is
    // released.
    const std::string holder = server_->portHolder();
    util_log_native("Error starting HTTP Server: " + why);
    server_.reset();
    const auto port = static_cast<int64_t>(configuredPort());
    if (started == kHTTPServerErrPortHeld) {
        failureText_ = OldFormat("Port %d is in use by %@. It is tried again every 12 seconds.", {port, holder});
    } else if (started == kHTTPServerErrAddressInUse) {
        failureText_ = OldFormat("Port %d is in use by another program. It is tried again every 12 seconds.", {port});
    } else {
        failureText_ = OldFormat("The page could not be started: %@", {why});
    }
    state_ = State::StartFailed;
    changed();
}

void OldWiFiPageServer::scheduleCheck() {
    // For example, start() makes the number 1, stop() 2 and a new start() 3: the turn left from 1
    // finds 3 and ends, though checking_ is true again. Without the number two timer chains would
    // run.
    const uint64_t generation = generation_;
    const MainQueueContext main(this);
    main.postAfterSeconds(kCheckSeconds, [this, generation] {
        if (generation != generation_ || !checking_) return;
        check();
        // Tested again because check() can stop the page when the session has ended, and onChange
        // may stop or restart it.
        if (generation == generation_ && checking_) scheduleCheck();
    });
}

void OldWiFiPageServer::start() {
    if (checking_) return;
    checking_ = true;
    ++generation_;
    // checking_ is set before this call because a check on an ended session runs stop(), which
    // clears it; the next line then schedules nothing.
    check();
    if (checking_) scheduleCheck();
}

void OldWiFiPageServer::stop() {
    stopServer();
    ++generation_;
    // Read before the fields are reset. The state counts too, since a check() made by hand can
    // leave a server running while checking_ is false. Stopping a page already stopped stays
    // silent.
    const bool was = checking_ || state_ != State::Stopped;
    checking_ = false;
    state_ = State::Stopped;
    address_.clear();
    failureText_.clear();
    if (was) changed();
}
