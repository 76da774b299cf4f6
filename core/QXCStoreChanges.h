// How many changes the local stores of this process have committed. A reader
// that keeps the number with what it read knows, by comparing it later,
// whether anything it read may have changed since (a change of any store
// counts, so it may reload without need, never miss one). Any thread.
#pragma once

#include <cstdint>
#include <string>

uint64_t qxc_store_changes();
// The same for the address book of one source identifier: its title, its
// contacts, its groups, or the book itself. A reader that keeps each book's
// number with the book knows which books to read again. Any thread.
uint64_t qxc_store_changes_of(const std::string& sourceId);
