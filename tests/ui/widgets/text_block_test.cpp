/*
 * Tests how TextBlock turns text, a line limit and a line height into a height for a given width.
 * heightForWidth is the number of shown lines times lineHeight, rounded up, where a positive line
 * limit caps the count and marks the block as elided.
 */
#include "ui/widgets/text_block.h"

#include "support/ui_test_context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace stelmar::ui {
namespace {

const QString kShort = QStringLiteral("Protecting");
const QString kLong = QStringLiteral(
    "Protection is on but the account has no keys yet, so nothing is watched and nothing is cut until "
    "the keys are saved and the connection comes up again");

TEST(TextBlockTest, LineLimitCutsTheTextAndTheHeight)
{
    struct Case {
        const char* name;
        QString text;
        int maxLines;
        bool elided;
    };
    // At a width of 160 the long text needs more than two lines, so a limit of 2 elides it. A
    // limit of 0 means no limit.
    const Case cases[] = {
        {"short text stays on one line", kShort, 2, false},
        {"long text stops at the limit", kLong, 2, true},
        {"no limit shows every line", kLong, 0, false},
    };
    const auto context = test::makeUiContext();
    constexpr int width = 160;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBlock block(*context, TextRole::bodySmall);
        block.setMaxLines(c.maxLines);
        block.setText(c.text);
        block.resize(width, block.heightForWidth(width));

        const int lines = block.lineCountAt(width);
        const int shown = c.maxLines > 0 ? std::min(lines, c.maxLines) : lines;
        EXPECT_EQ(block.isElided(), c.elided);
        // For example, if the text wrapped to five lines under a limit of 2, shown is 2 and the
        // height is ceil(2 × lineHeight).
        EXPECT_EQ(block.heightForWidth(width), static_cast<int>(std::ceil(shown * block.lineHeight())));
        if (c.text == kLong) {
            EXPECT_GT(lines, 2);
        }
    }
}

TEST(TextBlockTest, LineHeightIsAFactorOfTheFontSizeOrTheRolesOwn)
{
    const auto context = test::makeUiContext();
    TextBlock block(*context, TextRole::bodySmall);
    // With no factor set, the role's own line height is used. setLineHeight switches to a factor
    // of the role font's pixel size.
    EXPECT_DOUBLE_EQ(block.lineHeight(), lineHeightOf(TextRole::bodySmall));
    block.setLineHeight(1.3);
    EXPECT_DOUBLE_EQ(block.lineHeight(), 1.3 * textFont(TextRole::bodySmall).pixelSize());
    block.setText(kLong);
    const int lines = block.lineCountAt(160);
    // Relies on a 12 px bodySmall font, so each line is 15.6 px and n lines need ceil(15.6 × n)
    // px.
    EXPECT_EQ(block.heightForWidth(160), static_cast<int>(std::ceil(lines * 1.3 * 12)));
}

TEST(TextBlockTest, TextThatFillsItsRowWrapsOverAsManyLinesAsItNeeds)
{
    const auto context = test::makeUiContext();
    TextBlock text(*context, TextRole::bodySmall);
    text.setLineHeight(1.3);
    text.setFillsWidth(true);
    // Forty words joined by single spaces fit on one line at 2000 px but need many lines at 150
    // px.
    text.setText(QStringLiteral("word ").repeated(40).trimmed());
    const int narrow = text.heightForWidth(150);
    const int wide = text.heightForWidth(2000);
    EXPECT_EQ(wide, 16);  // one line of 15.6 px
    EXPECT_GT(narrow, 4 * wide);
    // An unbroken run of characters wraps too rather than running out.
    text.setText(QString(200, QLatin1Char('x')));
    EXPECT_GT(text.heightForWidth(150), wide);
}

} // namespace
} // namespace stelmar::ui
