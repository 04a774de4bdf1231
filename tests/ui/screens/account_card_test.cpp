/*
 * Exercises AccountCard and AccountHeader inside real shown windows, driving them only through
 * setView, the fixture's callbacks and a clock the test controls. Each test builds a view from
 * cardView and derives variants with changed or by editing its fields. It pushes them into a card
 * held by CardFixture and checks widgets found by object name. The callbacks record reconnects,
 * applied limits and draft changes, so button clicks and dialog choices can be checked without an
 * exchange. RedrawCounter and settleCard together measure whether a push causes layout or paint
 * work.
 */
#include "ui/screens/account_card.h"

#include "support/shown_text.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/widgets/api_keys_section.h"
#include "ui/format/formatters.h"
#include "ui/widgets/account_fixtures.h"
#include "ui/widgets/events_section.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/limit_field.h"
#include "ui/widgets/protection_section.h"
#include "ui/widgets/section_fixtures.h"
#include "ui/widgets/shared_widgets.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace stelmar::ui {
namespace {

using namespace std::chrono_literals;
using test::limitsOf;
using test::positionOf;

// Fixed reference time; every sync time and clock value below is an offset from it, so ages such
// as the stale threshold come out the same on each run.
const Timestamp kNow = fromEpochMicros(1'765'700'000'000'000);

// Baseline account: connected, with keys, limits of 1000 and 300, two positions, one open order
// and a sync two seconds before kNow; passing std::nullopt gives an account with no equity figure,
// as the header test needs.
AccountView cardView(std::optional<Decimal> equity = Decimal::fromString("12345.678"))
{
    AccountView::Fields fields;
    fields.id = "acc_7";
    fields.exchange = "Bybit";
    fields.label = "Main";
    fields.connection = ConnectionState::connected;
    fields.hasCredentials = true;
    fields.limits = limitsOf(Decimal(1000), Decimal(300));
    fields.equity = std::move(equity);
    fields.positions = {positionOf("BTCUSDT", Decimal(950), Decimal(10)),
                        positionOf("ETHUSDT", Decimal(400), Decimal(5), PositionSide::short_)};
    fields.openOrders = {test::orderOf("BTCUSDT", Decimal::fromString("0.01"), Decimal(60000))};
    // Two seconds old at kNow, well under the fifteen-second threshold tested below, so the stale
    // notice starts hidden.
    fields.lastSyncAt = kNow - 2s;
    return AccountView(std::move(fields));
}

// Thin wrapper over copyWith so a test states only the fields a push alters.
AccountView changed(const AccountView& view, AccountView::Changes changes)
{
    return view.copyWith(std::move(changes));
}

// Counts a call and finishes; the retry test reads the count straight after the click, so it
// relies on the body running during the call, before any suspension.
QCoro::Task<void> countCall(int* calls)
{
    ++*calls;
    co_return;
}

// The co_return makes this a coroutine, so the throw happens inside the task body after the count
// is taken, not in the call that creates the task.
QCoro::Task<void> failCall(int* calls)
{
    ++*calls;
    throw std::runtime_error("exchange unreachable");
    co_return;
}

// A card in a shown window at a given width, with a clock the test moves.
struct CardFixture {
    // Defaults give an English, light-theme card 760 wide with no stored draft; the window is 900
    // tall, so most tests see the whole card.
    explicit CardFixture(const AccountView& view, std::optional<RiskLimits> draft = std::nullopt, int width = 760,
                         Theme theme = AppTheme::light(), const QString& language = QStringLiteral("en"))
        : context(test::makeUiContext(std::move(theme), language)), window(std::make_unique<QWidget>())
    {
        AccountCardCallbacks callbacks;
        // These lambdas capture this, so they report into this fixture object, whose counters and
        // vectors the tests assert on.
        callbacks.onReconnect = [this] { return countCall(&reconnects); };
        callbacks.onLimitsChanged = [this](RiskLimits limits) {
            applied.push_back(limits);
            return countCall(&applyCalls);
        };
        // Every draft notification, an empty optional included, is appended in order.
        callbacks.onDraftChanged = [this](std::optional<RiskLimits> d) { drafts.push_back(std::move(d)); };
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // A resizable scroll area gives the card a real vertical scroll bar once the window is
        // shorter than the card, as in the update test.
        scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        // The last argument is the card's clock: it returns the fixture's now, so a test that
        // moves f.now and then ticks the stale notice changes the age the card sees.
        card = new AccountCard(*context, view, std::move(draft), std::move(callbacks), nullptr,
                               [this] { return now; });
        // setWidget hands the card to the scroll area, which the window owns, so card and scroll
        // are plain pointers freed along with the window.
        scroll->setWidget(card);
        column->addWidget(scroll);
        window->resize(width, 900);
        window->show();
        window->activateWindow();
        // Later focus and selection checks need an active window; EXPECT records a failure here,
        // but construction still finishes.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template<typename T>
    T* find(const char* name) const
    {
        // Searches the card's descendants by object name and returns null when none matches, so
        // callers that dereference the result depend on that name existing.
        return card->findChild<T*>(QLatin1String(name));
    }

    // Declared before window, so it is destroyed after it: members go in reverse order, and the
    // card, freed with the window, never outlives the context it was built with.
    std::unique_ptr<UiContext> context;
    std::unique_ptr<QWidget> window;
    QScrollArea* scroll;
    AccountCard* card;
    Timestamp now = kNow;
    int reconnects = 0;
    int applyCalls = 0;
    std::vector<RiskLimits> applied;
    std::vector<std::optional<RiskLimits>> drafts;
};

TEST(AccountCardTest, ErrorNoteNeedsKeysTheErrorStateAndAText)
{
    struct Case {
        const char* name;
        bool hasCredentials;
        ConnectionState connection;
        std::optional<std::string> lastError;
        bool shown;
    };
    // The note appears only when all three hold: keys present, the error state and non-empty text.
    // Each other row removes exactly one of them; for example, text while connecting stays hidden.
    const std::vector<Case> cases = {
        {"keys, error state, text", true, ConnectionState::error, "Bybit error 10003: invalid key", true},
        {"no keys", false, ConnectionState::error, "Bybit error 10003: invalid key", false},
        {"empty text", true, ConnectionState::error, "", false},
        {"no text", true, ConnectionState::error, std::nullopt, false},
        {"text while connected", true, ConnectionState::connected, "old failure", false},
        {"text while connecting", true, ConnectionState::connecting, "old failure", false},
    };
    const AccountView base = cardView();
    // One card is reused, and each case pushes a fresh view built from base, so the outcome
    // depends only on that case's three fields.
    CardFixture f(base);
    auto* note = f.find<ErrorNote>("errorNote");
    for (const Case& c : cases) {
        AccountView::Fields fields = base.fields();
        fields.hasCredentials = c.hasCredentials;
        fields.connection = c.connection;
        fields.lastError = c.lastError;
        f.card->setView(AccountView(fields));
        EXPECT_EQ(note->isVisibleTo(f.card), c.shown) << c.name;
        // The message is read only in shown rows, where lastError holds a value to dereference.
        if (c.shown) {
            EXPECT_EQ(note->findChild<QLabel*>(QStringLiteral("errorMessage"))->text(),
                      QString::fromStdString(*c.lastError));
        }
    }
}

TEST(AccountCardTest, RetryReconnectsAndAFailureGoesNoFurther)
{
    AccountView::Fields fields = cardView().fields();
    fields.connection = ConnectionState::error;
    fields.lastError = "auth failed";
    CardFixture f{AccountView(fields)};
    // The retry button is looked up inside the error note, not anywhere in the card.
    auto* retry = f.find<ErrorNote>("errorNote")->findChild<M3Button*>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    EXPECT_EQ(f.reconnects, 1);

    // A reconnect that throws, even before its first wait, ends in a log line.
    AccountCardCallbacks callbacks;
    // Three extra cards without a window: one whose task throws after counting, one whose callback
    // throws before any task exists, and one with no reconnect callback. The test gets past them
    // only if none of these clicks lets an exception out.
    int failures = 0;
    callbacks.onReconnect = [&failures] { return failCall(&failures); };
    AccountCard failing(*f.context, AccountView(fields), std::nullopt, callbacks);
    failing.findChild<M3Button*>(QStringLiteral("retryButton"))->click();
    AccountCardCallbacks throwing;
    // This lambda has no co_ keyword, so it is an ordinary function and its throw leaves the call
    // itself rather than a task.
    throwing.onReconnect = []() -> QCoro::Task<void> { throw std::runtime_error("no runtime"); };
    AccountCard throwingCard(*f.context, AccountView(fields), std::nullopt, throwing);
    throwingCard.findChild<M3Button*>(QStringLiteral("retryButton"))->click();
    AccountCard unbound(*f.context, AccountView(fields), std::nullopt, AccountCardCallbacks{});
    unbound.findChild<M3Button*>(QStringLiteral("retryButton"))->click();
    // Only failCall counts, so exactly one failure shows the failing card's click reached its
    // callback once.
    EXPECT_EQ(failures, 1);
}

TEST(AccountCardTest, OutsideTextShowsAsTypedNeverAsMarkup)
{
    // An exchange error carrying a gateway's HTML page, and a label that
    // looks like markup.
    const QString error = QStringLiteral("HTTP 502: ") + test::gatewayErrorPage();
    AccountView::Fields fields = cardView().fields();
    fields.label = "<b>Main</b>";
    fields.connection = ConnectionState::error;
    fields.lastError = error.toStdString();
    CardFixture f{AccountView(fields)};
    f.card->apiKeysSection()->setExpanded(true);
    // Waits up to 2000 ms for the API form to have no graphics effect before the notes in the
    // expanded section are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.find<QWidget>("apiForm")->graphicsEffect() == nullptr; }, 2000));

    // Both the card's note and the API keys section's note must be shown and must present the
    // whole HTML-bearing string as plain text.
    for (const char* name : {"errorNote", "apiErrorNote"}) {
        auto* note = f.find<ErrorNote>(name);
        ASSERT_NE(note, nullptr) << name;
        ASSERT_TRUE(note->isVisibleTo(f.card)) << name;
        EXPECT_EQ(test::shownText(note->findChild<QLabel*>(QStringLiteral("errorMessage"))), error) << name;
    }
    // The label's tooltip must show the markup-like label literally.
    EXPECT_EQ(test::shownToolTip(f.find<ElidedLabel>("accountLabel")->toolTip()), QStringLiteral("<b>Main</b>"));
    // The protection dot's tooltip is the localisation's error prefix applied to the same raw
    // error text.
    EXPECT_EQ(test::shownToolTip(f.find<ProtectionDot>("protectionDot")->toolTip()),
              f.context->l10n().errorPrefix(error));

    // How it looks: the page's text, tags and all, in the note.
    f.window->resize(760, f.card->sizeHint().height() + 4);
    // The window was first resized to the card's size hint plus 4, so the captured note and
    // section are laid out at full height.
    test::saveScreenshot(*f.find<ErrorNote>("errorNote"), QStringLiteral("account_card_error_note_html"));
    test::saveScreenshot(*f.card->apiKeysSection(), QStringLiteral("api_keys_error_note_html"));
}

TEST(AccountCardTest, ExchangeLineOnlyWhenTheLabelDoesNotNameIt)
{
    struct Case {
        std::string label;
        bool shown;
    };
    // The exchange line hides when the label already contains the exchange name in any case, as in
    // "my bybit" and "BYBIT 2"; labels without it, odd spacing included, keep the line.
    const std::vector<Case> cases = {
        {"my bybit", false},
        {"BYBIT 2", false},
        {"Main", true},
        {"  Main   desk ", true},
    };
    CardFixture f(cardView());
    auto* exchange = f.find<ElidedLabel>("exchangeLine");
    auto* label = f.find<ElidedLabel>("accountLabel");
    for (const Case& c : cases) {
        AccountView::Changes changes;
        changes.label = c.label;
        // Each case starts from a fresh cardView, so only the label differs from the baseline.
        f.card->setView(changed(cardView(), changes));
        EXPECT_EQ(exchange->isVisibleTo(f.card), c.shown) << c.label;
        // The label widget shows displayLabel of the raw label, so "  Main   desk " is compared
        // through that function.
        EXPECT_EQ(label->text(), displayLabel(c.label));
    }
    // After the loop, the last case's view is in place and its exchange line reads the name as
    // given.
    EXPECT_EQ(exchange->text(), QStringLiteral("Bybit"));
}

TEST(AccountCardTest, HeaderPutsEquityBesideFrom520AndBelowUnder)
{
    const auto context = test::makeUiContext();
    struct Case {
        int width;
        bool withEquity;
        bool sideBySide;
    };
    // 520 is the first side-by-side width and 519 the last stacked one; rows without equity check
    // only that the block is hidden.
    const std::vector<Case> cases = {
        {520, true, true},
        {519, true, false},
        {900, true, true},
        {519, false, false},
        {900, false, true},
    };
    for (const Case& c : cases) {
        const AccountView view = c.withEquity ? cardView() : cardView(std::nullopt);
        // Headers are built standalone, with a clock fixed at kNow.
        AccountHeader header(*context, view, [] { return kNow; });
        header.resize(c.width, header.sizeHint().height());
        header.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
        // Resized again once exposed, then pending layout requests are flushed, so the geometry
        // read below matches the final width.
        header.resize(c.width, header.sizeHint().height());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* equity = header.findChild<QWidget*>(QStringLiteral("equityBlock"));
        auto* dot = header.findChild<QWidget*>(QStringLiteral("protectionDot"));
        EXPECT_EQ(equity->isVisible(), c.withEquity) << c.width;
        if (!c.withEquity) {
            continue;  // the top row alone, at any width
        }
        EXPECT_EQ(header.isSideBySide(), c.sideBySide) << c.width;
        EXPECT_EQ(header.findChild<ElidedLabel*>(QStringLiteral("equityValue"))->text(),
                  formatMoney(*view.equity()));
        if (c.sideBySide) {
            // Side by side, the block is 200 wide and flush right on the top row: QRect::right is
            // x plus width minus 1, so at 520 it is 519.
            EXPECT_EQ(equity->width(), 200) << c.width;
            EXPECT_EQ(equity->geometry().right(), c.width - 1) << c.width;
            EXPECT_EQ(equity->y(), 0) << c.width;
        } else {
            // Stacked, the block starts at the left edge and at least 12 pixels below the bottom
            // of the widget holding the protection dot.
            EXPECT_EQ(equity->x(), 0) << c.width;
            EXPECT_GE(equity->y(), dot->parentWidget()->geometry().bottom() + 12) << c.width;
        }
    }
}

TEST(AccountCardTest, StaleNoticeFromFifteenSeconds)
{
    CardFixture f(cardView());
    auto* notice = f.find<StaleDataNotice>("staleNotice");
    AccountView::Changes changes;
    // 14.9 s old at kNow, just under fifteen seconds, so this push leaves the notice hidden.
    changes.lastSyncAt = kNow - 14'900ms;
    f.card->setView(changed(cardView(), changes));
    EXPECT_EQ(notice->age(), std::nullopt);
    // Moving the clock 100 ms makes the age exactly 15.0 s; the age is read after tick and
    // truncates to 15 s.
    f.now = kNow + 100ms;
    notice->tick();
    ASSERT_TRUE(notice->age().has_value());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*notice->age()), 15s);

    changes.lastSyncAt = f.now;  // a new synchronisation hides it at once
    f.card->setView(changed(cardView(), changes));
    EXPECT_EQ(notice->age(), std::nullopt);
}

TEST(AccountCardTest, UpdatesInPlaceKeepFocusTextDialogAndScroll)
{
    const AccountView view = cardView();
    CardFixture f(view, std::nullopt, 760);
    // 400 tall is shorter than the card, so the scroll bar has range and the value 40 set below
    // holds.
    f.window->resize(760, 400);  // the card scrolls
    ProtectionSection* section = f.card->protectionSection();
    QLineEdit* edit = section->positionField()->edit();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    // Typing over the full selection leaves "1234"; setSelection(1, 2) then selects the "23" that
    // the checks expect after the push.
    edit->selectAll();
    QTest::keyClicks(edit, "1234");
    edit->setSelection(1, 2);
    f.scroll->verticalScrollBar()->setValue(40);

    // A poll: new equity, positions, sync time, same limits.
    AccountView::Changes changes;
    changes.equity = Decimal(20000);
    changes.positions = std::vector<Position>{positionOf("BTCUSDT", Decimal(990))};
    changes.lastSyncAt = kNow;
    // The push keeps the same limits, so the card must update in place rather than rebuild.
    f.card->setView(changed(view, changes));

    // The same section and edit pointers show no widget was recreated; focus, text, selection and
    // scroll all survive, while the equity label takes the new value.
    EXPECT_EQ(f.card->protectionSection(), section);
    EXPECT_EQ(section->positionField()->edit(), edit);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    EXPECT_EQ(edit->selectionStart(), 1);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("23"));
    EXPECT_EQ(f.scroll->verticalScrollBar()->value(), 40);
    EXPECT_EQ(f.find<ElidedLabel>("equityValue")->text(), formatMoney(Decimal(20000)));
    // Typed text already feeds the section's draft before any apply.
    EXPECT_EQ(section->draft().maxPositionValue, Decimal(1234));

