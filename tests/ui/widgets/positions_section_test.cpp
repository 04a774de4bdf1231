/*
 * Exercises PositionsSection and its PositionTile children. Each test builds an account view from
 * the leg and limits fixtures, hands it to setView and reads the tiles' texts(), the header
 * columns and child widgets found by object name. The cases cover usage of the position limit and
 * its tone thresholds, side and leverage badges under the margin basis, the width at which the
 * size column disappears, and the empty state. They also cover reuse of tiles across views while
 * the scroll position is kept. settle() and countOf() are helpers for flushing layout and reading
 * the count label, and the last test saves screenshots in both themes.
 */
#include "ui/widgets/positions_section.h"

#include "section_fixtures.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/widgets/shared_widgets.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace stelmar::ui {
namespace {

using test::accountView;
using test::leg;
using test::limits;

// Same flush as in the orders tests: layout requests first, then one pass of the event loop.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// Returns an empty string when no sectionCount label exists, so a missing label fails the
// comparison instead of dereferencing null.
QString countOf(QWidget& section)
{
    auto* count = section.findChild<QLabel*>(QStringLiteral("sectionCount"));
    return count ? count->text() : QString();
}

// Usage is notional divided by the position limit. 900/1000 = 0.9 is at the danger threshold and
// sets nearLimit, 700/1000 = 0.7 is the lowest warning value and 699/1000 = 0.699 stays muted. A
// missing or zero limit gives no usage and no text.
TEST(PositionTileTest, UsageOfThePositionLimitColoursLineAndBorder)
{
    const auto context = test::makeUiContext();
    struct Case {
        const char* name;
        std::optional<const char*> limit;
        const char* notional;
        std::optional<double> usage;
        CellTone tone;
        bool nearLimit;
        QString text;
    };
    const QChar thin(0x2009);
    // The expected percent text keeps one decimal for 90.0, 70.0 and 69.9 but none for 150.
    const std::vector<Case> cases = {
        {"exactly 90 %", "1000", "900", 0.9, CellTone::danger, true,
         QStringLiteral("90.0% of limit 1") + thin + QStringLiteral("000.00 USDT")},
        {"over the limit", "1000", "1500", 1.5, CellTone::danger, true,
         QStringLiteral("150% of limit 1") + thin + QStringLiteral("000.00 USDT")},
        {"exactly 70 %", "1000", "700", 0.7, CellTone::warning, false,
         QStringLiteral("70.0% of limit 1") + thin + QStringLiteral("000.00 USDT")},
        {"below 70 %", "1000", "699", 0.699, CellTone::muted, false,
         QStringLiteral("69.9% of limit 1") + thin + QStringLiteral("000.00 USDT")},
        {"no position limit", std::nullopt, "5000", std::nullopt, CellTone::muted, false, QString()},
        {"a zero limit is no limit", "0", "5000", std::nullopt, CellTone::muted, false, QString()},
    };
    for (const Case& c : cases) {
        PositionsSection section(*context);
        section.setView(accountView(limits(c.limit, std::nullopt), {leg("BTCUSDT", PositionSide::long_, c.notional)}));
        ASSERT_EQ(section.tiles().size(), 1u) << c.name;
        const PositionTileTexts& texts = section.tiles()[0]->texts();
        // Usage must be present exactly when the case expects it before its value and tone are
        // compared.
        ASSERT_EQ(texts.usage.has_value(), c.usage.has_value()) << c.name;
        if (c.usage) {
            EXPECT_DOUBLE_EQ(*texts.usage, *c.usage) << c.name;
            EXPECT_EQ(texts.usageTone, c.tone) << c.name;
        }
        EXPECT_EQ(texts.nearLimit, c.nearLimit) << c.name;
        EXPECT_EQ(texts.usageText, c.text) << c.name;
    }
}

TEST(PositionTileTest, SideLeverageFiguresAndProfitColour)
{
    const auto context = test::makeUiContext();
    RiskLimits margin = limits("1000", std::nullopt);
    // With the margin basis, value and usage are taken from notional divided by leverage rather
    // than from notional.
    margin.basis = LimitBasis::margin;
    PositionsSection section(*context);
    section.setView(accountView(margin, {
                                            leg("ETHUSDT", PositionSide::short_, "3000", "-12.346", 0, "12.5", "1.50"),
                                            leg("BTCUSDT", PositionSide::long_, "2000", "7", 0, "20"),
                                            leg("SOLUSDT", PositionSide::long_, "100", "0"),
                                        }));
    const auto tiles = section.tiles();
    ASSERT_EQ(tiles.size(), 3u);
    // In the view's order, not sorted.
    EXPECT_EQ(tiles[0]->texts().symbol, "ETHUSDT");
    EXPECT_EQ(tiles[1]->texts().symbol, "BTCUSDT");

    // The short ETHUSDT leg: 3000 / 12.5 = 240 as its value, and 240 / 1000 = 0.24 as usage of the
    // 1000 limit.
    const PositionTileTexts& shortLeg = tiles[0]->texts();
    EXPECT_FALSE(shortLeg.isLong);
    EXPECT_EQ(shortLeg.badge, "Short 12.5x");
    // A size of 1.50 is shown trimmed to 1.5.
    EXPECT_EQ(shortLeg.size, "1.5");
    EXPECT_EQ(shortLeg.value, "240.00") << "margin basis: 3000 / 12.5";
    // -12.346 rounds to -12.35 and a loss takes the danger tone. A gain is shown with a + sign in
    // the success tone, and exactly zero is plain with no sign.
    EXPECT_EQ(shortLeg.pnl, "-12.35");
    EXPECT_EQ(shortLeg.pnlTone, CellTone::danger);
    EXPECT_DOUBLE_EQ(*shortLeg.usage, 0.24);

    EXPECT_EQ(tiles[1]->texts().badge, "Long 20x");
    EXPECT_EQ(tiles[1]->texts().pnl, "+7.00");
    EXPECT_EQ(tiles[1]->texts().pnlTone, CellTone::success);
    EXPECT_EQ(tiles[2]->texts().pnl, "0.00");
    EXPECT_EQ(tiles[2]->texts().pnlTone, CellTone::plain);
    EXPECT_EQ(countOf(section), "3");
}

// Below 516 pixels the size column is dropped from both the tile and the header, which leaves two
// columns with PnL last; widening to 700 brings it back.
TEST(PositionsSectionTest, SizeColumnFollowsTheWidth)
{
    const auto context = test::makeUiContext();
    PositionsSection section(*context);
    section.setView(accountView(limits("1000", std::nullopt), {leg("BTCUSDT", PositionSide::long_, "500")}));
    section.show();
    auto* header = section.findChild<MiniTableHeader*>(QStringLiteral("positionsTableHeader"));
    ASSERT_NE(header, nullptr);
    for (const auto& [width, showsSize] : std::vector<std::pair<int, bool>>{{516, true}, {515, false}, {700, true}}) {
        section.resize(width, 300);
        settle();
        EXPECT_EQ(section.tiles()[0]->showsSize(), showsSize) << width;
        EXPECT_EQ(header->columns().size(), showsSize ? 3u : 2u) << width;
        EXPECT_EQ(header->columns().back().label, "PnL, USDT") << width;
    }
}

// The section first shows one leg and then an empty view, so this checks the removal of an
// existing tile, the hidden header and the empty state together.
TEST(PositionsSectionTest, EmptyStateWithCountZero)
{
    const auto context = test::makeUiContext();
    PositionsSection section(*context);
    section.setView(accountView(limits("1000", std::nullopt), {leg("BTCUSDT", PositionSide::long_, "500")}));
    section.show();
    section.setView(accountView(limits("1000", std::nullopt)));
    settle();
    auto* empty = section.findChild<EmptyState*>(QStringLiteral("positionsEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), context->l10n().noPositions());
    EXPECT_FALSE(section.findChild<MiniTableHeader*>(QStringLiteral("positionsTableHeader"))->isVisible());
    EXPECT_TRUE(section.tiles().empty());
    EXPECT_TRUE(section.findChildren<PositionTile*>().empty()) << "a closed position's tile is gone";
    EXPECT_EQ(countOf(section), "0");
}

// Tiles are matched to positions across views rather than rebuilt. A leg inserted at the front
// shifts every kept tile one place down, the erased leg's tile is deleted, and the swapped hedge
// pair keep their own tiles.
TEST(PositionsSectionTest, NewViewUpdatesTilesInPlaceAndKeepsTheScroll)
{
    const auto context = test::makeUiContext();
    std::vector<Position> legs;
    for (int i = 0; i < 30; ++i) {
        legs.push_back(leg("SYM" + std::to_string(i) + "USDT", PositionSide::long_, "500", "1"));
    }
    // A hedge-mode pair of one symbol: two tiles, told apart by their leg index.
    legs.push_back(leg("BTCUSDT", PositionSide::long_, "100", "1", 1));
    legs.push_back(leg("BTCUSDT", PositionSide::short_, "200", "1", 2));

    QScrollArea area;
    auto* section = new PositionsSection(*context);
    area.setWidget(section);
    area.setWidgetResizable(true);
    area.resize(600, 400);
    section->setView(accountView(limits("1000", std::nullopt), legs));
    area.show();
    settle();
    // Waits for the layout to make the content tall enough for scroll value 900.
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.verticalScrollBar()->maximum() > 1000; }));
    area.verticalScrollBar()->setValue(900);

