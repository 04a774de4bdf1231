/*
 * Tests ProtectionSection, the editor for the account's position and entry limits, together with
 * the free functions impactOf and basisHint. A SectionFixture puts the section in a shown, active
 * window beside an outside line edit and wires onLimitsChanged and onDraftChanged to a Recorder,
 * so each test can read which limits were applied and which drafts were reported. Typing, clicks
 * and key presses drive the section. The tests check draft and dirty state, the cut warning dialog
 * and its answers, the keyboard bindings and the non-editable mode. They also check layout width
 * rules, how odd stored values are shown, and how an apply is held back while an earlier one still
 * waits on a CallGate.
 */
#include "ui/widgets/protection_section.h"

#include "support/call_gate.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/format/formatters.h"
#include "ui/widgets/account_fixtures.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/limit_field.h"
#include "ui/widgets/shared_widgets.h"
#include "ui/widgets/text_block.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace stelmar::ui {
namespace {

using test::accountOf;
using test::limitsOf;
using test::orderOf;
using test::positionOf;

// Collects what the section reports: every limits object passed to apply, in call order, and every
// draft report, where nullopt means the stored draft was cleared. failApply makes an apply throw
// after it has been recorded.
struct Recorder {
    std::vector<RiskLimits> applied;
    std::vector<std::optional<RiskLimits>> drafts;
    bool failApply = false;
    // When set, each apply waits here before it ends, as a busy account does.
    test::CallGate* gate = nullptr;
};

// Records the limits first, so a failed or gated apply still counts in applied. It then suspends
// on the gate when one is set, and finally throws when failApply is set, which is how the tests
// make the account refuse.
QCoro::Task<void> recordApply(Recorder* recorder, RiskLimits limits)
{
    recorder->applied.push_back(limits);
    if (recorder->gate != nullptr) {
        co_await recorder->gate->pass();
    }
    if (recorder->failApply) {
        throw std::runtime_error("settings file is read-only");
    }
    co_return;
}

// A section in a shown window next to a field outside it.
struct SectionFixture {
    // The section is parented to the window, which deletes it. The window must be active so that
    // focus and key clicks reach the widgets.
    SectionFixture(const AccountView& view, std::optional<RiskLimits> draft = std::nullopt, bool editable = true)
        : context(test::makeUiContext()), window(std::make_unique<QWidget>())
    {
        section = new ProtectionSection(*context, view, std::move(draft), editable, window.get());
        outside = new QLineEdit(window.get());
        outside->setObjectName(QStringLiteral("outside"));
        auto* column = new QVBoxLayout(window.get());
        column->addWidget(section);
        column->addWidget(outside);
        // Both callbacks capture this and write into recorder, so they rely on the fixture staying
        // at its address.
        section->onLimitsChanged = [this](RiskLimits limits) { return recordApply(&recorder, std::move(limits)); };
        section->onDraftChanged = [this](std::optional<RiskLimits> d) { recorder.drafts.push_back(std::move(d)); };
        window->resize(640, 700);
        window->show();
        // Activation and the wait are needed because hasFocus only turns true in an active window.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void focus(QWidget* widget)
    {
        widget->setFocus();
        // An ASSERT inside a void helper returns only from the helper, not from the test, so the
        // calling test goes on after a failed focus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }));
    }

    void type(LimitField* field, const QString& text)
    {
        focus(field->edit());
        // Selecting all first makes the typed text replace the field's contents instead of adding
        // to them.
        field->edit()->selectAll();
        QTest::keyClicks(field->edit(), text);
    }

    // A picture of the section at its natural height.
    void screenshot(const QString& name)
    {
        // Sizing the window to its size hint gives the section its natural height before the
        // picture is taken.
        window->resize(window->width(), window->sizeHint().height());
        EXPECT_FALSE(test::saveScreenshot(*section, name).isEmpty());
    }

    template<typename T>
    T* find(const char* name) const
    {
        return section->findChild<T*>(QLatin1String(name));
    }

    std::unique_ptr<UiContext> context;
    std::unique_ptr<QWidget> window;
    ProtectionSection* section;
    QLineEdit* outside;
    Recorder recorder;
};

// impactOf counts the positions whose value on the draft's basis exceeds the position limit,
// summing the excess, and counts the entry orders above the entry limit. Reduce-only orders are
// ignored, and an off switch cuts nothing. The three figures are the cut count, the cut amount and
// the entry-order count.
TEST(ProtectionImpactTest, CountsCutsAboveTheLimitAndEntryOrdersAboveTheEntryLimit)
{
    const std::vector<Position> positions = {
        positionOf("BTCUSDT", Decimal(1500), Decimal(10)),  // margin 150
        positionOf("ETHUSDT", Decimal(1000), Decimal(4)),   // margin 250
        positionOf("SOLUSDT", Decimal(400), Decimal(2)),    // margin 200
    };
    const std::vector<OpenOrder> orders = {
        orderOf("BTCUSDT", Decimal(2), Decimal(300)),        // 600 notional, 60 margin
        orderOf("ETHUSDT", Decimal(1), Decimal(300), true),  // reduce-only: never counted
        orderOf("XRPUSDT", Decimal(1), Decimal(100)),        // 100, no position: margin = notional
    };
    const AccountView view = accountOf(limitsOf(std::nullopt), positions, orders);
    struct Case {
        const char* name;
        RiskLimits draft;
        LimitImpact impact;
    };
    // Worked numbers: limit 1000 cuts only BTC, by 1500 - 1000 = 500, and limit 300 cuts all
    // three, 1200 + 700 + 100 = 2000. Margin limit 200 cuts ETH's 250 by 50, while SOL at exactly
    // 200 stays. Entry limit 100 counts the 600 BTC order but not XRP at exactly 100, and margin
    // entry limit 50 counts BTC's 60 and XRP's 100.
    const std::vector<Case> cases = {
        {"switched off cuts nothing", limitsOf(Decimal(10), Decimal(10), LimitBasis::notional, false), {}},
        {"a value equal to the limit is not cut", limitsOf(Decimal(1000)), {1, Decimal(500), 0}},
        {"notional basis", limitsOf(Decimal(300)), {3, Decimal(2000), 0}},
        {"margin basis", limitsOf(Decimal(200), std::nullopt, LimitBasis::margin), {1, Decimal(50), 0}},
        {"entry orders under notional basis", limitsOf(std::nullopt, Decimal(100)), {0, Decimal(0), 1}},
        {"entry orders under margin basis", limitsOf(std::nullopt, Decimal(50), LimitBasis::margin),
         {0, Decimal(0), 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(impactOf(view, c.draft), c.impact) << c.name;
    }
}

// basisHint converts an example amount on the chosen basis, and without a draft amount, or with
// zero, it uses 100. The expected figures scale by 20: margin 100 pairs with notional 2000, and
// notional 1234.5 pairs with margin 61.725.
TEST(ProtectionImpactTest, BasisHintUsesTheDraftAmountOrOneHundred)
{
    const auto context = test::makeUiContext();
    const L& l = context->l10n();
    const auto usdt = [](const char* amount) { return formatMoney(Decimal::fromString(amount)) + " USDT"; };
    struct Case {
        LimitBasis basis;
        std::optional<Decimal> example;
        QString hint;
    };
    const std::vector<Case> cases = {
        {LimitBasis::margin, std::nullopt, l.basisHintMargin(usdt("100"), usdt("2000"))},
        {LimitBasis::notional, std::nullopt, l.basisHintNotional(usdt("100"), usdt("5"))},
        {LimitBasis::margin, Decimal(0), l.basisHintMargin(usdt("100"), usdt("2000"))},
        {LimitBasis::notional, Decimal::fromString("1234.5"), l.basisHintNotional(usdt("1234.5"), usdt("61.725"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(basisHint(l, c.basis, c.example), c.hint);
    }
    // The hint groups thousands with the same thin space as the money formatting elsewhere.
    EXPECT_TRUE(basisHint(l, LimitBasis::margin, std::nullopt).contains(QStringLiteral("2\u2009000.00 USDT")));

    // The section shows the hint of its draft: the position limit, else the
    // entry limit.
    SectionFixture f(accountOf(limitsOf(std::nullopt, Decimal(40), LimitBasis::margin)));
    EXPECT_EQ(f.find<TextBlock>("basisHint")->text(), basisHint(l, LimitBasis::margin, Decimal(40)));
}

// A draft equal to the applied limits is not dirty and is reported as nullopt, so the stored draft
// is dropped. Any difference shows the dirty note, enables apply and reports the whole draft.
TEST(ProtectionSectionTest, EditsReportTheDraftAndTheAppliedValueIsClean)
{
    const RiskLimits applied = limitsOf(Decimal(100));
    SectionFixture f(accountOf(applied));
    auto* note = f.find<QWidget>("dirtyNote");
    auto* apply = f.find<M3Button>("applyButton");
    EXPECT_FALSE(note->isVisible());
    EXPECT_FALSE(apply->isEnabled());

    f.type(f.section->positionField(), "250");
    ASSERT_FALSE(f.recorder.drafts.empty());
    EXPECT_EQ(f.recorder.drafts.back(), limitsOf(Decimal(250)));
    EXPECT_TRUE(f.section->isDirty());
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(apply->isEnabled());

    f.type(f.section->positionField(), "100.0");
    EXPECT_EQ(f.recorder.drafts.back(), std::nullopt) << "100.0 is the applied 100: the stored draft is cleared";
    EXPECT_FALSE(f.section->isDirty());
    EXPECT_FALSE(note->isVisible());

    f.type(f.section->entryField(), "0");
    EXPECT_EQ(f.recorder.drafts.back(), std::nullopt) << "a lone zero is no entry limit, as applied";

    // Turning the switch off reports a draft with enabled false. Turning it back on makes the
    // draft equal the applied limits again, so nullopt follows.
    f.find<M3Switch>("protectionSwitch")->click();
    EXPECT_EQ(f.recorder.drafts.back(), limitsOf(Decimal(100), std::nullopt, LimitBasis::notional, false));
    f.find<M3Switch>("protectionSwitch")->click();
    EXPECT_EQ(f.recorder.drafts.back(), std::nullopt);

    auto* basis = f.find<SegmentedButton>("basisChoice");
    auto* badge = f.find<MiniBadge>("basisBadge");
    EXPECT_FALSE(badge->isVisible());
    // A click at three quarters of the width lands in the second segment, which selects the margin
    // basis.
    QTest::mouseClick(basis, Qt::LeftButton, {}, QPoint(basis->width() * 3 / 4, basis->height() / 2));
    EXPECT_EQ(f.recorder.drafts.back(), limitsOf(Decimal(100), std::nullopt, LimitBasis::margin));
    // The basis badge is hidden while the basis matches the applied one and shows the not-applied
    // text after it changes.
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), f.context->l10n().limitsNotApplied());
}

// setView with true as its second argument carries new applied limits from the account. A draft
// with no pending edits follows them, but pending edits are kept, stay dirty and are not reported.
TEST(ProtectionSectionTest, NewAppliedLimitsReplaceOnlyADraftWithNothingPending)
{
    const AccountView view = accountOf(limitsOf(Decimal(100)));
    SectionFixture f(view);
    f.section->setView(test::withLimits(view, limitsOf(Decimal(150))), true);
    EXPECT_EQ(f.section->draft(), limitsOf(Decimal(150)));
    EXPECT_EQ(f.section->positionField()->edit()->text(), QStringLiteral("150"));

    f.type(f.section->entryField(), "30");
    const std::size_t reports = f.recorder.drafts.size();
    f.section->setView(test::withLimits(view, limitsOf(Decimal(200))), true);
    EXPECT_EQ(f.section->draft(), limitsOf(Decimal(150), Decimal(30))) << "pending edits stay";
    EXPECT_EQ(f.section->entryField()->edit()->text(), QStringLiteral("30"));
    EXPECT_TRUE(f.section->isDirty());
    EXPECT_EQ(f.recorder.drafts.size(), reports) << "an update from the account reports nothing";
}

// An off draft cuts nothing, so apply goes straight to the account without a warning. The stored
// draft is cleared at once, yet the section stays dirty until a view carrying those limits
// arrives.
TEST(ProtectionSectionTest, ApplyWithoutCutsCallsTheAccountOnceAndClearsTheStoredDraft)
{
    // Switched off, the draft cuts nothing even below the open positions.
    const AccountView view = accountOf(limitsOf(Decimal(5000)), {positionOf("BTCUSDT", Decimal(3000))});
    const RiskLimits off = limitsOf(Decimal(1000), std::nullopt, LimitBasis::notional, false);
    SectionFixture f(view, off);
    f.find<M3Button>("applyButton")->click();
    // The apply runs as a coroutine, so the test waits for the event loop to reach it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.recorder.applied.empty(); }));
    EXPECT_EQ(f.section->cutWarning(), nullptr);
    EXPECT_EQ(f.recorder.applied, std::vector<RiskLimits>{off});
    EXPECT_EQ(f.recorder.drafts, std::vector<std::optional<RiskLimits>>{std::nullopt});
    EXPECT_TRUE(f.section->isDirty()) << "the draft is left as it is until the account publishes it";
    f.section->setView(test::withLimits(view, off), true);
    EXPECT_FALSE(f.section->isDirty());
}

// Each case opens the cut warning for one position cut (1500 over 1000, by 500) and one entry
// order over 500 (1 × 2000), then answers it one way. Only the apply answers reach the account,
// and no answer changes the draft.
TEST(ProtectionSectionTest, CutWarningAnswersDecideTheApply)
{
    const AccountView view = accountOf(limitsOf(std::nullopt),
                                       {positionOf("BTCUSDT", Decimal(1500)), positionOf("ETHUSDT", Decimal(900))},
                                       {orderOf("BTCUSDT", Decimal(1), Decimal(2000))});
    const RiskLimits draft = limitsOf(Decimal(1000), Decimal(500));
    enum class Answer { apply, cancel, enterOnApply, enterOnCancel, escape, outsideClick };
    struct Case {
        const char* name;
        Answer answer;
        bool applied;
    };
    const std::vector<Case> cases = {
        {"apply", Answer::apply, true},
        {"cancel", Answer::cancel, false},
        {"Enter on the focused apply", Answer::enterOnApply, true},
        {"Enter on the focused cancel", Answer::enterOnCancel, false},
        {"escape dismisses", Answer::escape, false},
        {"a click beside the dialog dismisses", Answer::outsideClick, false},
    };
    for (const Case& c : cases) {
        SectionFixture f(view, draft);
        f.find<M3Button>("applyButton")->click();
        MaterialDialog* dialog = f.section->cutWarning();
        ASSERT_NE(dialog, nullptr) << c.name;
        const L& l = f.context->l10n();
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("cutBody"))->text(),
                  l.cutBody(1, formatMoney(Decimal(500))));
        EXPECT_NE(dialog->findChild<QLabel*>(QStringLiteral("cutOrders")), nullptr) << "one entry order is too big";
        EXPECT_TRUE(f.recorder.applied.empty()) << "nothing before the answer";
        switch (c.answer) {
        case Answer::apply:
            dialog->findChild<M3Button*>(QStringLiteral("cutApply"))->click();
            break;
        case Answer::cancel:
            dialog->findChild<M3Button*>(QStringLiteral("cutCancel"))->click();
            break;
        case Answer::enterOnApply:
        case Answer::enterOnCancel: {
            // Tab focus followed by Return checks that Enter acts on whichever dialog button has
            // focus.
            auto* button = dialog->findChild<M3Button*>(
                c.answer == Answer::enterOnApply ? QStringLiteral("cutApply") : QStringLiteral("cutCancel"));
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Return);
            break;
        }
        case Answer::escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Answer::outsideClick: {
            // The barrier covers the window around the dialog, so a click at its corner (2, 2)
            // counts as a click beside the dialog.
            auto* barrier = f.window->findChild<QWidget*>(QStringLiteral("dialogBarrier"));
            ASSERT_NE(barrier, nullptr);
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
            break;
        }
        }
        // Waits both for the dialog to close and for any started apply to finish, so the counts
        // below are final.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.section->cutWarning() == nullptr && !f.section->isApplying(); }))
            << c.name;
        EXPECT_EQ(f.recorder.applied.size(), c.applied ? 1u : 0u) << c.name;
        EXPECT_EQ(f.section->draft(), draft) << c.name;
        if (c.applied) {
            EXPECT_EQ(f.recorder.applied.front(), draft);
            EXPECT_EQ(f.recorder.drafts.back(), std::nullopt);
        } else {
            // A refused or dismissed warning reports no draft at all, which leaves the stored
            // draft as it was.
            EXPECT_TRUE(f.recorder.drafts.empty()) << c.name << ": the stored draft stays pending";
            EXPECT_TRUE(f.section->isDirty()) << c.name;
        }
    }
}

// Enter applies from a limit field; on a button it works that button (so
// Enter on Discard discards), and on the switch or the basis choice it
// stores nothing. Escape discards from anywhere in the section.
TEST(ProtectionSectionTest, EnterAppliesFromTheFieldsAndEscapeDiscardsOnlyWithFocusInside)
{
    // The draft 200 differs from the applied 100, so every case starts dirty; a discard restores
    // 100 and reports a single nullopt.
    enum class Target { positionField, switchButton, basisChoice, applyButton, discardButton, outside };
    struct Case {
        const char* name;
        Target target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int applied;
        bool discarded;
    };
    const std::vector<Case> cases = {
        {"Enter in a limit field", Target::positionField, Qt::Key_Return, {}, 1, false},
        {"keypad Enter in a limit field", Target::positionField, Qt::Key_Enter, Qt::KeypadModifier, 1, false},
        {"keypad Enter on the switch", Target::switchButton, Qt::Key_Enter, Qt::KeypadModifier, 0, false},
        {"Enter on the basis choice", Target::basisChoice, Qt::Key_Return, {}, 0, false},
        {"Enter on the apply button", Target::applyButton, Qt::Key_Return, {}, 1, false},
        {"Enter on the discard button", Target::discardButton, Qt::Key_Return, {}, 0, true},
        {"keypad Enter on the discard button", Target::discardButton, Qt::Key_Enter, Qt::KeypadModifier, 0, true},
        {"Enter outside", Target::outside, Qt::Key_Return, {}, 0, false},
        {"Shift+Enter is no binding", Target::switchButton, Qt::Key_Return, Qt::ShiftModifier, 0, false},
        {"Escape in a limit field", Target::positionField, Qt::Key_Escape, {}, 0, true},
        {"Escape on the switch", Target::switchButton, Qt::Key_Escape, {}, 0, true},
        {"Escape outside", Target::outside, Qt::Key_Escape, {}, 0, false},
    };
    const RiskLimits applied = limitsOf(Decimal(100));
    const RiskLimits draft = limitsOf(Decimal(200));
    for (const Case& c : cases) {
        SectionFixture f(accountOf(applied), draft);
        // Maps each target to its widget; the limit field case uses the field's inner line edit,
        // which is where key events go.
        QWidget* target = c.target == Target::positionField ? f.section->positionField()->edit()
                          : c.target == Target::switchButton ? static_cast<QWidget*>(f.find<M3Switch>("protectionSwitch"))
                          : c.target == Target::basisChoice  ? static_cast<QWidget*>(f.find<QWidget>("basisChoice"))
                          : c.target == Target::applyButton  ? static_cast<QWidget*>(f.find<M3Button>("applyButton"))
                          : c.target == Target::discardButton
                              ? static_cast<QWidget*>(f.find<M3Button>("discardButton"))
                              : f.outside;
        f.focus(target);
        QTest::keyClick(target, c.key, c.modifiers);
        // qWait(0) lets a queued apply coroutine start before applied is counted.
        QTest::qWait(0);
        EXPECT_EQ(static_cast<int>(f.recorder.applied.size()), c.applied) << c.name;
        EXPECT_EQ(f.section->draft(), c.discarded ? applied : draft) << c.name;
        if (c.discarded) {
            EXPECT_EQ(f.recorder.drafts, std::vector<std::optional<RiskLimits>>{std::nullopt}) << c.name;
            EXPECT_EQ(f.section->positionField()->edit()->text(), QStringLiteral("100")) << c.name;
        }
    }
}

// While the warning is open, repeated Enter in the field, Enter on the switch and a click on apply
// must neither open a second dialog nor queue another apply.
TEST(ProtectionSectionTest, OneEnterOpensOneWarningAndAppliesOnce)
{
    const AccountView view = accountOf(limitsOf(std::nullopt), {positionOf("BTCUSDT", Decimal(1500))});
    SectionFixture f(view);
    f.type(f.section->positionField(), "1000");
    QTest::keyClick(f.section->positionField()->edit(), Qt::Key_Return);
    ASSERT_NE(f.section->cutWarning(), nullptr);
    // Key repeat and Enter elsewhere in the section while the warning is open.
    QTest::keyClick(f.section->positionField()->edit(), Qt::Key_Return);
    QTest::keyClick(f.find<M3Switch>("protectionSwitch"), Qt::Key_Return);
    f.find<M3Button>("applyButton")->click();
    EXPECT_EQ(f.window->findChildren<MaterialDialog*>().size(), 1);
    f.section->cutWarning()->findChild<M3Button*>(QStringLiteral("cutApply"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.section->isApplying(); }));
    EXPECT_EQ(f.recorder.applied, std::vector<RiskLimits>{limitsOf(Decimal(1000))});
}

// accountOf's fourth argument and the fixture's editable flag are both false. Fields, switch and
// apply are disabled, and Enter, apply() and the field's onSubmit are all ignored, while Escape
// still resets the draft to the applied value.
TEST(ProtectionSectionTest, NotEditableAppliesNothingButEscapeStillDiscards)
{
    const RiskLimits applied = limitsOf(Decimal(100));
    const RiskLimits draft = limitsOf(Decimal(50));
    SectionFixture f(accountOf(applied, {}, {}, false), draft, false);
    EXPECT_FALSE(f.section->positionField()->edit()->isEnabled());
    EXPECT_FALSE(f.find<M3Switch>("protectionSwitch")->isEnabled());
    EXPECT_FALSE(f.find<M3Button>("applyButton")->isEnabled());

    f.section->setFocus();
    QTest::keyClick(f.section, Qt::Key_Return);
    f.section->apply();
    f.section->positionField()->onSubmit();
    QTest::qWait(0);
    EXPECT_TRUE(f.recorder.applied.empty());
    EXPECT_TRUE(f.section->isDirty());

    QTest::keyClick(f.section, Qt::Key_Escape);
    EXPECT_EQ(f.section->draft(), applied);
    EXPECT_EQ(f.recorder.drafts, std::vector<std::optional<RiskLimits>>{std::nullopt});

    // With the draft already equal to the applied limits, a second Escape and a Discard click
    // report nothing, so the count stays at 1.
    QTest::keyClick(f.section, Qt::Key_Escape);
    f.find<M3Button>("discardButton")->click();
    EXPECT_EQ(f.recorder.drafts.size(), 1u) << "with nothing pending, Escape and Discard report nothing";
}

// The comma acts as the decimal separator, so 1,000 is applied as 1 and 2,50 as 2.5. After the
// apply, the field is rewritten to the amount applied.
TEST(ProtectionSectionTest, AppliesTheAmountTheFieldShows)
{
    SectionFixture f(accountOf(limitsOf(Decimal(100))));
    f.type(f.section->positionField(), "1,000");
    QTest::keyClick(f.section->positionField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.recorder.applied.empty(); }));
    EXPECT_EQ(f.recorder.applied.front().maxPositionValue, Decimal(1));
    EXPECT_EQ(f.section->positionField()->edit()->text(), QStringLiteral("1")) << "what was applied is on screen";

    f.type(f.section->entryField(), "2,50");
    f.find<M3Button>("applyButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.recorder.applied.size() == 2; }));
    EXPECT_EQ(f.recorder.applied.back().maxEntryValue, Decimal::fromString("2.5"));
    EXPECT_EQ(f.section->entryField()->edit()->text(), QStringLiteral("2.5"));
}

