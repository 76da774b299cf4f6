// Owner-only modes for what holds the user's contacts (the home's folders,
// the stores, the working copies of an export): a folder 0700, a file 0600.
#pragma once

#include <cstdint>
#include <string>

// Narrows the mode of what is at the path to the owner's alone (a folder to
// 0700, anything else to 0600; bits already off stay off). A link is not
// followed, and what another user owns is left alone; nothing when nothing
// is there. 0, or -1 when the mode could not be changed.
int32_t util_make_owner_only(const std::string& path);

// An SQLite database and the files SQLite keeps beside it ("-wal", "-shm",
// "-journal") made owner-only before the database is opened: a missing
// database is created empty with mode 0600 (SQLite takes an empty file for a
// new database and gives its side files the database's mode), and files an
// older run left with wider modes are narrowed. Nothing for an in-memory
// database (":memory:", "") or one named by URI ("file:..."). 0, or -1 when
// the database cannot be narrowed.
int32_t util_prepare_owner_only_database(const std::string& path);
