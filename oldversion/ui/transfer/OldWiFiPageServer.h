// One Wi-Fi page of the old version with its 12-second address check: the
// export tab's download page ("exportlocal", port 8080) and the Import tab's
// upload page ("importlocal", port 8081) both run on this.
//
// start() checks at once and then every 12 seconds on the main queue's
// clock, until stop(). A check with a Wi-Fi address and no server listening
// on it starts one (MyHTTPConnection) bound to that address only, made by the
// current old-version session so that closing the old version stops it; an
// address that changed moves the server to the new one; no address stops the
// server. A start that fails (the port taken by another program or by
// another page of ours, WiFiPortRegistry.h) is kept as the state with its
// message, and the next check tries again.
//
// States: Stopped (no check) -> NoWiFi / Serving / StartFailed while
// checking. At most one check is ever scheduled: a start while checking does
// nothing, and each stop ends the checks it started. onChange runs after every
// check and stop.
//
// The object belongs to a screen (or a component a screen owns) and is
// deleted with it; deleting it stops the server. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HTTPServer;
class OldVersionSession;

class OldWiFiPageServer : public QObject {
  public:
    static constexpr double kCheckSeconds = 12.0;

    enum class State { Stopped, NoWiFi, Serving, StartFailed };

    struct Config {
        std::string name;      // "exportlocal" or "importlocal"
        uint16_t port = 0;     // 8080 or 8081
        std::string holder;    // who runs it, for a second asker of the port
        std::string filePath;  // the offered file (download page only)
    };

    explicit OldWiFiPageServer(Config config, QObject* parent = nullptr);
    ~OldWiFiPageServer() override;

    void start();
    void stop();
    // One check (the timer's work), also callable by hand.
    void check();

    State state() const { return state_; }
    bool checking() const { return checking_; }
    // The address served (Serving) or tried (StartFailed); empty otherwise.
    const std::string& address() const { return address_; }
    // The port a browser uses: the listening one while serving, else the configured one.
    uint16_t port() const;
    // Why the last start failed, for the user (StartFailed only).
    const QString& failureText() const { return failureText_; }
    // "http://ADDRESS:PORT".
    QString addressText() const;
    HTTPServer* server() const { return server_.get(); }

    std::function<void()> onChange;

    // Tests: where the address comes from (empty: the Wi-Fi interface's), and
    // a port that replaces a configured one (0 for the configured port:
    // nothing replaced).
    static void setAddressProviderForTesting(std::function<std::string()> provider);
    static void setPortForTesting(uint16_t configuredPort, uint16_t testPort);
    static std::string currentAddress();

  private:
    void scheduleCheck();
    void stopServer();
    uint16_t configuredPort() const;
    void changed();

    Config config_;
    std::weak_ptr<OldVersionSession> session_;
    std::shared_ptr<HTTPServer> server_;
    State state_ = State::Stopped;
    std::string address_;
    QString failureText_;
    bool checking_ = false;
    // Each start of the checks has its own number; a stop moves it on, so a
    // turn of a stopped check does nothing.
    uint64_t generation_ = 0;
};
