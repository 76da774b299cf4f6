// The local name of a file downloaded from a drive, for both interfaces'
// cloud pickers. Main thread or any.
#pragma once

#include <optional>
#include <string>

// The name a file downloaded from a drive is stored under in `folder` (the
// temporary folder, with a trailing "/"), which it shares with the Wi-Fi
// page's uploads, the program's working entries, the file an import reads
// and the file a download page offers: the remote name as one path
// component (cloudLocalFileName), or, where that is a working entry's name or
// names a file being read or offered, the first free numbered name, as an
// upload takes (wifi_upload_store_name). Empty when the remote name gives no
// local name or no numbered name is free.
std::optional<std::string> QXCloudDownloadName(const std::string& remoteName, const std::string& folder);
