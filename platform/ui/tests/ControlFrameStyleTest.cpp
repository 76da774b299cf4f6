// The themed application's control boundaries, measured as drawn: a push
// button's outline and title and a check box's indicator reach their ratios
// on the light and the night theme's grounds under ControlFrameStyle, where
// the desktop style's own (a shade off the window ground) do not.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QStyleFactory>
#include <memory>

#include "platform/ui/ControlFrameStyle.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "platform/ui/testing/DrawnContrast.h"
#include "platform/ui/tests/ShownWindowTest.h"

namespace {

struct Theme {
    const char* name;
    QColor ground;       // Window, Base and Button
    QColor title;        // ButtonText and Link
    QColor placeholder;  // PlaceholderText
};

class ControlFrameStyleTest : public ShownWindowTest {
  protected:
    std::vector<DrawnContrast> measured(const Theme& theme, QStyle* style) {
        auto* w = new QWidget;
        w->resize(300, 160);
        QPalette p;
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            p.setColor(role, theme.ground);
        for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Link}) p.setColor(role, theme.title);
        p.setColor(QPalette::PlaceholderText, theme.placeholder);
        p.setColor(QPalette::WindowText, theme.title);
        w->setPalette(p);
        w->setAutoFillBackground(true);
        auto* button = new QPushButton("Import", w);
        button->setGeometry(20, 20, 120, 32);
        auto* box = new QCheckBox("Backup", w);
        box->setGeometry(20, 90, 120, 30);
        for (QWidget* c : std::initializer_list<QWidget*>{button, box}) c->setStyle(style);
        show(w);
        return DrawnContrastMeter::measure(w, w->grab().toImage());
    }
};

TEST_F(ControlFrameStyleTest, ButtonsAndCheckBoxesStandOutInBothThemes) {
    OffscreenApplication::ensure();
    const Theme themes[] = {
        {"light", QColor("#FFFFFF"), QColor("#0071ED"), QColor("#757580")},
        {"night", QColor("#121214"), QColor("#0A84FF"), QColor("#7D7D84")},
    };
    ControlFrameStyle framed;
    std::unique_ptr<QStyle> desktop(QStyleFactory::create("Fusion"));
    for (const Theme& theme : themes) {
        SCOPED_TRACE(theme.name);
        const char* parts[] = {"QPushButton boundary", "QPushButton \"Import\"", "QCheckBox indicator"};
        const auto ours = measured(theme, &framed);
        for (const char* part : parts) {
            const DrawnContrast* d = DrawnContrastMeter::find(ours, part);
            ASSERT_NE(d, nullptr) << part;
            EXPECT_TRUE(d->passes()) << d->describe().toStdString();
        }
        // The desktop style's outline is the window ground a shade darker.
        const auto theirs = measured(theme, desktop.get());
        const DrawnContrast* edge = DrawnContrastMeter::find(theirs, "QPushButton boundary");
        ASSERT_NE(edge, nullptr);
        EXPECT_FALSE(edge->passes()) << edge->describe().toStdString();
    }
    window_.reset();  // before the styles it was drawn in
}

}  // namespace
