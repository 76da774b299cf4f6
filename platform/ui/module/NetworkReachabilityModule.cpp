// The desktop's network information as a module of its own, opened by
// NetworkReachability::currentStatus() the first time a screen asks: Qt's
// network library and the libraries it needs are then loaded only by a
// process that asks, not by every start of the application.
//
// Its one entry point has a C interface: the answer now, a
// NetworkReachability::Status as an int. The default backend is loaded on
// the first call, once per process (a machine without one stays without one,
// and each further attempt would ask the system bus again). Main thread only:
// the backend lives on the thread that loaded it.
#include <QNetworkInformation>

#include "platform/ui/NetworkReachability.h"

extern "C" __attribute__((visibility("default"))) int tabulon_network_reachability() {
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    return static_cast<int>(NetworkReachability::statusOf(loaded ? QNetworkInformation::instance() : nullptr));
}
