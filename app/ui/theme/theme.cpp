/*
 * Defines the two constant status-colour sets, a Material colour scheme built from packed ARGB
 * data, and the interpolation used while the theme animates. AppTheme::build pairs the scheme data
 * of one brightness with the matching semantic set. Theme::lerp blends the scheme and the
 * semantics channel by channel through lerpColor. Before mixing, a missing semantic set on either
 * side is replaced by its brightness's default.
 */
#include "ui/theme/theme.h"

#include <algorithm>
#include <cmath>

namespace stelmar::ui {

const AppSemantics& AppSemantics::dark()
{
    // Built on the first call and returned by reference ever after. The seven colours follow the
    // field order: success, danger, warning, muted, live, panel, border.
    static const AppSemantics set{QColor(0x3F, 0xD0, 0x7A), QColor(0xFF, 0x5C, 0x5C), QColor(0xF5, 0xB9, 0x42),
                                  QColor(0x7E, 0x87, 0x94), QColor(0xD9, 0x8B, 0x9A), QColor(0x19, 0x1D, 0x23),
                                  QColor(0x2A, 0x30, 0x38)};
    return set;
}

const AppSemantics& AppSemantics::light()
{
    static const AppSemantics set{QColor(0x12, 0x85, 0x5B), QColor(0xC4, 0x2B, 0x2B), QColor(0xB0, 0x74, 0x07),
                                  QColor(0x6B, 0x72, 0x80), QColor(0xA8, 0x45, 0x5A), QColor(0xF1, 0xF3, 0xF7),
                                  QColor(0xDD, 0xE1, 0xE8)};
    return set;
}

// A theme's own set always wins, and brightness decides only when there is none. So a dark scheme
// that carries the light set keeps the light set.
AppSemantics AppSemantics::of(const Theme& theme)
{
    if (theme.semantics) {
        return *theme.semantics;
    }
    return theme.isDark() ? dark() : light();
}

AppSemantics AppSemantics::lerp(const std::optional<AppSemantics>& other, double t) const
{
    // With no target there is nothing to move towards, and t is ignored.
    if (!other) {
        return *this;
    }
    return AppSemantics{lerpColor(success, other->success, t), lerpColor(danger, other->danger, t),
                        lerpColor(warning, other->warning, t), lerpColor(muted, other->muted, t),
                        lerpColor(live, other->live, t),       lerpColor(panel, other->panel, t),
                        lerpColor(border, other->border, t)};
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    // Each channel is mixed and rounded to an integer. For example, red from 0 to 255 at t = 0.5
    // gives lround(127.5) = 128; at t = 0 the result is a and at t = 1 it is b.
    const auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

QColor withOpacity(QColor color, double opacity)
{
    // The opacity is clamped first, so 1.4 gives fully opaque and −0.2 fully transparent. The RGB
    // channels are left as they are.
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

namespace {

// fromRgba reads the value as 0xAARRGGBB, so each packed colour brings its own alpha.
QColor argb(std::uint32_t value)
{
    return QColor::fromRgba(value);
}

} // namespace

// Copies each packed colour into its role. Brightness is not part of the data and comes from the
// caller.
ColorScheme ColorScheme::fromData(const ColorSchemeData& d, Brightness brightness)
{
    ColorScheme s;
    s.brightness = brightness;
    s.primary = argb(d.primary);
    s.onPrimary = argb(d.onPrimary);
    s.primaryContainer = argb(d.primaryContainer);
    s.onPrimaryContainer = argb(d.onPrimaryContainer);
    s.secondary = argb(d.secondary);
    s.onSecondary = argb(d.onSecondary);
    s.secondaryContainer = argb(d.secondaryContainer);
    s.onSecondaryContainer = argb(d.onSecondaryContainer);
    s.error = argb(d.error);
    s.onError = argb(d.onError);
    s.surface = argb(d.surface);
    s.onSurface = argb(d.onSurface);
    s.onSurfaceVariant = argb(d.onSurfaceVariant);
    s.surfaceContainerLowest = argb(d.surfaceContainerLowest);
    s.surfaceContainerLow = argb(d.surfaceContainerLow);
    s.surfaceContainer = argb(d.surfaceContainer);
    s.surfaceContainerHigh = argb(d.surfaceContainerHigh);
    s.surfaceContainerHighest = argb(d.surfaceContainerHighest);
    s.outline = argb(d.outline);
    s.outlineVariant = argb(d.outlineVariant);
    s.inverseSurface = argb(d.inverseSurface);
    s.inverseOnSurface = argb(d.inverseOnSurface);
    s.inversePrimary = argb(d.inversePrimary);
    return s;
}

ColorScheme ColorScheme::lerp(const ColorScheme& o, double t) const
{
    ColorScheme s;
    // The brightness flips half way, as the toolkit's theme tween does.
    s.brightness = t < 0.5 ? brightness : o.brightness;
    // Every role goes through lerpColor with the same t. At t = 0 the result equals this scheme,
    // and at t = 1 it equals the other, brightness included.
    const auto mix = [t](const QColor& a, const QColor& b) { return lerpColor(a, b, t); };
    s.primary = mix(primary, o.primary);
    s.onPrimary = mix(onPrimary, o.onPrimary);
    s.primaryContainer = mix(primaryContainer, o.primaryContainer);
    s.onPrimaryContainer = mix(onPrimaryContainer, o.onPrimaryContainer);
    s.secondary = mix(secondary, o.secondary);
    s.onSecondary = mix(onSecondary, o.onSecondary);
    s.secondaryContainer = mix(secondaryContainer, o.secondaryContainer);
    s.onSecondaryContainer = mix(onSecondaryContainer, o.onSecondaryContainer);
    s.error = mix(error, o.error);
    s.onError = mix(onError, o.onError);
    s.surface = mix(surface, o.surface);
    s.onSurface = mix(onSurface, o.onSurface);
    s.onSurfaceVariant = mix(onSurfaceVariant, o.onSurfaceVariant);
    s.surfaceContainerLowest = mix(surfaceContainerLowest, o.surfaceContainerLowest);
    s.surfaceContainerLow = mix(surfaceContainerLow, o.surfaceContainerLow);
    s.surfaceContainer = mix(surfaceContainer, o.surfaceContainer);
    s.surfaceContainerHigh = mix(surfaceContainerHigh, o.surfaceContainerHigh);
    s.surfaceContainerHighest = mix(surfaceContainerHighest, o.surfaceContainerHighest);
    s.outline = mix(outline, o.outline);
    s.outlineVariant = mix(outlineVariant, o.outlineVariant);
    s.inverseSurface = mix(inverseSurface, o.inverseSurface);
    s.inverseOnSurface = mix(inverseOnSurface, o.inverseOnSurface);
    s.inversePrimary = mix(inversePrimary, o.inversePrimary);
    return s;
}

Theme Theme::lerp(const Theme& other, double t) const
{
    // Only scheme and semantics are set; the shape constants are static and have nothing to blend.
    Theme out;
    out.scheme = scheme.lerp(other.scheme, t);
    // Both sides are resolved through AppSemantics::of, so the result always carries a set even
    // when neither input had one. At t = 0.3, each status colour sits 30 % of the way to the other
    // theme's.
    out.semantics = AppSemantics::of(*this).lerp(AppSemantics::of(other), t);
    return out;
}

Theme AppTheme::light()
{
    return build(Brightness::light, AppSemantics::light());
}

Theme AppTheme::dark()
{
    return build(Brightness::dark, AppSemantics::dark());
}

Theme AppTheme::build(Brightness brightness, const AppSemantics& semantics)
{
    Theme theme;
    // The brightness picks the data and is also stored in the scheme, so isDark agrees with the
    // data chosen.
    theme.scheme = ColorScheme::fromData(brightness == Brightness::dark ? kDarkScheme : kLightScheme, brightness);
    theme.semantics = semantics;
    return theme;
}

} // namespace stelmar::ui