// Worst usage is the largest position's share of the position limit, here 950 / 1000 = 0.95. It is
// hidden while a draft is pending, when there are no positions and when there is no position
// limit.
TEST(ProtectionSectionTest, WorstUsageShowsOnlyWithoutAPendingDraft)
{
    const AccountView view =
        accountOf(limitsOf(Decimal(1000)), {positionOf("BTCUSDT", Decimal(500)), positionOf("ETHUSDT", Decimal(950))});
    SectionFixture f(view);
    auto* usage = f.find<QWidget>("worstUsage");
    auto* value = f.find<ElidedLabel>("worstUsageValue");
    EXPECT_TRUE(usage->isVisible());
    EXPECT_EQ(value->text(), formatPercent(0.95));

    f.type(f.section->positionField(), "2000");
    EXPECT_FALSE(usage->isVisible()) << "hidden while a draft is pending";
    QTest::keyClick(f.section->positionField()->edit(), Qt::Key_Escape);
    EXPECT_TRUE(usage->isVisible());

    f.section->setView(accountOf(limitsOf(Decimal(1000))), true);
    EXPECT_FALSE(usage->isVisible()) << "no positions";
    f.section->setView(accountOf(limitsOf(std::nullopt, Decimal(5)), {positionOf("BTCUSDT", Decimal(500))}), true);
    EXPECT_FALSE(usage->isVisible()) << "no position limit";
}

