#pragma once

#include "ui/theme/app_semantics.h"
#include "ui/theme/color_scheme_data.h"

#include <QColor>

#include <optional>

namespace stelmar::ui {

enum class Brightness { light, dark };

/// The Material 3 colour roles of one brightness.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor error, onError;
    QColor surface, onSurface, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, inverseOnSurface, inversePrimary;

    static ColorScheme fromData(const ColorSchemeData& data, Brightness brightness);
    ColorScheme lerp(const ColorScheme& other, double t) const;

    friend bool operator==(const ColorScheme&, const ColorScheme&) = default;
};

/// Everything a widget paints with: the colour scheme, the status colours
/// and the fixed shapes of cards, inputs and buttons. Widgets read it from
/// the UiContext and never keep colours of their own.
struct Theme {
    ColorScheme scheme;
    std::optional<AppSemantics> semantics;

    // Shapes and sizes in logical pixels.
    static constexpr int cardRadius = 14;
    static constexpr int inputRadius = 10;
    static constexpr int inputPadding = 12;
    static constexpr double inputFocusWidth = 1.6;
    static constexpr int buttonRadius = 10;
    static constexpr int buttonHeight = 32;  // 40 less the compact density
    static constexpr int tooltipWaitMs = 300;
    static constexpr int progressMinHeight = 6;

    bool isDark() const { return scheme.brightness == Brightness::dark; }

    /// The theme part way to `other`, as shown while the theme animates.
    Theme lerp(const Theme& other, double t) const;

    friend bool operator==(const Theme&, const Theme&) = default;
};

/// The application's two themes.
class AppTheme {
public:
    static Theme light();
    static Theme dark();

private:
    static Theme build(Brightness brightness, const AppSemantics& semantics);
};

} // namespace stelmar::ui
