/*
 * Keeps one current session in a function-local static and records in it the jobs and servers that
 * screens start. Jobs are held weakly and servers strongly, so a job's state lives only as long as
 * its users, while a server lasts at least until it is pruned or the session ends.
 */
#include "oldversion/ui/OldVersionSession.h"

#include <algorithm>

namespace {
std::shared_ptr<OldVersionSession>& currentSession() {
    static std::shared_ptr<OldVersionSession> session;
    return session;
}
}  // namespace

OldVersionSession& OldVersionSession::current() {
    // The static slot keeps the session alive after the temporary handle goes; begin() may free
    // it, so don't store this reference.
    return *currentHandle();
}

std::shared_ptr<OldVersionSession> OldVersionSession::currentHandle() {
    auto& session = currentSession();
    if (!session) session = std::make_shared<OldVersionSession>();
    return session;
}

std::shared_ptr<OldVersionSession> OldVersionSession::begin() {
    auto& session = currentSession();
    // Ended explicitly, since a screen's or tab bar's handle can keep the old session alive past
    // the replacement.
    if (session) session->end();
    session = std::make_shared<OldVersionSession>();
    return session;
}

std::shared_ptr<OldJobState> OldVersionSession::startJob() {
    // Forget the states of workers that are done and gone.
    std::erase_if(jobs_, [](const std::weak_ptr<OldJobState>& job) { return job.expired(); });
    auto job = std::make_shared<OldJobState>();
    jobs_.push_back(job);
    return job;
}

std::shared_ptr<HTTPServer> OldVersionSession::makeServer(MainQueue& queue) {
    // Forget the servers that have stopped and that nobody else holds.
    std::erase_if(servers_, [](const std::shared_ptr<HTTPServer>& server) {
        // A count of 1 is the list's own reference, so a server made but not yet started stays
        // while its caller holds it.
        return !server->isRunning() && server.use_count() == 1;
    });
    auto server = std::make_shared<HTTPServer>(queue);
    servers_.push_back(server);
    return server;
}

size_t OldVersionSession::runningJobs() const {
    return std::count_if(jobs_.begin(), jobs_.end(), [](const std::weak_ptr<OldJobState>& weak) {
        const auto job = weak.lock();
        return job && job->isRunning();
    });
}

size_t OldVersionSession::runningServers() const {
    return std::count_if(servers_.begin(), servers_.end(),
                         [](const std::shared_ptr<HTTPServer>& server) { return server->isRunning(); });
}

void OldVersionSession::end() {
    // May run twice, from CloseOldVersion and then the tab bar's destructor; the second pass finds
    // the lists already emptied.
    ended_ = true;
    for (const auto& weak : jobs_)
        if (const auto job = weak.lock()) job->cancel();
    jobs_.clear();
    for (const auto& server : servers_) server->stop();
    servers_.clear();
}