// A throwing apply is caught by the section, which reports the draft 200 again so that it stays
// pending.
TEST(ProtectionSectionTest, FailuresAndTeardownStayInsideTheSection)
{
    const AccountView view = accountOf(limitsOf(Decimal(100)), {positionOf("BTCUSDT", Decimal(150))});
    {
        // The account refuses the limits: no crash, the draft is kept again.
        SectionFixture f(view, limitsOf(Decimal(200)));
        f.recorder.failApply = true;
        f.find<M3Button>("applyButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.section->isApplying(); }));
        EXPECT_EQ(f.recorder.applied.size(), 1u);
        ASSERT_FALSE(f.recorder.drafts.empty());
        EXPECT_EQ(f.recorder.drafts.back(), limitsOf(Decimal(200)));
    }
    {
        // The card goes away while the warning is open.
        SectionFixture f(view, limitsOf(Decimal(120)));
        f.find<M3Button>("applyButton")->click();
        QPointer<MaterialDialog> dialog = f.section->cutWarning();
        ASSERT_NE(dialog, nullptr);
        delete f.section;
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); })) << "the wait is settled and the dialog gone";
        EXPECT_TRUE(f.recorder.applied.empty());
        EXPECT_EQ(f.window->findChild<QWidget*>(QStringLiteral("dialogBarrier")), nullptr);
    }
}

