/*
 * Tests the shared widgets: the protection-status rule and the dot that shows it, the usage bar's
 * colour bands and clamping, the stale-data notice's age text and when it changes, the error
 * note's retry button and the mode badge. A gallery page holding every widget is then saved as
 * screenshots in two languages and two themes. Each test makes its own UiContext, and changes of
 * language or theme go through that context; the tests expect widgets to follow them without being
 * built again. The notice's clock is a lambda reading a local variable, so a test moves time by
 * assigning to it.
 */
#include "ui/widgets/shared_widgets.h"

#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace stelmar::ui {
namespace {

using namespace std::chrono_literals;

// Sets only the fields the protection rule reads; a lastError of nullopt and one of "" are
// separate cases in the table below.
AccountView viewWith(ConnectionState connection, bool hasCredentials, RiskLimits limits,
                     std::optional<std::string> lastError = std::nullopt)
{
    AccountView::Fields fields;
    fields.id = "a1";
    fields.exchange = "Bybit";
    fields.label = "Main";
    fields.connection = connection;
    fields.hasCredentials = hasCredentials;
    fields.limits = std::move(limits);
    fields.lastError = std::move(lastError);
    return AccountView(std::move(fields));
}

// One cap of 1000 is enough for the limits to count as set; enabled false gives the switched-off
// case.
RiskLimits positionLimit(bool enabled = true)
{
    RiskLimits limits;
    limits.maxPositionValue = Decimal(1000);
    limits.enabled = enabled;
    return limits;
}

// Most cases pair two conditions that both hold, and the expected status names the one that must
// win, such as a stored error beating a connected state, or missing keys beating limits switched
// off.
TEST(ProtectionStatusTest, FirstRuleThatHoldsDecides)
{
    const auto context = test::makeUiContext();
    const L& l = context->l10n();
    const AppSemantics colors = context->semantics();
    struct Case {
        const char* name;
        AccountView view;
        ProtectionStatus status;
        QColor color;
        QString text;
    };
    const std::vector<Case> cases = {
        {"stored error wins over a recovered connection",
         viewWith(ConnectionState::connected, true, positionLimit(), "Bybit error 10003"), ProtectionStatus::error,
         colors.danger, l.errorPrefix(QStringLiteral("Bybit error 10003"))},
        {"error state without text", viewWith(ConnectionState::error, true, positionLimit()),
         ProtectionStatus::error, colors.danger, l.protError()},
        {"empty error text is no error", viewWith(ConnectionState::connected, true, positionLimit(), ""),
         ProtectionStatus::protecting, colors.success, l.protProtecting()},
        {"protecting", viewWith(ConnectionState::connected, true, positionLimit()), ProtectionStatus::protecting,
         colors.success, l.protProtecting()},
        {"no keys wins over switched off", viewWith(ConnectionState::disconnected, false, positionLimit(false)),
         ProtectionStatus::idle, colors.muted, l.protNoKeys()},
        {"switched off", viewWith(ConnectionState::connected, true, positionLimit(false)), ProtectionStatus::idle,
         colors.muted, l.protSwitchOff()},
        {"no limits", viewWith(ConnectionState::connected, true, RiskLimits{}), ProtectionStatus::idle,
         colors.muted, l.protNoLimits()},
        {"connecting", viewWith(ConnectionState::connecting, true, positionLimit()), ProtectionStatus::idle,
         colors.muted, l.protConnecting()},
        {"disconnected", viewWith(ConnectionState::disconnected, true, positionLimit()), ProtectionStatus::idle,
         colors.muted, l.protDisconnected()},
    };
    for (const Case& c : cases) {
        const ProtectionStatusInfo info = protectionStatusOf(*context, c.view);
        EXPECT_EQ(info.status, c.status) << c.name;
        EXPECT_EQ(info.color, c.color) << c.name;
        EXPECT_EQ(info.text, c.text) << c.name;
    }

    // The dot shows the same rule, and follows a change of language.
    ProtectionDot dot(*context, 14);
    dot.setView(viewWith(ConnectionState::connecting, true, positionLimit()));
    EXPECT_EQ(dot.toolTip(), l.protConnecting());
    context->setCatalog(lookupL(QStringLiteral("ru")));
    EXPECT_EQ(dot.toolTip(), context->l10n().protConnecting());
    EXPECT_NE(dot.toolTip(), lookupL(QStringLiteral("en"))->protConnecting());
}

// The colour comes from the raw value: below 0.7 primary, from 0.7 warning, from 0.9 danger. The
// fill is clamped into 0..1, so 1.5 shows danger with a full bar, and both -0.2 and NaN show
// primary with an empty bar.
TEST(UsageBarTest, ColourFromTheUnclampedValueAndFillClamped)
{
    const auto context = test::makeUiContext();
    const AppSemantics colors = context->semantics();
    const QColor primary = context->scheme().primary;
    struct Case {
        double value;
        QColor color;
        double shown;
    };
    const std::vector<Case> cases = {
        {0.5, primary, 0.5},
        {0.69, primary, 0.69},
        {0.7, colors.warning, 0.7},
        {0.9, colors.danger, 0.9},
        {1.5, colors.danger, 1.0},
        {-0.2, primary, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), primary, 0.0},
    };
    // One bar is reused for all cases, so each setValue must replace everything the last one set.
    UsageBar bar(*context);
    for (const Case& c : cases) {
        bar.setValue(c.value);
        EXPECT_EQ(bar.color(), c.color) << c.value;
        EXPECT_DOUBLE_EQ(bar.shown(), c.shown) << c.value;
    }
}