    // The account's limits change under the pending edit: the edit stays.
    AccountView::Changes limits;
    limits.limits = limitsOf(Decimal(2000), Decimal(300));
    // Pushed from the original view, so positions and equity go back to the baseline while only
    // the position limit moves to 2000.
    f.card->setView(changed(view, limits));
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    EXPECT_TRUE(edit->hasFocus());

    // The cut warning survives the next push.
    edit->selectAll();
    // Entering 500 and pressing Return opens a cut warning instead of applying at once; the test
    // asserts the dialog exists.
    QTest::keyClicks(edit, "500");
    QTest::keyClick(edit, Qt::Key_Return);
    MaterialDialog* dialog = section->cutWarning();
    ASSERT_NE(dialog, nullptr);
    // Re-pushing the poll view must keep the same dialog object open.
    f.card->setView(changed(view, changes));
    EXPECT_EQ(section->cutWarning(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    // Confirming calls onLimitsChanged; the wait lasts until the fixture has counted one apply,
    // whose limits carry 500.
    dialog->findChild<M3Button*>(QStringLiteral("cutApply"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.applyCalls == 1; }));
    EXPECT_EQ(f.applied.front().maxPositionValue, Decimal(500));
}

// Counts the layout passes asked for and the paints of one widget and its
// descendants.
class RedrawCounter : public QObject {
public:
    // Installed on the application, so it sees every object's events; the destructor removes it,
    // so each counter covers only its own scope.
    explicit RedrawCounter(QWidget* root) : root_(root) { QCoreApplication::instance()->installEventFilter(this); }
    ~RedrawCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int layouts = 0;
    int paints = 0;
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Non-widget objects and widgets outside the root's subtree pass through uncounted.
        if (!watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != root_ && !root_->isAncestorOf(widget)) {
            return false;
        }
        if (event->type() == QEvent::LayoutRequest) {
            ++layouts;
        } else if (event->type() == QEvent::Paint) {
            ++paints;
            // The class and object name of each painted widget are kept, so a failing check can
            // list what repainted.
            painted << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') +
                           widget->objectName();
        }
        // Always false, so counting never stops an event from reaching its widget.
        return false;
    }

private:
    QWidget* root_;
};

