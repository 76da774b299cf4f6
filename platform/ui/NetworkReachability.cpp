/*
 * Answers from a value set by a test, or else by calling one function in a module that is loaded
 * on first need. The loaded function is kept for the life of the process, and its int is
 * translated back into a Status.
 */
#include "platform/ui/NetworkReachability.h"

#include "platform/native/SharedLibrary.h"
#include "platform/native/util_native.h"

namespace {

// An empty optional means that no test has set an answer and the module is asked.
std::optional<NetworkReachability::Status>& statusForTesting() {
    static std::optional<NetworkReachability::Status> status;
    return status;
}

// The module's answer: a NetworkReachability::Status as an int.
using ReachabilityFunction = int (*)();

// The module's entry point, opened once; null when it cannot be opened.
ReachabilityFunction moduleAnswer() {
    // The lambda runs once and its result is kept, failure included: a module that did not open is
    // not tried again. The library object is static too, so that the function pointer stays valid
    // after the lambda returns.
    static const ReachabilityFunction found = []() -> ReachabilityFunction {
        static SharedLibrary module;
#ifdef TABULON_REACHABILITY_MODULE
        const char* built = TABULON_REACHABILITY_MODULE;
#else
        const char* built = nullptr;
#endif
        ReachabilityFunction answer = nullptr;
        if (module.open(SharedLibrary::modulePlaces("libtabulon_reachability.so", built)) == 0 &&
            module.find("tabulon_network_reachability", answer))
            return answer;
        util_log_native("the network's state is unknown: its module cannot be loaded (" + module.error() + ")");
        return nullptr;
    }();
    return found;
}

}  // namespace

NetworkReachability::Status NetworkReachability::currentStatus() {
    // Tested before moduleAnswer(), so a test's answer loads no module.
    if (statusForTesting()) return *statusForTesting();
    const ReachabilityFunction answer = moduleAnswer();
    if (answer == nullptr) return Status::Unknown;
    // An int matching neither case becomes Unknown, rather than being cast to a Status that does
    // not exist.
    switch (answer()) {
        case static_cast<int>(Status::Connected):
            return Status::Connected;
        case static_cast<int>(Status::Disconnected):
            return Status::Disconnected;
        default:
            return Status::Unknown;
    }
}

bool NetworkReachability::isDisconnected() { return currentStatus() == Status::Disconnected; }

void NetworkReachability::setStatusForTesting(std::optional<Status> status) { statusForTesting() = status; }