TEST(StaleDataNoticeTest, ShowsTheAgeFromTheThresholdInSecondsMinutesThenHours)
{
    const auto context = test::makeUiContext();
    const L& l = context->l10n();
    const Timestamp synced = fromEpochMicros(1'700'000'000'000'000);
    Timestamp now = synced;
    // Fifteen seconds is the threshold below which no age is shown.
    StaleDataNotice notice(*context, 15s, [&now] { return now; });
    // Without a sync time the notice stays hidden even an hour later.
    EXPECT_EQ(notice.age(), std::nullopt) << "no sync time never shows";
    now = synced + 1h;
    notice.tick();
    EXPECT_EQ(notice.age(), std::nullopt);

    // 14.9 s is under the 15 s threshold, so setting the sync time shows nothing yet.
    now = synced + 14900ms;
    notice.setLastSyncAt(synced);
    EXPECT_EQ(notice.age(), std::nullopt);
    EXPECT_TRUE(notice.text().isEmpty());

    struct Step {
        Duration after;
        QString text;
    };
    // Seconds are whole and cut down, so 59.999 s shows 59 seconds; from 60 s minutes are shown,
    // so 61 s gives 1 minute and 59 min 59 s gives 59; from 60 minutes a single hours text
    // replaces the count. Each step needs a tick before its text changes.
    const std::vector<Step> steps = {
        {15s, l.staleFor(l.secondsShort(15))},
        {59999ms, l.staleFor(l.secondsShort(59))},
        {61s, l.staleFor(l.minutesShort(1))},
        {59min + 59s, l.staleFor(l.minutesShort(59))},
        {60min, l.staleFor(l.hoursMore())},
    };
    for (const Step& step : steps) {
        now = synced + step.after;
        notice.tick();
        EXPECT_EQ(notice.text(), step.text) << step.after.count();
    }

    // A fresh synchronisation hides the notice at once, without a tick.
    notice.setLastSyncAt(now);
    EXPECT_EQ(notice.age(), std::nullopt);
    EXPECT_TRUE(notice.text().isEmpty());
}

// The age counts whole seconds: 20.1 s and 20.9 s are both 20, so the tick at 20.9 s leaves it
// equal, while 21 s makes it differ.
TEST(StaleDataNoticeTest, ChangesOnlyWhenTheShownSecondChanges)
{
    const auto context = test::makeUiContext();
    const Timestamp synced = fromEpochMicros(1'700'000'000'000'000);
    Timestamp now = synced + 20100ms;
    StaleDataNotice notice(*context, 15s, [&now] { return now; });
    notice.setLastSyncAt(synced);
    const auto first = notice.age();
    ASSERT_TRUE(first);
    now = synced + 20900ms;
    notice.tick();
    EXPECT_EQ(notice.age(), first) << "same whole second: nothing to redraw";
    now = synced + 21s;
    notice.tick();
    EXPECT_NE(notice.age(), first);
}

TEST(ErrorNoteTest, RetryButtonOnlyWithAnActionAndItRunsIt)
{
    const auto context = test::makeUiContext();
    ErrorNote without(*context);
    without.setMessage(QStringLiteral("HTTP 503"));
    // QAbstractButton is searched for, so no button of any kind may carry the retry name.
    EXPECT_EQ(without.findChild<QAbstractButton*>(QStringLiteral("retryButton")), nullptr);

    int retries = 0;
    ErrorNote with(*context, [&retries] { ++retries; });
    with.setMessage(QStringLiteral("HTTP 503"));
    with.show();
    auto* retry = with.findChild<M3Button*>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), context->l10n().retry());
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(retries, 1);

    // A failing action is logged and stops at the button.
    ErrorNote failing(*context, [] { throw std::runtime_error("reconnect failed"); });
    failing.show();
    QTest::mouseClick(failing.findChild<M3Button*>(QStringLiteral("retryButton")), Qt::LeftButton);
}