// The fields sit side by side once the inner width reaches 520: 552 - 2 × 16 = 520, while 551
// leaves 519 and stacks them. Side by side they are 20 px apart and within 1 px of equal width;
// stacked they are 16 px apart and fill the inner width.
TEST(ProtectionSectionTest, LimitFieldsSitSideBySideFrom520InsideThePanel)
{
    const auto context = test::makeUiContext();
    struct Case {
        int sectionWidth;  // the panel's padding takes 16 on either side
        bool sideBySide;
    };
    for (const Case& c : {Case{551, false}, Case{552, true}, Case{400, false}}) {
        ProtectionSection section(*context, accountOf(limitsOf(Decimal(100))), std::nullopt, true);
        section.resize(c.sectionWidth, 800);
        section.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
        // Resizing to the size-hint height after showing gives the final layout, and the layout
        // request is flushed before geometry is read.
        section.resize(c.sectionWidth, section.sizeHint().height());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect position = section.positionField()->geometry();
        const QRect entry = section.entryField()->geometry();
        if (c.sideBySide) {
            EXPECT_EQ(position.top(), entry.top()) << c.sectionWidth;
            EXPECT_EQ(entry.left() - position.right() - 1, 20) << c.sectionWidth;
            EXPECT_LE(std::abs(position.width() - entry.width()), 1) << c.sectionWidth;
        } else {
            EXPECT_EQ(position.left(), entry.left()) << c.sectionWidth;
            EXPECT_EQ(entry.top() - position.bottom() - 1, 16) << c.sectionWidth;
            EXPECT_EQ(position.width(), c.sectionWidth - 32) << c.sectionWidth;
        }
    }
}

