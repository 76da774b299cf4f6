// The base of the old version's ordinary screens: the current interface's
// base screen (theme, bar, alerts, overlay) with the old screens' margins and
// portrait-only answer (OldScreenBase). The bar takes its default look each
// time the screen is about to show, so a screen that switched to the
// white-black look around a contact card gets it back. The bar colours are
// the theme's, as every screen of the application has them.
// Main thread only; owned by its container.
#pragma once

#include "oldversion/ui/OldScreenBase.h"
#include "ui/main/base/QXBaseViewController.h"

class BaseViewController : public OldScreenBase<QXBaseViewController> {
  public:
    explicit BaseViewController(QWidget* parent = nullptr) : OldScreenBase(parent) {}
};
