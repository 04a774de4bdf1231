/*
 * Drives OrdersSection, its OrderTile children and the free function orderPriceLabel through
 * GoogleTest cases, reading results from each tile's texts() and from child widgets found by
 * object name. Each test builds an account view from the shared fixtures (limits, leg, order,
 * accountView), passes it to setView and then checks one of these: captions, the
 * over-the-entry-limit marker, column visibility at given widths, or tile identity across
 * successive views. Geometry checks call settle() first so that pending layout requests are
 * handled before widths and positions are read. The last test renders a filled and an empty
 * section in both themes at several widths to image files.
 */
#include "ui/widgets/orders_section.h"

#include "section_fixtures.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/widgets/shared_widgets.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace stelmar::ui {
namespace {

using test::accountView;
using test::leg;
using test::limits;
using test::order;

// Flushes posted layout requests and then runs the event loop once, so that resize and setView
// results reach tile geometry and column visibility before a test reads them; without it the
// checks would see the previous layout.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// U+2009 thin space, which the expected money strings below place between thousand groups.
const QString thin(QChar(0x2009));

// Two decimals are used when rounding to two would not change the price: 30000.5 becomes 30
// 000.50, but 0.005 and 1234.5678 keep all their digits because two decimals would lose some.
TEST(OrderPriceLabelTest, MoneyFormatUnlessTwoDecimalsWouldChangeThePrice)
{
    const auto l = lookupL(QStringLiteral("en"));
    struct Case {
        std::optional<const char*> price;
        std::optional<const char*> trigger;
        QString text;
    };
    // With only a trigger the label is the trigger prefixed by ≈; with neither a price nor a
    // trigger it is the localised market caption.
    const std::vector<Case> cases = {
        {"30000.5", std::nullopt, "30" + thin + "000.50"},
        {"0.01", std::nullopt, "0.01"},
        {"0.005", std::nullopt, "0.005"},
        {"0.00001234", std::nullopt, "0.00001234"},
        {"1234.5678", std::nullopt, "1" + thin + "234.5678"},
        {"12345678.125", std::nullopt, "12" + thin + "345" + thin + "678.125"},
        {"64000", "63000", "64" + thin + "000.00"},  // the limit price wins over the trigger
        {std::nullopt, "50", QStringLiteral("≈50.00")},
        {std::nullopt, "0.0042", QStringLiteral("≈0.0042")},
        {std::nullopt, std::nullopt, l->orderMarket()},
    };
    for (const Case& c : cases) {
        // Only the price and trigger vary between cases; the other arguments stay fixed so that
        // only orderPriceLabel's choice between the two is checked.
        const OpenOrder o = order("1", "XUSDT", "Buy", "1", c.price, false, "0", c.trigger);
        // The streamed values, with - for an absent one, name the failing case in the output.
        EXPECT_EQ(orderPriceLabel(*l, o), c.text) << c.price.value_or("-") << " / " << c.trigger.value_or("-");
    }
}

// The cases check that the tile is over the limit when quantity times limit price exceeds a
// positive, switched-on entry limit on an order that is not reduce-only, and not in the other
// cases listed.
TEST(OrderTileTest, OverTheEntryLimitAndMarkers)
{
    const auto context = test::makeUiContext();
    // The marker names the limit formatted as money with the thin-space separator, so 1000 becomes
    // 1 000.00 USDT.
    const QString overText = "Over the entry limit · of 1" + thin + "000.00 USDT";
    struct Case {
        const char* name;
        RiskLimits limits;
        OpenOrder order;
        std::vector<Position> positions;
        bool over;
        QString value;
        QString filled;
    };
    // Worked numbers: 20 × 100 = 2000 is over the 1000 limit; 10 × 100 = 1000 is not, since equal
    // is not over. A market order has no price, so without a position its value is a dash, and
    // with a BTCUSDT position it is 2000 and over.
    const std::vector<Case> cases = {
        {"over", limits(std::nullopt, "1000"), order("1", "BTCUSDT", "Buy", "20", "100"), {}, true, "2" + thin + "000.00",
         ""},
        {"exactly at the limit", limits(std::nullopt, "1000"), order("1", "BTCUSDT", "Buy", "10", "100"), {}, false,
         "1" + thin + "000.00", ""},
        {"reduce-only is never over", limits(std::nullopt, "1000"),
         order("1", "BTCUSDT", "Sell", "20", "100", true, "0.4"), {}, false, "2" + thin + "000.00", "filled 0.4"},
        {"switched off", limits(std::nullopt, "1000", false), order("1", "BTCUSDT", "Buy", "20", "100"), {}, false,
         "2" + thin + "000.00", ""},
        {"no entry limit", limits("1000", std::nullopt), order("1", "BTCUSDT", "Buy", "20", "100"), {}, false,
         "2" + thin + "000.00", ""},
        {"zero entry limit", limits(std::nullopt, "0"), order("1", "BTCUSDT", "Buy", "20", "100"), {}, false,
         "2" + thin + "000.00", ""},
        {"market order without a position has no value", limits(std::nullopt, "1"),
         order("1", "BTCUSDT", "Buy", "20", std::nullopt), {}, false, QStringLiteral("—"), ""},
        {"market order valued at the position's mark price", limits(std::nullopt, "1000"),
         order("1", "BTCUSDT", "Buy", "20", std::nullopt), {leg("BTCUSDT", PositionSide::long_, "10")}, true,
         "2" + thin + "000.00", ""},
    };
    for (const Case& c : cases) {
        // A fresh section per case keeps the tiles of one case out of the next.
        OrdersSection section(*context);
        section.setView(accountView(c.limits, c.positions, {c.order}));
        ASSERT_EQ(section.tiles().size(), 1u) << c.name;
        const OrderTileTexts& texts = section.tiles()[0]->texts();
        EXPECT_EQ(texts.overLimit, c.over) << c.name;
        EXPECT_EQ(texts.overLimitText, c.over ? overText : QString()) << c.name;
        EXPECT_EQ(texts.value, c.value) << c.name;
        EXPECT_EQ(texts.filledBadge, c.filled) << c.name;
        EXPECT_EQ(texts.reduceOnly, c.order.reduceOnly) << c.name;
        // Markers show when any of over-limit, reduce-only or a non-empty filled badge holds.
        EXPECT_EQ(texts.hasMarkers(), c.over || c.order.reduceOnly || !c.filled.isEmpty()) << c.name;
    }
}

// Buy maps to a Long badge and Sell to Short, in view order, and the section count shows the
// number of orders.
TEST(OrderTileTest, SideCaptionAndColour)
{
    const auto context = test::makeUiContext();
    OrdersSection section(*context);
    section.setView(accountView(limits(std::nullopt, std::nullopt), {},
                                {order("1", "BTCUSDT", "Buy", "1", "100"), order("2", "ETHUSDT", "Sell", "2", "100")}));
    const auto tiles = section.tiles();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_TRUE(tiles[0]->texts().isBuy);
    EXPECT_EQ(tiles[0]->texts().badge, "Long");
    EXPECT_FALSE(tiles[1]->texts().isBuy);
    EXPECT_EQ(tiles[1]->texts().badge, "Short");
    EXPECT_EQ(tiles[1]->texts().size, "2");
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("sectionCount"))->text(), "2");
}

