// The root screen: a tab bar with the sources list ("Contacts"), the search
// ("Search") and the settings ("Setting"), each in its own navigation
// controller: the first made when the tab bar loads, the others when first
// shown (or asked for). The bar is tinted with the
// theme colour tabbar_bg, translucent, and tinted again on every theme switch.
// Main thread only; owned by the window.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TabBarController.h"

class QXMainVC : public TabBarController {
  public:
    // The tabs' title keys and image names, in tab order.
    struct Tab {
        const char* titleKey;
        const char* image;
        const char* selectedImage;
    };
    static const Tab kTabs[3];

    explicit QXMainVC(QWidget* parent = nullptr);
    ~QXMainVC() override;

    void themeDidChanged();
    // Colours a tab bar of this interface from the current theme: the bar in
    // tabbar_bg, the selected tab in blue, the others in text_light, the
    // theme's text pair on the bar (4.5:1). The old version's tab bar uses it too.
    static void styleTabBar(TabBar* bar);

  protected:
    void viewDidLoad() override;

  private:
    NotificationCenter::Registration themeObservation_;
};
