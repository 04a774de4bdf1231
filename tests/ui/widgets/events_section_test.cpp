/*
 * Tests the event tile and the events section that lists enforcement events. The tile tests check
 * icon and tone colour for each kind and outcome, and where the time, symbol and message sit. The
 * section tests cover the row cap and newest-first order, tile reuse when an event is added on
 * top, and row growth for wrapped text. They also cover the count label, the empty state, and
 * re-rendering times after the time zone changes. Each check calls settle() after a change so the
 * layout has run before geometry is read; the last test saves light and dark screenshots.
 */
#include "ui/widgets/events_section.h"

#include "section_fixtures.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/format/formatters.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/shared_widgets.h"
#include "ui/widgets/text_block.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace stelmar::ui {
namespace {

using test::event;

// Delivers queued LayoutRequest events so layouts assign real geometry, then runs the rest of the
// queue; checks on x(), y() or visibility read stale values without it.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// Reads the section's header count label, which the tests compare against the full event count as
// a decimal string.
QString countOf(QWidget& section)
{
    return section.findChild<QLabel*>(QStringLiteral("sectionCount"))->text();
}

// Table of expected results: for the three action kinds a failure turns success green into danger,
// the three advisory kinds are warning, and error is danger whatever the outcome.
TEST(EventTileTest, IconAndColourByKindAndOutcome)
{
    const auto context = test::makeUiContext();
    const AppSemantics sem = context->semantics();
    struct Case {
        EnforcementKind kind;
        bool success;
        Icon icon;
        QColor color;
    };
    const std::vector<Case> cases = {
        {EnforcementKind::positionReduced, true, Icon::compress, sem.success},
        {EnforcementKind::positionReduced, false, Icon::compress, sem.danger},
        {EnforcementKind::orderShrunk, true, Icon::unfoldLess, sem.success},
        {EnforcementKind::orderShrunk, false, Icon::unfoldLess, sem.danger},
        {EnforcementKind::orderCancelled, true, Icon::block, sem.success},
        {EnforcementKind::orderCancelled, false, Icon::block, sem.danger},
        {EnforcementKind::limitHitNoAction, true, Icon::infoOutline, sem.warning},
        {EnforcementKind::outcomeUnknown, true, Icon::sync, sem.warning},
        {EnforcementKind::entryFilledFirst, true, Icon::bolt, sem.warning},
        {EnforcementKind::error, true, Icon::errorOutline, sem.danger},
        {EnforcementKind::error, false, Icon::errorOutline, sem.danger},
    };
    // One tile is reused for every case, so each setEvent must replace the icon and tone left by
    // the previous case.
    EventTile tile(*context);
    for (const Case& c : cases) {
        tile.setEvent(event(c.kind, "BTCUSDT", "msg", c.success));
        EXPECT_EQ(eventIcon(c.kind), c.icon) << toString(c.kind);
        // The tone is taken from the event the tile now holds, so this also checks that setEvent
        // stored the event it was given.
        EXPECT_EQ(toneColor(*context, eventTone(*tile.event())), c.color) << toString(c.kind) << c.success;
        auto* icon = tile.findChild<IconGlyph*>(QStringLiteral("eventIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->icon(), c.icon) << toString(c.kind);
    }
}

TEST(EventTileTest, TimeSymbolMessageAndTheFullDateAsTooltip)
{
    const auto context = test::makeUiContext();
    EventTile tile(*context);
    // A fixed width and show() give the layout real geometry to compare.
    tile.resize(500, 60);
    tile.show();
    const EnforcementEvent reduced = event(EnforcementKind::positionReduced, "BTCUSDT", "Позиция сокращена");
    tile.setEvent(reduced);
    settle();
    auto* icon = tile.findChild<IconGlyph*>(QStringLiteral("eventIcon"));
    auto* time = tile.findChild<ElidedLabel*>(QStringLiteral("eventTime"));
    auto* symbol = tile.findChild<ElidedLabel*>(QStringLiteral("eventSymbol"));
    auto* message = tile.findChild<TextBlock*>(QStringLiteral("eventMessage"));
    // The icon's tooltip carries the full date and time, while the time label shows only the time
    // of day.
    EXPECT_EQ(icon->toolTip(), formatDateTime(reduced.at));
    EXPECT_EQ(time->text(), formatTime(reduced.at));
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_EQ(symbol->text(), "BTCUSDT");
    EXPECT_EQ(message->text(), QStringLiteral("Позиция сокращена"));
    // The message must start more than the 10 px spacing past the symbol's right edge.
    EXPECT_GT(message->x(), symbol->geometry().right() + 10);

    // An account-level error has no symbol and no gap: the message follows the time.
    tile.setEvent(event(EnforcementKind::error, "", "Bybit error 10003"));
    settle();
    EXPECT_FALSE(symbol->isVisible());
    // geometry().right() is the last pixel column, so +1 is the first free column and +10 the
    // spacing: a time label ending at x 60 puts the message at 71.
    EXPECT_EQ(message->x(), time->geometry().right() + 1 + 10);
}

TEST(EventsSectionTest, ShowsTheFirstRowsNewestFirstAndCountsAll)
{
    const auto context = test::makeUiContext();
    std::vector<EnforcementEvent> events;
    // Timestamps fall by one second per index, so index 0 is newest and the vector is already in
    // the order the section shows.
    for (int i = 0; i < 25; ++i) {
        events.push_back(event(EnforcementKind::orderCancelled, "BTCUSDT", "event " + std::to_string(i), true,
                               1'741'345'509 - i));
    }
    EventsSection section(*context);
    section.resize(520, 800);
    section.setEvents(events);
    section.show();
    settle();
    const auto rows = section.tiles();
    // With 25 events only 20 tiles exist, yet the count below still reports all 25.
    ASSERT_EQ(rows.size(), 20u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(*rows[i]->event(), events[i]) << i;
        EXPECT_TRUE(rows[i]->isVisible()) << i;
    }
    EXPECT_EQ(countOf(section), "25");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // right() + 1 is the next pixel and one more is the 1 px divider, hence the + 2 used in
        // later checks.
        EXPECT_EQ(rows[i]->y(), rows[i - 1]->geometry().bottom() + 1 + 1) << "a 1 px divider between rows " << i;
    }

    // A new event arrives on top: the rows that still show an event keep it
    // and move down; the new one takes a row, the last one drops out.
    events.insert(events.begin(), event(EnforcementKind::error, "", "new", false, 1'741'345'600));
    section.setEvents(events);
    settle();
    const auto shifted = section.tiles();
    ASSERT_EQ(shifted.size(), 20u);
    EXPECT_EQ(shifted[0]->event()->message, "new");
    for (std::size_t i = 1; i < shifted.size(); ++i) {
        // The same tile pointers appear one slot lower, so the section moves existing tiles
        // instead of recreating them; event 19 falls off the end.
        EXPECT_EQ(shifted[i], rows[i - 1]) << i;
        EXPECT_EQ(*shifted[i]->event(), events[i]) << i;
        EXPECT_EQ(shifted[i]->y(), shifted[i - 1]->geometry().bottom() + 2) << i;
    }
    EXPECT_EQ(countOf(section), "26");

    // A row whose new message wraps grows, and the rows below make room.
    events[0].message = std::string(40, 'x') + QStringLiteral(" слово").repeated(40).toStdString();
    section.setEvents(events);
    settle();
    const auto grown = section.tiles();
    EXPECT_GT(grown[0]->height(), grown[1]->height() + 30);
    EXPECT_EQ(grown[1]->y(), grown[0]->geometry().bottom() + 2);
    // mapTo gives the last tile's bottom in section coordinates; heightForWidth must reach it so a
    // parent layout reserves the space.
    EXPECT_GE(section.heightForWidth(section.width()), grown[19]->mapTo(&section, QPoint(0, grown[19]->height())).y())
        << "the section asks for the room its rows need";

    // Fewer events than rows: only as many rows as events.
    events.resize(3);
    section.setEvents(events);
    settle();
    ASSERT_EQ(section.tiles().size(), 3u);
    // Counting all EventTile children shows the surplus tiles are removed, not just hidden.
    EXPECT_EQ(section.findChildren<EventTile*>().size(), 3);
    EXPECT_EQ(section.tiles()[2]->event()->message, "event 1");
}

TEST(EventsSectionTest, TimesFollowTheZoneTheComputerIsNowIn)
{
    // Saves the caller's TZ so it can be restored after the test changes it.
    const std::optional<std::string> zone =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
    // tzset makes the C library reread TZ; a null name unsets the variable to restore a zone that
    // was absent.
    const auto setZone = [](const char* name) {
        if (name) {
            setenv("TZ", name, 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    };
    // UTC is set before the context exists, so the first render uses it.
    setZone("UTC");
    const auto context = test::makeUiContext();
    // 2025-03-07 11:05:09 UTC.
    const std::vector<EnforcementEvent> events = {
        event(EnforcementKind::positionReduced, "BTCUSDT", "cut", true, 1'741'345'509)};
    EventsSection section(*context);
    section.resize(520, 300);
    section.setEvents(events);
    section.show();
    settle();
    // The label pointers are taken once; later checks read these same widgets, so the tile updates
    // in place.
    auto* time = section.tiles().at(0)->findChild<ElidedLabel*>(QStringLiteral("eventTime"));
    auto* icon = section.tiles().at(0)->findChild<IconGlyph*>(QStringLiteral("eventIcon"));
    EXPECT_EQ(time->text(), QStringLiteral("11:05:09"));

    // The user travels; the next view of the same events shows them in the
    // new zone.
    setZone("Asia/Tokyo");
    section.setEvents(events);
    settle();
    // Tokyo is UTC+9, so 11:05:09 becomes 20:05:09 for the same instant.
    EXPECT_EQ(time->text(), QStringLiteral("20:05:09"));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("07.03.2025 20:05:09"));

    // No new view (an account without keys publishes none): the times follow
    // when the user comes back to the window.
    setZone("America/New_York");
    // sendEvent delivers WindowActivate synchronously with no new events set; New York is five
    // hours behind UTC on this date, giving 06:05:09.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&section, &activate);
    EXPECT_EQ(time->text(), QStringLiteral("06:05:09"));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("07.03.2025 06:05:09"));
    // Restores the saved zone; EXPECT failures don't leave the function early, so this line is
    // still reached after one fails.
    setZone(zone ? zone->c_str() : nullptr);
}

TEST(EventsSectionTest, EmptyListShowsTheEmptyStateAndZero)
{
    const auto context = test::makeUiContext();
    EventsSection section(*context);
    // Starting with one event makes the later empty call clear an existing tile rather than start
    // empty.
    section.setEvents({event(EnforcementKind::error, "", "x")});
    section.show();
    section.setEvents({});
    settle();
    auto* empty = section.findChild<EmptyState*>(QStringLiteral("eventsEmpty"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), context->l10n().noEvents());
    // The empty state replaces the events panel instead of showing beside it.
    EXPECT_FALSE(section.findChild<QWidget*>(QStringLiteral("eventsPanel"))->isVisible());
    EXPECT_TRUE(section.tiles().empty());
    EXPECT_EQ(countOf(section), "0");
}

TEST(EventsSectionTest, Screenshots)
{
    const std::vector<EnforcementEvent> events = {
        event(EnforcementKind::positionReduced, "BTCUSDT",
              "Позиция BTCUSDT сокращена на 0.004: стоимость 1 250.50 USDT выше лимита 1 000.00 USDT"),
        event(EnforcementKind::positionReduced, "ETHUSDT", "Не удалось сократить позицию ETHUSDT: Bybit error 110017",
              false),
        event(EnforcementKind::orderShrunk, "SOLUSDT", "Ордер уменьшен до 2.5"),
        event(EnforcementKind::orderCancelled, "XRPUSDT", "Ордер отменён: стоимость выше лимита входа"),
        event(EnforcementKind::limitHitNoAction, "DOGEUSDT", "Лимит превышен, но сокращать нечего"),
        event(EnforcementKind::outcomeUnknown, "BTCUSDT", "Исход неизвестен, проверяем"),
        event(EnforcementKind::entryFilledFirst, "ETHUSDT", "Ордер исполнился раньше, чем его успели уменьшить"),
        event(EnforcementKind::error, "", "Bybit error 10003: API key is invalid."),
    };
    // Each theme gets its own context and page, and the file name carries the theme.
    for (const bool dark : {false, true}) {
        const auto context = test::makeUiContext(dark ? AppTheme::dark() : AppTheme::light());
        QWidget page;
        auto* box = test::sectionPage(page, *context);
        // The page owns both sections through the parent, so they go when the stack page does at
        // the end of the iteration.
        auto* section = new EventsSection(*context, &page);
        section->setEvents(events);
        box->addWidget(section);
        auto* empty = new EventsSection(*context, &page);
        empty->setEvents({});
        box->addWidget(empty);
        // The stretch keeps both sections at their preferred heights, at the top of the page.
        box->addStretch(1);
        page.resize(560, 720);
        page.show();
        test::saveScreenshot(page, QStringLiteral("events_section_%1")
                                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
}

} // namespace
} // namespace stelmar::ui
