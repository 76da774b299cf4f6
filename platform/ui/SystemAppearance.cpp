/*
 * Works out the style afresh on each call by splitting the 0 to 255 lightness scale: 127 gives
 * Dark, 128 gives Light.
 */
#include "platform/ui/SystemAppearance.h"

#include <QGuiApplication>
#include <QPalette>

SystemAppearance::Style SystemAppearance::current() {
    // The palette belongs to QGuiApplication, so a plain QCoreApplication gives Unspecified too.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return Style::Unspecified;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? Style::Dark : Style::Light;
}
