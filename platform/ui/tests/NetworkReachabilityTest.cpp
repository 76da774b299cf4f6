// The network question of the screens: what each answer of the desktop's
// backend means, no backend as Unknown, and a test's answer over the backend.
#include <gtest/gtest.h>

#include "platform/ui/NetworkReachability.h"

namespace {

TEST(NetworkReachabilityTest, BackendAnswersMapToThreeAndOnlyDisconnectedStops) {
    using Status = NetworkReachability::Status;
    using R = QNetworkInformation::Reachability;
    struct Case {
        R reachability;
        Status status;
    };
    const Case cases[] = {
        {R::Unknown, Status::Unknown},
        {R::Disconnected, Status::Disconnected},
        {R::Local, Status::Connected},
        {R::Site, Status::Connected},
        {R::Online, Status::Connected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reachability));
        EXPECT_EQ(NetworkReachability::statusOf(c.reachability), c.status);
        NetworkReachability::setStatusForTesting(c.status);
        EXPECT_EQ(NetworkReachability::currentStatus(), c.status);
        EXPECT_EQ(NetworkReachability::isDisconnected(), c.status == Status::Disconnected);
    }
    EXPECT_EQ(NetworkReachability::statusOf(static_cast<const QNetworkInformation*>(nullptr)), Status::Unknown)
        << "a machine without a backend";

    // Without a test's answer the backend answers (Unknown when it could not load).
    NetworkReachability::setStatusForTesting(std::nullopt);
    const Status real = NetworkReachability::currentStatus();
    EXPECT_EQ(real, NetworkReachability::statusOf(QNetworkInformation::instance()));
}

}  // namespace
