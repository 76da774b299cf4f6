// The cloud drives a file can come from or go to, by the numbers the
// preferences and the sign-in keep (2 is not offered).
#pragma once

#include <cstdint>

enum CloudType : int32_t {
    kCloudTypeDropbox = 0,
    kCloudTypeGoogleDrive = 1,
    kCloudTypeBox = 3,
};