// A negative stored limit and a stored 0 are shown as they are and both marked disabled, and
// merely focusing them must not turn them into a draft.
TEST(ProtectionSectionTest, StoredLimitsNoOneCouldTypeShowAsStoredAndApplyAsShown)
{
    // A negative limit (kept by the settings file, counting as none) and a
    // stored 0.
    const AccountView view = accountOf(limitsOf(Decimal(-5), Decimal(0)));
    SectionFixture f(view);
    LimitField* position = f.section->positionField();
    LimitField* entry = f.section->entryField();
    EXPECT_EQ(position->edit()->text(), QStringLiteral("-5"));
    EXPECT_EQ(entry->edit()->text(), QStringLiteral("0"));
    for (LimitField* field : {position, entry}) {
        EXPECT_EQ(field->status(), LimitField::Status::disabled);
        EXPECT_EQ(field->statusText(), f.context->l10n().limitDisabled());
    }

    // Visiting both fields changes nothing.
    f.focus(position->edit());
    QTest::keyClick(position->edit(), Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry->edit()->hasFocus(); }));
    f.focus(f.outside);
    EXPECT_TRUE(f.recorder.drafts.empty());
    EXPECT_FALSE(f.section->isDirty());
    EXPECT_EQ(position->edit()->text(), QStringLiteral("-5"));
    EXPECT_EQ(entry->edit()->text(), QStringLiteral("0"));
    f.screenshot(QStringLiteral("protection_negative_limit"));

    // Escape then Enter in the field: nothing is pending, nothing applied.
    f.focus(position->edit());
    QTest::keyClick(position->edit(), Qt::Key_Escape);
    QTest::keyClick(position->edit(), Qt::Key_Return);
    QTest::qWait(0);
    EXPECT_TRUE(f.recorder.applied.empty());

    // Another change applies the stored values, as the fields show them.
    f.find<M3Switch>("protectionSwitch")->click();
    QTest::keyClick(position->edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.recorder.applied.empty(); }));
    EXPECT_EQ(f.recorder.applied.back(), limitsOf(Decimal(-5), Decimal(0), LimitBasis::notional, false));
    EXPECT_EQ(position->edit()->text(), QStringLiteral("-5"));
    EXPECT_EQ(entry->edit()->text(), QStringLiteral("0"));
}