// One shown section is resized repeatedly. The size column drops first, below 520, and the price
// column drops below 424. Both return when the width grows again to 800.
TEST(OrdersSectionTest, SizeThenPriceColumnGoAsTheSectionNarrows)
{
    const auto context = test::makeUiContext();
    OrdersSection section(*context);
    section.setView(accountView(limits(std::nullopt, std::nullopt), {}, {order("1", "BTCUSDT", "Buy", "1", "100")}));
    section.show();
    struct Case {
        int width;
        bool size;
        bool price;
    };
    for (const Case& c : std::vector<Case>{{520, true, true}, {519, false, true}, {424, false, true},
                                           {423, false, false}, {200, false, false}, {800, true, true}}) {
        section.resize(c.width, 200);
        settle();
        const OrderTile* tile = section.tiles()[0];
        EXPECT_EQ(tile->showsSize(), c.size) << c.width;
        EXPECT_EQ(tile->showsPrice(), c.price) << c.width;
        // The value column stays the last header column at every width tried.
        EXPECT_EQ(section.columns().back().label, "Value, USDT") << c.width;
    }
}

// An account with no orders shows the EmptyState child, titled with the localised no-orders text,
// and a count of 0.
TEST(OrdersSectionTest, EmptyStateWithCountZero)
{
    const auto context = test::makeUiContext();
    OrdersSection section(*context);
    section.setView(accountView(limits(std::nullopt, std::nullopt)));
    section.show();
    settle();
    auto* empty = section.findChild<EmptyState*>(QStringLiteral("ordersEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), context->l10n().noOrders());
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("sectionCount"))->text(), "0");
}

