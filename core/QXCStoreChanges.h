// How many changes the local stores of this process have committed. A reader
// that keeps the number with what it read knows, by comparing it later,
// whether anything it read may have changed since (a change of any store
// counts, so it may reload without need, never miss one). Any thread.
#pragma once

#include <cstdint>

uint64_t qxc_store_changes();