// Sixteen-digit values are shown in full rather than rounded, and a tiny positive entry cap counts
// as active.
TEST(ProtectionSectionTest, LongStoredLimitsShowWholeAndATypedOneComesBackAsTyped)
{
    const AccountView view = accountOf(limitsOf(Decimal::fromString("1000000000000000"),
                                                Decimal::fromString("0.0000000000000001")));
    SectionFixture f(view);
    LimitField* position = f.section->positionField();
    LimitField* entry = f.section->entryField();
    EXPECT_EQ(position->edit()->text(), QStringLiteral("1000000000000000"));
    EXPECT_EQ(entry->edit()->text(), QStringLiteral("0.0000000000000001"));
    EXPECT_EQ(position->status(), LimitField::Status::active);
    EXPECT_EQ(entry->status(), LimitField::Status::active) << "a cap this small closes everything: it is on";
    f.screenshot(QStringLiteral("protection_long_limits"));

    // Fifteen typed characters that stand for a sixteen-character amount.
    f.type(position, QStringLiteral(".00000000000001"));
    QTest::keyClick(position->edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.recorder.applied.empty(); }));
    const RiskLimits stored = f.recorder.applied.back();
    EXPECT_EQ(stored.maxPositionValue, Decimal::fromString("0.00000000000001"));
    f.section->setView(test::withLimits(view, stored), true);
    EXPECT_FALSE(f.section->isDirty());

    // The next build of the card shows it as it was stored.
    SectionFixture rebuilt(test::withLimits(view, stored));
    EXPECT_EQ(rebuilt.section->positionField()->edit()->text(), QStringLiteral("0.00000000000001"));
    EXPECT_EQ(rebuilt.section->positionField()->status(), LimitField::Status::active);
    EXPECT_EQ(rebuilt.section->entryField()->edit()->text(), QStringLiteral("0.0000000000000001"));
}

