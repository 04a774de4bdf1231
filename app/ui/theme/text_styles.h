#pragma once

#include <QFont>

namespace stelmar::ui {

/// The Material 3 type scale roles the screens use.
enum class TextRole {
    headlineMedium,
    headlineSmall,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

/// The UI font of a role: pixel size, weight and letter spacing of the
/// type scale. `weight` overrides the role's weight when given (> 0).
QFont textFont(TextRole role, int weight = 0);
/// The role's line height in pixels.
int lineHeightOf(TextRole role);

} // namespace stelmar::ui