// A demo badge is filled and uses the warning colour; a real one uses the live colour.
TEST(BadgeTest, ModeBadgeAndFillRules)
{
    const auto context = test::makeUiContext();
    AccountModeBadge demo(*context, true);
    EXPECT_EQ(demo.text(), context->l10n().badgeDemo());
    EXPECT_EQ(demo.color(), context->semantics().warning);
    EXPECT_TRUE(demo.filled());
    demo.setDemo(false);
    EXPECT_EQ(demo.text(), context->l10n().badgeReal());
    EXPECT_EQ(demo.color(), context->semantics().live);

    // The colour follows the theme rather than being fixed when set.
    context->setTheme(AppTheme::dark());
    // setDemo is not called again, so the colour must be worked out from the new theme.
    EXPECT_EQ(demo.color(), AppSemantics::dark().live);
}

// Every shared widget and kit control on one page, for people to look at.
class Gallery : public QWidget {
public:
    // Every widget and inner layout is given this page or its column as parent, so all are deleted
    // with the gallery.
    explicit Gallery(UiContext& context)
    {
        setObjectName(QStringLiteral("gallery"));
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);

        auto* header = new SectionHeader(context, this);
        header->setHeader(context.l10n().positionsTitle(), 3);
        column->addWidget(header);

        auto* dots = new QHBoxLayout();
        // One dot per status: protecting, error and connecting.
        for (const AccountView& view : {viewWith(ConnectionState::connected, true, positionLimit()),
                                        viewWith(ConnectionState::error, true, positionLimit()),
                                        viewWith(ConnectionState::connecting, true, positionLimit())}) {
            auto* dot = new ProtectionDot(context, 14, this);
            dot->setView(view);
            dots->addWidget(dot);
        }
        dots->addWidget(new AccountModeBadge(context, true, this));
        dots->addWidget(new AccountModeBadge(context, false, this));
        auto* outlined = new MiniBadge(context, this);
        // The colour is passed as a function of the theme, not as a fixed colour, so it can be
        // worked out again for each theme.
        outlined->setBadge(QStringLiteral("REDUCE ONLY"), [](const Theme& t) { return AppSemantics::of(t).muted; },
                           false);
        dots->addWidget(outlined);
        dots->addStretch(1);
        column->addLayout(dots);

        // One bar in each colour band tested above: primary, warning and danger.
        for (const double value : {0.4, 0.75, 0.95}) {
            auto* bar = new UsageBar(context, 6, this);
            bar->setValue(value);
            column->addWidget(bar);
        }

        auto* empty = new EmptyState(context, Icon::inbox, this);
        empty->setTexts(context.l10n().noPositions(), context.l10n().noPositionsHint());
        column->addWidget(empty);

        // An empty action is still an action, so the note shows its retry button.
        auto* error = new ErrorNote(context, [] {}, this);
        error->setMessage(context.l10n().errorPrefix(QStringLiteral("Bybit error 10003: API key is invalid.")));
        column->addWidget(error);

