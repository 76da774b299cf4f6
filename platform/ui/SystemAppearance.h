// Whether the desktop shows a dark or a light style, as far as Qt tells:
// Qt 6.4 has no colour-scheme query, so the desktop's style is read from the
// application palette's window colour, which the platform theme sets from
// the desktop's (a dark window colour means a dark style). Without a Qt
// application nothing can be said. Main thread only.
#pragma once

class SystemAppearance {
  public:
    enum class Style { Unspecified = 0, Light = 1, Dark = 2 };
    static Style current();
};
