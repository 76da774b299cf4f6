// Whether this machine has a network connection: asked by the screens that
// hand work to the network (a mail, a cloud upload) before the work starts,
// so that a machine that is plainly off the network is told so at once.
//
// Three answers. The desktop's network information (Qt's QNetworkInformation
// with the platform's default backend, NetworkManager on Linux) is loaded the
// first time the question is asked, once per process:
//   Connected     the backend knows of a connection (to the internet, or only
//                 to the local network or a site: a connection exists, and a
//                 mail client or a drive says itself what it cannot reach);
//   Disconnected  the backend knows of none;
//   Unknown       there is no backend on this machine, or it has not made up
//                 its mind yet.
// Only a definite Disconnected stops work (isDisconnected()): a desktop
// without a backend must never be kept from mailing or uploading.
//
// Qt's network library (and the Kerberos, proxy and resolver libraries it
// needs) is not linked into the application: a module of its own,
// libtabulon_reachability.so, links it and is opened the first time the
// question is asked, so that a start of the application loads none of them.
// A module that cannot be opened answers Unknown (logged once).
//
// Tests set the answer (setStatusForTesting), so that no test depends on the
// network of the machine it runs on. Main thread only: the backend lives on
// the thread that loaded it.
#pragma once

#include <QNetworkInformation>
#include <optional>

class NetworkReachability {
  public:
    enum class Status { Connected, Disconnected, Unknown };

    // The answer now: the test's answer when one is set, else the backend's.
    static Status currentStatus();
    // True only when the answer is a definite Disconnected.
    static bool isDisconnected();

    // The answer for what a backend reports; no backend (nullptr) is Unknown.
    // Defined here, so that only the module and the tests, which link Qt's
    // network library, use the backend's types.
    static Status statusOf(const QNetworkInformation* information) {
        return information ? statusOf(information->reachability()) : Status::Unknown;
    }
    static Status statusOf(QNetworkInformation::Reachability reachability) {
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

    // Sets the answer every query gives (nothing: the backend's again).
    static void setStatusForTesting(std::optional<Status> status);
};
