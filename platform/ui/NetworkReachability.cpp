#include "platform/ui/NetworkReachability.h"

namespace {

std::optional<NetworkReachability::Status>& statusForTesting() {
    static std::optional<NetworkReachability::Status> status;
    return status;
}

}  // namespace

NetworkReachability::Status NetworkReachability::statusOf(QNetworkInformation::Reachability reachability) {
    using R = QNetworkInformation::Reachability;
    switch (reachability) {
        case R::Disconnected:
            return Status::Disconnected;
        case R::Local:
        case R::Site:
        case R::Online:
            return Status::Connected;
        case R::Unknown:
            break;
    }
    return Status::Unknown;
}

NetworkReachability::Status NetworkReachability::statusOf(const QNetworkInformation* information) {
    return information ? statusOf(information->reachability()) : Status::Unknown;
}

NetworkReachability::Status NetworkReachability::currentStatus() {
    if (statusForTesting()) return *statusForTesting();
    // One attempt per process: a machine without a backend stays without one,
    // and each further attempt would ask the system bus again.
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    return statusOf(loaded ? QNetworkInformation::instance() : nullptr);
}

bool NetworkReachability::isDisconnected() { return currentStatus() == Status::Disconnected; }

void NetworkReachability::setStatusForTesting(std::optional<Status> status) { statusForTesting() = status; }
