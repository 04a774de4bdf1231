#pragma once

#include <QColor>

#include <optional>

namespace stelmar::ui {

struct Theme;

/// The seven status colours every screen shares, one constant set per
/// brightness.
struct AppSemantics {
    QColor success;  // protecting, positive money, success marks
    QColor danger;   // errors, negative money, limit breaches
    QColor warning;  // warnings, demo badge, idle protection
    QColor muted;    // secondary and inactive texts and icons
    QColor live;     // badge of a real-money account
    QColor panel;    // panels, filled input fields
    QColor border;   // borders, dividers, empty usage tracks

    static const AppSemantics& dark();
    static const AppSemantics& light();

    /// The theme's set; a theme without one gets the constant set of its
    /// brightness.
    static AppSemantics of(const Theme& theme);

    /// Every colour interpolated towards `other` at `t`; without `other`,
    /// this set unchanged.
    AppSemantics lerp(const std::optional<AppSemantics>& other, double t) const;

    friend bool operator==(const AppSemantics&, const AppSemantics&) = default;
};

/// Linear interpolation of two colours (all four channels) at `t`.
QColor lerpColor(const QColor& a, const QColor& b, double t);

/// `color` with its alpha set to `opacity`.
QColor withOpacity(QColor color, double opacity);

} // namespace stelmar::ui
