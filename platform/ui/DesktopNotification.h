// Shows a notification through the desktop's notification service (the
// freedesktop notification daemon, reached through its notify-send client):
// the application's name as the title, the text as its body. Where no
// service is installed the text goes to the log instead. Arguments are
// handed over as a list, never through a shell.
#pragma once

#include <string>

namespace DesktopNotification {

void show(const std::string& appName, const std::string& body);

}  // namespace DesktopNotification