    const std::vector<PositionTile*> before = section->tiles();
    QPointer<PositionTile> closed = before[5];
    // Prices move, one leg closes, one opens at the top, the hedge legs swap.
    std::vector<Position> next = legs;
    for (Position& p : next) {
        p.unrealisedPnl = Decimal(-3);
    }
    // Erasing index 5 and then inserting at the front cancel out from index 6 on, so after[6] is
    // before[6], while after[1] to after[5] are before[0] to before[4].
    next.erase(next.begin() + 5);
    std::swap(next[next.size() - 1], next[next.size() - 2]);
    // The new short leg's notional of 950 is 95% of the 1000 limit, above the 0.9 threshold, so
    // its tile is near the limit.
    next.insert(next.begin(), leg("NEWUSDT", PositionSide::short_, "950"));
    section->setView(accountView(limits("1000", std::nullopt), next));
    settle();

    const std::vector<PositionTile*> after = section->tiles();
    ASSERT_EQ(after.size(), next.size());
    EXPECT_EQ(after[1], before[0]);
    EXPECT_EQ(after[5], before[4]);
    EXPECT_EQ(after[6], before[6]) << "the tiles after a closed leg move up";
    EXPECT_EQ(after[after.size() - 1], before[before.size() - 2]) << "hedge legs keep their tiles";
    EXPECT_EQ(after[after.size() - 2], before[before.size() - 1]);
    EXPECT_TRUE(closed.isNull());
    // Every leg's PnL was set to -3, and the reused tile shows the new figure.
    EXPECT_EQ(after[1]->texts().pnl, "-3.00");
    EXPECT_EQ(after[0]->texts().symbol, "NEWUSDT");
    EXPECT_TRUE(after[0]->isVisible()) << "a tile made for a shown section shows";
    EXPECT_TRUE(after[0]->texts().nearLimit);
    EXPECT_EQ(area.verticalScrollBar()->value(), 900);
    // Tiles sit one below the other, 6 px apart, in the new order.
    for (std::size_t i = 1; i < after.size(); ++i) {
        // bottom() is inclusive, hence the + 1 before the 6 px gap.
        EXPECT_EQ(after[i]->geometry().top(), after[i - 1]->geometry().bottom() + 1 + 6) << i;
    }
}