void settleCard()
{
    // Three rounds, so layout requests or events posted while one round is handled are delivered
    // in a later round, inside the counter's scope.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

TEST(AccountCardTest, APollThatChangesOnlyTheSyncTimeLaysOutAndPaintsNothing)
{
    AccountView view = cardView();
    CardFixture f(view);
    // Settled before any counting, so work left over from construction is not charged to the first
    // poll.
    settleCard();
    auto* notice = f.find<StaleDataNotice>("staleNotice");

    for (int poll = 1; poll <= 3; ++poll) {
        SCOPED_TRACE(poll);
        // A new counter per poll, so each poll's counts start at zero.
        RedrawCounter counter(f.card);
        // Polls land at 3, 6 and 9 s past kNow, each synced one second earlier, so the data is
        // always one second old. Nothing shown changes, so no layout, paint or stale notice is
        // allowed.
        f.now = kNow + std::chrono::seconds(3 * poll);
        AccountView::Changes changes;
        changes.lastSyncAt = f.now - 1s;
        view = changed(view, changes);
        f.card->setView(view);
        settleCard();
        EXPECT_EQ(counter.layouts, 0);
        EXPECT_EQ(counter.paints, 0) << counter.painted.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(notice->age(), std::nullopt);
    }

    // Data that went stale shows so, and a change of what is shown still
    // reaches the card.
    {
        // The last sync was 8 s past kNow and the clock moves to 29 s past it, so the age is 21 s,
        // over the threshold, and tick shows the notice.
        f.now += 20s;
        notice->tick();
        ASSERT_TRUE(notice->age().has_value());
        AccountView::Changes changes;
        changes.lastSyncAt = f.now;
        // A fresh sync plus new equity: the notice hides without a tick, and the visible change
        // still reaches the label.
        changes.equity = Decimal(777);
        view = changed(view, changes);
        f.card->setView(view);
        EXPECT_EQ(notice->age(), std::nullopt);
        EXPECT_EQ(f.find<ElidedLabel>("equityValue")->text(), formatMoney(Decimal(777)));
    }
}

TEST(AccountCardTest, StartsFromTheStoredDraftAndEditsOnlyWithKeys)
{
    const RiskLimits draft = limitsOf(Decimal(700), Decimal(300));
    // The stored draft of 700 differs from the account's 1000, and the card must start from the
    // draft.
    CardFixture f(cardView(), draft);
    EXPECT_EQ(f.card->protectionSection()->draft(), draft);
    EXPECT_EQ(f.card->protectionSection()->positionField()->edit()->text(), QStringLiteral("700"));
    EXPECT_TRUE(f.card->protectionSection()->isEditable());

    AccountView::Changes noKeys;
    noKeys.hasCredentials = false;
    // Without keys the section stops being editable and its field is disabled.
    f.card->setView(changed(cardView(), noKeys));
    EXPECT_FALSE(f.card->protectionSection()->isEditable());
    EXPECT_FALSE(f.card->protectionSection()->positionField()->edit()->isEnabled());

    // A view of another account belongs to another card.
    AccountView::Fields other = cardView().fields();
    other.id = "acc_8";
    other.label = "Other";
    // The id differs, so the push is ignored: id and label stay those of acc_7.
    f.card->setView(AccountView(other));
    EXPECT_EQ(f.card->accountId(), "acc_7");
    EXPECT_EQ(f.find<ElidedLabel>("accountLabel")->text(), QStringLiteral("Main"));
}

TEST(AccountCardTest, EventsListShowsAtMostTwentyRows)
{
    std::vector<EnforcementEvent> events;
    // 26 identical events: the list builds only 20 tiles, while the section count shows all 26.
    for (int i = 0; i < 26; ++i) {
        events.push_back(test::event(EnforcementKind::positionReduced, "BTCUSDT", "Позиция сокращена"));
    }
    AccountView::Changes changes;
    changes.events = events;
    CardFixture f(changed(cardView(), changes));
    EXPECT_EQ(f.card->eventsSection()->tiles().size(), 20u);
    EXPECT_EQ(f.card->eventsSection()->findChild<QLabel*>(QStringLiteral("sectionCount"))->text(),
              QStringLiteral("26"));
    // The API keys slot exists and is visible in this connected card that has keys.
    EXPECT_NE(f.card->apiKeysSlot(), nullptr);
    EXPECT_TRUE(f.card->apiKeysSlot()->isVisibleTo(f.card));
}

TEST(AccountCardTest, Screenshots)
{
    struct Shot {
        const char* name;
        int width;
        bool dark;
        bool dirty;
        // Defaults keep most shots in English and with keys; the last two entries turn keys off.
        const char* language = "en";
        bool keys = true;
    };
    const std::vector<Shot> shots = {
        {"account_card_narrow_light_ru", 440, false, true, "ru"},
        {"account_card_wide_dark_de", 860, true, true, "de"},
        {"account_card_wide_light", 860, false, false},
        {"account_card_wide_dark", 860, true, false},
        {"account_card_narrow_light", 400, false, true},
        {"account_card_narrow_dark", 480, true, true},
        {"account_card_no_keys_light_ja", 700, false, true, "ja", false},
        {"account_card_no_keys_dark_zh", 480, true, true, "zh", false},
    };
    AccountView::Fields fields = cardView().fields();
    fields.label = "Main trading desk";
    fields.isDemo = false;
    fields.limits = limitsOf(Decimal(1000), Decimal(300));
    fields.positions = {positionOf("BTCUSDT", Decimal(1250), Decimal(10)),
                        positionOf("ETHUSDT", Decimal(400), Decimal(5), PositionSide::short_)};
    fields.openOrders = {test::orderOf("BTCUSDT", Decimal::fromString("0.01"), Decimal(60000)),
                         test::orderOf("ETHUSDT", Decimal(1), Decimal(2500), true, "Buy")};
    fields.events = {test::event(EnforcementKind::positionReduced, "BTCUSDT", "Позиция сокращена до лимита")};
    // 40 s old, so the stale notice shows once it is ticked below.
    fields.lastSyncAt = kNow - 40s;
    for (const Shot& s : shots) {
        // Dark shots use a notional basis and light ones margin, so both bases appear.
        const RiskLimits draft = limitsOf(Decimal(900), Decimal(300), s.dark ? LimitBasis::notional : LimitBasis::margin);
        fields.hasCredentials = s.keys;
        CardFixture f(AccountView(fields), s.dirty ? std::optional(draft) : std::nullopt,
                      s.width, s.dark ? AppTheme::dark() : AppTheme::light(), QString::fromLatin1(s.language));
        // The header's stale notice is ticked so the 40 s age shows before capture.
        f.card->header()->findChild<StaleDataNotice*>()->tick();
        // Window height is the card's size hint plus 4, so the capture holds the whole card
        // without scrolling.
        f.window->resize(s.width, f.card->sizeHint().height() + 4);
        test::saveScreenshot(*f.window, QString::fromLatin1(s.name));
        // The cut warning is captured only when keys allow editing, a draft exists and impactOf
        // reports that the draft cuts at least one position.
        if (s.keys && s.dirty && impactOf(AccountView(fields), draft).positionsCut > 0) {
            f.card->protectionSection()->apply();
            MaterialDialog* dialog = f.card->protectionSection()->cutWarning();
            ASSERT_NE(dialog, nullptr);
            test::saveScreenshot(*dialog, QStringLiteral("account_card_cut_warning"));
            // Rejecting ends the apply; the wait stops the next shot from starting while the
            // section is still applying.
            dialog->reject();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !f.card->protectionSection()->isApplying(); }));
        }
    }
}

} // namespace
} // namespace stelmar::ui
