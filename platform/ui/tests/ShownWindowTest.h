// A fixture for widget tests: one window shown at a time on a manual clock,
// torn down with its deferred deletions and any interaction block it left.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/testing/ScreenDriver.h"

class ShownWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { Clock::setCurrent(&clock_); }
    void TearDown() override {
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        while (InteractionBlocker::isIgnoringInteractionEvents()) InteractionBlocker::endIgnoringInteractionEvents();
        Clock::setCurrent(nullptr);
    }
    ScreenDriver show(QWidget* w) {
        window_.reset(w);
        w->show();
        ScreenDriver driver(w, &clock_, TABULON_SCREENSHOT_DIR);
        driver.pump();
        return driver;
    }
    ManualClock clock_;
    std::unique_ptr<QWidget> window_;
};
