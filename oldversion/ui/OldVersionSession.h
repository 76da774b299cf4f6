// What one opening of the old version has started: its workers (each with
// an OldJobState) and its Wi-Fi servers (the download page on 8080, the
// upload page on 8081). The session ends when the old version's tab bar
// closes: every worker is asked to stop, every server stops and frees its
// port, and the session forgets them. Each opening begins a session of its
// own (ending the one before, if any), so the end of an old tab bar that is
// still being deleted never reaches what a new opening started. Screens
// register what they start with the current session.
// Main thread only (the job states themselves are shared with the workers).
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "transfer/wifi/HTTPServer.h"
#include "oldversion/ui/OldJobState.h"

class OldVersionSession {
  public:
    // The session of the latest opening (a first one is made on demand).
    static OldVersionSession& current();
    // Ends the current session and makes a new one current.
    static std::shared_ptr<OldVersionSession> begin();
    // The current session as a handle a screen may keep (weakly) to learn
    // later whether its own opening has ended.
    static std::shared_ptr<OldVersionSession> currentHandle();

    // A new job state, registered with the session; the caller hands it to its worker.
    std::shared_ptr<OldJobState> startJob();
    // A new Wi-Fi server owned by the session until it ends (the caller
    // configures and starts it); `queue` is where its connections report.
    std::shared_ptr<HTTPServer> makeServer(MainQueue& queue = MainQueue::main());

    // Jobs still running, and servers still running.
    size_t runningJobs() const;
    size_t runningServers() const;

    // Stops everything the session started (see above).
    void end();
    // True once end() has run: a screen of this opening starts nothing more.
    bool ended() const { return ended_; }

  private:
    bool ended_ = false;
    std::vector<std::weak_ptr<OldJobState>> jobs_;
    std::vector<std::shared_ptr<HTTPServer>> servers_;
};
