/*
 * Tests fitColumns, which takes columns given as label, width and priority plus the space left for
 * them, and returns the columns it keeps. The cases fit a rule in which each column costs its
 * width plus 12 and the leading column must keep at least 150. Under that rule the highest
 * priority goes first, the leftmost goes first on a tie, priority 0 is never dropped and a single
 * column always stays.
 */
#include "ui/widgets/mini_table.h"

#include <gtest/gtest.h>

namespace stelmar::ui {
namespace {

// Reduces columns to their labels so results compare as plain string lists.
QStringList labelsOf(const std::vector<MiniColumn>& columns)
{
    QStringList labels;
    for (const MiniColumn& column : columns) {
        labels << column.label;
    }
    return labels;
}

TEST(FitColumnsTest, DropsTheHighestPriorityFirstUntilTheLeadingColumnKeeps150)
{
    // At 516 the columns get 486; size, value and pnl cost 96 + 128 + 112 = 336, which leaves
    // exactly 150, so at 515 size goes.
    const std::vector<MiniColumn> positions = {{"size", 84, 2}, {"value", 116, 0}, {"pnl", 100, 0}};
    // 96 + 116 + 128 = 340 fits at 520; without size, 116 + 128 = 244 fits down to 424, and at 423
    // price goes too.
    const std::vector<MiniColumn> orders = {{"size", 84, 2}, {"price", 104, 1}, {"value", 116, 0}};
    // Three columns of 62 leave 149 at this width; a and b tie at priority 1, and a goes.
    const std::vector<MiniColumn> tie = {{"a", 50, 1}, {"b", 50, 1}, {"c", 50, 0}};
    struct Case {
        const char* name;
        const std::vector<MiniColumn>& columns;
        double width;  // the table's width; the columns get width - 30
        QStringList kept;
    };
    const std::vector<Case> cases = {
        {"positions keep all at 516", positions, 516, {"size", "value", "pnl"}},
        {"positions lose size at 515", positions, 515, {"value", "pnl"}},
        {"positions never lose priority 0", positions, 100, {"value", "pnl"}},
        {"orders keep all at 520", orders, 520, {"size", "price", "value"}},
        {"orders lose size at 519", orders, 519, {"price", "value"}},
        {"orders keep price at 424", orders, 424, {"price", "value"}},
        {"orders lose price at 423", orders, 423, {"value"}},
        {"a tie drops the leftmost first", tie, 30 + 150 + 3 * 62 - 1, {"b", "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labelsOf(fitColumns(c.columns, c.width - 30)), c.kept) << c.name;
    }
}

TEST(FitColumnsTest, ASingleColumnStaysHoweverNarrow)
{
    const std::vector<MiniColumn> single = {{"size", 84, 5}};
    // Even at zero width the one column is returned.
    EXPECT_EQ(labelsOf(fitColumns(single, 0)), QStringList{"size"});
    EXPECT_EQ(labelsOf(fitColumns({}, 0)), QStringList{});
}

} // namespace
} // namespace stelmar::ui
