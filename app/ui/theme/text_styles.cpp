/*
 * Builds fonts for the type-scale roles from a fixed table of size, line height, weight and letter
 * spacing. Each font starts from the application font, so the family follows it.
 */
#include "ui/theme/text_styles.h"

#include <QApplication>

namespace stelmar::ui {

namespace {

struct Style {
    int size;
    int lineHeight;
    int weight;
    double letterSpacing;
};

// The fields are pixel size, line height in pixels, weight on the 100–900 scale and letter spacing
// in pixels. An unlisted role gets the bodyMedium values.
Style styleOf(TextRole role)
{
    switch (role) {
    case TextRole::headlineMedium: return {28, 36, 400, 0};
    case TextRole::headlineSmall: return {24, 32, 400, 0};
    case TextRole::titleMedium: return {16, 24, 500, 0.15};
    case TextRole::titleSmall: return {14, 20, 500, 0.1};
    case TextRole::bodyLarge: return {16, 24, 400, 0.5};
    case TextRole::bodyMedium: return {14, 20, 400, 0.25};
    case TextRole::bodySmall: return {12, 16, 400, 0.4};
    case TextRole::labelLarge: return {14, 20, 500, 0.1};
    case TextRole::labelMedium: return {12, 16, 500, 0.5};
    case TextRole::labelSmall: return {11, 16, 500, 0.5};
    }
    return {14, 20, 400, 0.25};
}

} // namespace

QFont textFont(TextRole role, int weight)
{
    const Style style = styleOf(role);
    QFont font = QApplication::font();
    font.setPixelSize(style.size);
    // A weight of zero or less keeps the role's own weight. For example, textFont(labelMedium,
    // 700) gives 12 px at 700 instead of 500.
    font.setWeight(static_cast<QFont::Weight>(weight > 0 ? weight : style.weight));
    // AbsoluteSpacing adds the value in pixels between characters, not as a percentage.
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

int lineHeightOf(TextRole role)
{
    return styleOf(role).lineHeight;
}

} // namespace stelmar::ui
