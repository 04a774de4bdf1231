/*
 * Checks the generated light and dark themes against a few pinned colours. It also checks the
 * semantic colour set that AppSemantics::of resolves for each theme, both with the theme's own set
 * and with it cleared, and the lerp blending of sets and themes. A last case loads the icon font
 * and checks that every entry of kAllIcons maps to a code point with a glyph in it.
 */
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QFontMetrics>
#include <QRawFont>

#include <gtest/gtest.h>

namespace stelmar::ui {
namespace {

TEST(ThemeTest, GeneratedSchemeKeepsItsPinnedRoles)
{
    // A regenerated table that drifts from the published scheme fails here.
    const Theme light = AppTheme::light();
    const Theme dark = AppTheme::dark();
    EXPECT_EQ(light.scheme.primary, QColor(0x3D, 0x5F, 0x90));
    EXPECT_EQ(light.scheme.surface, QColor(0xF9, 0xF9, 0xFF));
    EXPECT_EQ(dark.scheme.surfaceContainerLow, QColor(0x19, 0x1C, 0x20));
    EXPECT_EQ(dark.scheme.primary, QColor(0xA6, 0xC8, 0xFF));
    EXPECT_FALSE(light.isDark());
    EXPECT_TRUE(dark.isDark());
    EXPECT_EQ(AppSemantics::of(light), AppSemantics::light());
    EXPECT_EQ(AppSemantics::of(dark), AppSemantics::dark());
}

TEST(ThemeTest, ThemeWithoutSemanticsFallsBackToTheSetOfItsBrightness)
{
    Theme dark = AppTheme::dark();
    // Clearing the optional set makes of() choose by the theme's brightness alone.
    dark.semantics.reset();
    EXPECT_EQ(AppSemantics::of(dark), AppSemantics::dark());
    Theme light = AppTheme::light();
    light.semantics.reset();
    EXPECT_EQ(AppSemantics::of(light), AppSemantics::light());
    EXPECT_EQ(AppSemantics::light().danger, QColor(0xC4, 0x2B, 0x2B));
    EXPECT_EQ(AppSemantics::dark().panel, QColor(0x19, 0x1D, 0x23));
}

TEST(ThemeTest, LerpMovesEveryColourAndKeepsItselfWithoutAnOther)
{
    const AppSemantics& a = AppSemantics::light();
    const AppSemantics& b = AppSemantics::dark();
    // With no other set, lerp returns itself unchanged whatever the fraction.
    EXPECT_EQ(a.lerp(std::nullopt, 0.7), a);
    EXPECT_EQ(a.lerp(b, 0.0), a);
    EXPECT_EQ(a.lerp(b, 1.0), b);
    const AppSemantics mid = a.lerp(b, 0.5);
    // The expected halfway channel rounds up: red is (18 + 63 + 1) / 2 = 41, green (133 + 208 + 1)
    // / 2 = 171, blue (91 + 122 + 1) / 2 = 107.
    EXPECT_EQ(mid.success, QColor((0x12 + 0x3F + 1) / 2, (0x85 + 0xD0 + 1) / 2, (0x5B + 0x7A + 1) / 2));
    EXPECT_NE(mid.border, a.border);

    // The half-way theme must differ from both ends, so scheme colours are blended, not switched
    // at some fraction.
    const Theme half = AppTheme::light().lerp(AppTheme::dark(), 0.5);
    EXPECT_NE(half.scheme.surface, AppTheme::light().scheme.surface);
    EXPECT_NE(half.scheme.surface, AppTheme::dark().scheme.surface);
    EXPECT_EQ(AppTheme::light().lerp(AppTheme::dark(), 1.0), AppTheme::dark());
}

TEST(IconsTest, EveryIconHasAGlyphInTheCompiledInFont)
{
    // ASSERT stops the case here, since without the loaded font every glyph lookup below would
    // fail.
    ASSERT_TRUE(loadIconFont());
    const QRawFont raw = QRawFont::fromFont(iconFont(24));
    ASSERT_TRUE(raw.isValid());
    for (const Icon icon : kAllIcons) {
        const char32_t cp = codePointOf(icon);
        // The failure message names the icon's enum value and its code point in hex.
        EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(cp)))
            << "icon " << static_cast<int>(icon) << " U+" << std::hex << static_cast<unsigned>(cp);
    }
}

} // namespace
} // namespace stelmar::ui
