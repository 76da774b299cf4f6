// The contact core uses the generic helpers of the bottom layer (text, UTF-8,
// files, dates, calendar days) under their own names; this header keeps the
// core's include of them in one place.
#pragma once

#include "platform/native/util.h"
