// The application style of a themed application: the desktop style, but
// for the boundaries of its push buttons, check boxes, radio buttons and
// spin boxes, which it draws from the palette. The desktop style (Fusion)
// derives them from the window ground, a shade darker (2:1 on a white
// ground, 1.5:1 on the night one), and lays a push button's title on a
// gradient a shade darker than its fill, where a link-coloured title falls
// under 4.5:1.
//
//   push button   a flat fill in Button (Highlight while pressed), a 1 px
//                 rounded outline in PlaceholderText, in Link while the
//                 keyboard's focus is on it
//   check box,    the desktop style's indicator, its outline drawn again in
//   radio button  PlaceholderText
//   spin box      the desktop style's box, its outline drawn again in
//                 PlaceholderText (Link while focused)
//
// PlaceholderText and Link stand at 3:1 or more on the window ground and a
// field's base in either theme (the theme test's focus pairs), as the fields'
// outlines do (FieldFrameStyle). Disabled controls keep the desktop look.
// Everything else (sizes, texts, every other part) is the desktop style's.
//
// install() makes it the application's style once (AppWindow::
// setThemePalette does, so every themed window's controls have it); a theme
// change gives the windows a new palette, and the boundaries follow it.
// Main thread only.
#pragma once

#include <QProxyStyle>

class ControlFrameStyle : public QProxyStyle {
  public:
    ControlFrameStyle();
    // Makes it the application's style, when it is not already.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};