// The gate holds the first apply. While it waits, further Enters and the apply click send nothing,
// and once the gate opens exactly one more apply carries the latest draft, 300 and 40. A later
// Enter during a wait with nothing newer sends nothing extra.
TEST(ProtectionSectionTest, AnApplyWhileTheAccountIsStillBusyRunsAfterIt)
{
    const AccountView view = accountOf(limitsOf(Decimal(100)));
    SectionFixture f(view);
    test::CallGate gate;
    // Closing the gate before applying makes recordApply suspend in pass(), which keeps the
    // section busy.
    gate.close();
    f.recorder.gate = &gate;

    f.type(f.section->positionField(), "200");
    QTest::keyClick(f.section->positionField()->edit(), Qt::Key_Return);
    // waiting() reaching 1 shows that the first apply is parked on the gate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waiting() == 1; }));

    // The user goes on while the account is busy: two Enters and a click.
    f.type(f.section->positionField(), "300");
    QTest::keyClick(f.section->positionField()->edit(), Qt::Key_Return);
    f.type(f.section->entryField(), "40");
    QTest::keyClick(f.section->entryField()->edit(), Qt::Key_Return);
    f.find<M3Button>("applyButton")->click();
    QTest::qWait(0);
    EXPECT_EQ(f.recorder.applied, std::vector<RiskLimits>{limitsOf(Decimal(200))}) << "one at a time";

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.recorder.applied.size() == 2 && !f.section->isApplying(); }));
    EXPECT_EQ(f.recorder.applied.back(), limitsOf(Decimal(300), Decimal(40))) << "the latest draft, once";
    EXPECT_EQ(f.recorder.drafts.back(), std::nullopt);
    // One more turn of the event loop confirms that no third apply follows.
    QTest::qWait(0);
    EXPECT_EQ(f.recorder.applied.size(), 2u);

    // An Enter during the wait with nothing new to apply sends nothing again.
    gate.close();
    f.type(f.section->positionField(), "500");
    QTest::keyClick(f.section->positionField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waiting() == 1; }));
    // This second Enter arrives while 500 is in flight; the draft has not changed, so no repeat is
    // queued.
    QTest::keyClick(f.section->positionField()->edit(), Qt::Key_Return);
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.section->isApplying(); }));
    QTest::qWait(0);
    EXPECT_EQ(f.recorder.applied.size(), 3u);
    EXPECT_EQ(f.recorder.applied.back(), limitsOf(Decimal(500), Decimal(40)));
}

} // namespace
} // namespace stelmar::ui