        auto* label = new ElidedLabel(context, TextRole::bodyMedium, this);
        label->setText(QStringLiteral("A very long account label that cannot fit the width of a narrow panel "
                                      "and is cut with an ellipsis"));
        column->addWidget(new BlockPanel(context, label, QMargins(12, 10, 12, 10), std::nullopt, this));

        // The clock is fixed 75 s after the sync time, past the 15 s threshold, so the notice
        // shows 1 minute in every screenshot; the pointer is kept so the screenshot test can check
        // that its text is not empty.
        stale = new StaleDataNotice(context, std::chrono::seconds(15),
                                    [] { return fromEpochMicros(1'700'000'075'000'000); }, this);
        stale->setLastSyncAt(fromEpochMicros(1'700'000'000'000'000));
        column->addWidget(stale);

        auto* buttons = new QHBoxLayout();
        auto* filled = new M3Button(context, M3Button::Kind::filled, context.l10n().limitsApply(), this);
        filled->setIcon(Icon::check);
        buttons->addWidget(filled);
        buttons->addWidget(new M3Button(context, M3Button::Kind::outlined, context.l10n().limitsCancel(), this));
        buttons->addWidget(new M3Button(context, M3Button::Kind::text, context.l10n().retry(), this));
        auto* disabled = new M3Button(context, M3Button::Kind::filled, context.l10n().save(), this);
        disabled->setEnabled(false);
        buttons->addWidget(disabled);
        buttons->addWidget(new IconButton(context, Icon::moreVert, context.l10n().accountMenu(), this));
        buttons->addWidget(new Spinner(context, 18, this));
        buttons->addStretch(1);
        column->addLayout(buttons);

        auto* toggles = new QHBoxLayout();
        auto* on = new M3Switch(context, this);
        on->setChecked(true);
        toggles->addWidget(on);
        toggles->addWidget(new M3Switch(context, this));
        auto* checked = new M3Checkbox(context, this);
        checked->setChecked(true);
        toggles->addWidget(checked);
        toggles->addWidget(new M3Checkbox(context, this));
        auto* segments = new SegmentedButton(context, this);
        segments->setSegments({context.l10n().themeSystem(), context.l10n().themeLight(), context.l10n().themeDark()});
        // Index 2 selects the third segment, the dark theme.
        segments->setSelected(2);
        toggles->addWidget(segments);
        toggles->addStretch(1);
        column->addLayout(toggles);

        auto* input = new InputDecoration(context, this);
        input->setLabel(context.l10n().maxPositionValue());
        input->edit()->setText(QStringLiteral("2500"));
        column->addWidget(input);
        auto* warned = new InputDecoration(context, this);
        warned->setLabel(context.l10n().maxEntryValue());
        // This field has no text and shows only the warning colour.
        warned->setWarning(context.semantics().warning);
        column->addWidget(warned);
        column->addStretch(1);

        // The lambda holds context by reference, so the context must outlive the gallery.
        followContext(this, context, [this, &context] {
            QPalette p = palette();
            p.setColor(QPalette::Window, context.scheme().surface);
            setPalette(p);
        });
    }

    StaleDataNotice* stale;
};

TEST(SharedWidgetsScreenshot, EveryWidgetInBothThemesAndLanguages)
{
    const auto context = test::makeUiContext();
    // A new gallery is built for each language, and both themes are then applied to that same
    // gallery, giving four screenshots named by language and theme, such as
    // shared_widgets_ru_dark.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ru")}) {
        context->setCatalog(lookupL(language));
        Gallery gallery(*context);
        gallery.resize(520, 760);
        gallery.show();
        // The window must be exposed before the screenshot, or the widgets may not be painted yet.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
        EXPECT_FALSE(gallery.stale->text().isEmpty());
        for (const bool dark : {false, true}) {
            context->setTheme(dark ? AppTheme::dark() : AppTheme::light());
            const QString name = QStringLiteral("shared_widgets_%1_%2").arg(language, dark ? "dark" : "light");
            // saveScreenshot returns an empty string when it fails, which fails the test.
            EXPECT_FALSE(test::saveScreenshot(gallery, name).isEmpty());
        }
    }
}

} // namespace
} // namespace stelmar::ui