// Saves images of a populated and an empty section per theme at widths 600 and 480, including how
// a very long symbol fits in a tile.
TEST(PositionsSectionTest, Screenshots)
{
    for (const bool dark : {false, true}) {
        const auto context = test::makeUiContext(dark ? AppTheme::dark() : AppTheme::light());
        QWidget page;
        auto* box = test::sectionPage(page, *context);
        auto* section = new PositionsSection(*context, &page);
        box->addWidget(section);
        auto* empty = new PositionsSection(*context, &page);
        box->addWidget(empty);
        box->addStretch(1);
        section->setView(accountView(limits("1000", std::nullopt),
                                     {
                                         leg("BTCUSDT", PositionSide::long_, "1250.5", "35.2", 0, "10", "0.012"),
                                         leg("ETHUSDT", PositionSide::short_, "920", "-14.8", 0, "25", "0.3"),
                                         leg("SOLUSDT", PositionSide::long_, "740", "0", 0, "5", "4"),
                                         leg("1000PEPEUSDT_LONG_SYMBOL_NAME", PositionSide::long_, "120", "1.1",
                                             0, "3", "1200000"),
                                     }));
        empty->setView(accountView(limits(std::nullopt, std::nullopt)));
        for (const int width : {600, 480}) {
            page.resize(width, 620);
            page.show();
            test::saveScreenshot(page, QStringLiteral("positions_section_%1_%2")
                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                           .arg(width));
        }
    }
}

} // namespace
} // namespace stelmar::ui