// Tiles are matched to orders by id. After a view drops the first of 60 orders, each remaining
// tile object is reused one slot earlier, the removed tile is deleted and a new tile is appended,
// while the scroll position stays put.
TEST(OrdersSectionTest, TilesFollowTheirOrderIdAcrossViews)
{
    const auto context = test::makeUiContext();
    std::vector<OpenOrder> orders;
    for (int i = 0; i < 60; ++i) {
        orders.push_back(order("o" + std::to_string(i), "BTCUSDT", "Buy", "1", "100"));
    }
    QScrollArea area;
    // The section is created without a parent; setWidget hands it to the scroll area, which then
    // owns it.
    auto* section = new OrdersSection(*context);
    area.setWidget(section);
    area.setWidgetResizable(true);
    area.resize(600, 400);
    section->setView(accountView(limits(std::nullopt, "1000"), {}, orders));
    area.show();
    settle();
    // Waits until the layout has made the content tall enough that scrolling to 1200 is in range.
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.verticalScrollBar()->maximum() > 1500; }));
    area.verticalScrollBar()->setValue(1200);
    const std::vector<OrderTile*> before = section->tiles();
    // QPointer turns null when the tile is deleted, which is how the test sees the filled order's
    // tile go.
    QPointer<OrderTile> gone = before[0];

    // One order fills and leaves, one grows over the limit (a marker row
    // appears and the tile grows), one is placed, the others are unchanged.
    std::vector<OpenOrder> next(orders.begin() + 1, orders.end());
    // next[10] is the order with id o11. Its quantity 50 × price 100 = 5000 exceeds the 1000 entry
    // limit, so its tile gains the marker row.
    next[10].qty = Decimal(50);
    next.push_back(order("new", "ETHUSDT", "Sell", "1", "100"));
    section->setView(accountView(limits(std::nullopt, "1000"), {}, next));
    settle();

    const std::vector<OrderTile*> after = section->tiles();
    ASSERT_EQ(after.size(), next.size());
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(after.back()->texts().symbol, "ETHUSDT");
    EXPECT_TRUE(after.back()->isVisible());
    for (std::size_t i = 0; i + 1 < after.size(); ++i) {
        // This compares identity, not just equal content: each surviving tile is the same object,
        // one slot earlier.
        EXPECT_EQ(after[i], before[i + 1]) << i;
    }
    EXPECT_TRUE(after[10]->texts().overLimit);
    EXPECT_GT(after[10]->height(), after[9]->height());
    // Tiles stack with a 6 px gap; geometry bottom() is inclusive, hence the + 1.
    EXPECT_EQ(after[11]->geometry().top(), after[10]->geometry().bottom() + 1 + 6);
    // Reusing tiles in place leaves the scroll value unchanged.
    EXPECT_EQ(area.verticalScrollBar()->value(), 1200);
}

// Switching the context's catalog to Russian re-renders tiles and header captions that are already
// built, without a new setView.
TEST(OrdersSectionTest, ALanguageChangeRewritesCaptionsAndTiles)
{
    const auto context = test::makeUiContext();
    OrdersSection section(*context);
    section.resize(600, 300);
    // Order 1 is 20 × 100 = 2000, over the 1000 entry limit, with 0.5 filled. Order 2 has no
    // price, so it shows the market caption.
    section.setView(accountView(limits(std::nullopt, "1000"), {},
                                {order("1", "BTCUSDT", "Buy", "20", "100", false, "0.5"),
                                 order("2", "BTCUSDT", "Sell", "1", std::nullopt)}));
    section.show();
    settle();
    context->setCatalog(lookupL(QStringLiteral("ru")));
    const L& ru = context->l10n();
    const auto tiles = section.tiles();
    EXPECT_EQ(tiles[0]->texts().badge, ru.sideLong());
    EXPECT_TRUE(tiles[0]->texts().overLimitText.startsWith(ru.orderOverLimit()));
    EXPECT_EQ(tiles[0]->texts().filledBadge, ru.orderFilled() + " 0.5");
    EXPECT_EQ(tiles[1]->texts().price, ru.orderMarket());
    auto* header = section.findChild<MiniTableHeader*>(QStringLiteral("ordersTableHeader"));
    EXPECT_EQ(header->leading(), ru.colSymbol());
    EXPECT_EQ(header->columns().front().label, ru.colSize());
    EXPECT_TRUE(tiles[0]->showsSize()) << "the kept columns are still recognised in the new language";
    EXPECT_EQ(section.findChild<ElidedLabel*>(QStringLiteral("sectionTitle"))->text(), ru.ordersTitle());
}

// Renders one populated and one empty section on the same page for both themes at widths 600, 480
// and 400, so the narrowing rules can be seen in the images.
TEST(OrdersSectionTest, Screenshots)
{
    for (const bool dark : {false, true}) {
        const auto context = test::makeUiContext(dark ? AppTheme::dark() : AppTheme::light());
        QWidget page;
        auto* box = test::sectionPage(page, *context);
        auto* section = new OrdersSection(*context, &page);
        box->addWidget(section);
        auto* empty = new OrdersSection(*context, &page);
        box->addWidget(empty);
        box->addStretch(1);
        // The mix covers a priced order, a partly filled one, a tiny-priced reduce-only order, a
        // trigger-only market order, a plain market order, and a reduce-only order on ETHUSDT,
        // where a position exists.
        section->setView(accountView(
            limits(std::nullopt, "1000"), {leg("ETHUSDT", PositionSide::long_, "500")},
            {
                order("1", "BTCUSDT", "Buy", "0.05", "64250.5"),
                order("2", "ETHUSDT", "Buy", "1.2", "3100", false, "0.4"),
                order("3", "PEPEUSDT", "Sell", "25000000", "0.00001234", true, "0"),
                order("4", "SOLUSDT", "Sell", "3", std::nullopt, false, "0", "142.5"),
                order("5", "XRPUSDT", "Buy", "100", std::nullopt),
                order("6", "ETHUSDT", "Sell", "0.5", "3200", true, "0.1"),
            }));
        empty->setView(accountView(limits(std::nullopt, std::nullopt)));
        for (const int width : {600, 480, 400}) {
            page.resize(width, 660);
            page.show();
            test::saveScreenshot(page, QStringLiteral("orders_section_%1_%2")
                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                           .arg(width));
        }
    }
}

} // namespace
} // namespace stelmar::ui
