// Starting the write of a file's changed pages ahead of its sync.
#pragma once

#include <string>

// Asks the system to start writing the pages of the file at `path` that
// are changed in memory, without waiting for them (Linux sync_file_range;
// nothing elsewhere). A large write that ends in a sync (a database's
// commit) calls it as it goes, so that the sync at its end finds most
// pages on the disk already instead of writing them all then. It promises
// nothing about durability: only the sync does.
void util_start_writeback(const std::string& path);
