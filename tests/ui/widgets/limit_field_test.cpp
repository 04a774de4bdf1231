/*
 * Exercises LimitField, an amount input around a line edit, from the keyboard and from its owner.
 * FieldFixture shows the field beside a plain QLineEdit in an active window and records every
 * amount the field reports through onChanged, with nullopt for empty or zero text. The tests check
 * the input filter (digits, one point or comma, fifteen characters), that a report is sent only
 * when the amount changes, and how setInputs(value, editable, changed) treats text being typed.
 * They also check normalization on focus loss, status and colour, Enter handling, stored values
 * the filter would refuse, and focus losses that keep the text as typed.
 */
#include "ui/widgets/limit_field.h"

#include "support/ui_test_context.h"

#include <QLineEdit>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace stelmar::ui {
namespace {

using Reports = std::vector<std::optional<Decimal>>;

// A field in a shown window, recording what it reports.
struct FieldFixture {
    // The field starts with the given amount, or with none by default.
    explicit FieldFixture(std::optional<Decimal> value = std::nullopt)
        : context(test::makeUiContext()),
          field(new LimitField(*context, QStringLiteral("Max position"), QStringLiteral("hint"), value, &window)),
          other(new QLineEdit(&window))
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(other);
        // Captures this, so the fixture must stay where it was built; its QWidget member already
        // makes it non-copyable.
        field->onChanged = [this](std::optional<Decimal> v) { reports.push_back(v); };
        window.show();
        window.activateWindow();
        // A non-fatal check because it sits in a constructor: a failed activation is logged and
        // the fixture is still built.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void focusField()
    {
        field->edit()->setFocus();
        // A fatal assertion here only returns from this helper, not from the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->edit()->hasFocus(); }));
    }

    void focusElsewhere()
    {
        other->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    }

    // Declaration order matters: the context is built before the window and destroyed after it,
    // and the window exists before the field and line edit that are parented to it and deleted
    // with it.
    std::unique_ptr<UiContext> context;
    QWidget window;
    LimitField* field;
    QLineEdit* other;
    Reports reports;
};

TEST(LimitFieldTest, FiltersKeepDigitsAndOneSeparatorAndCutAtFifteen)
{
    struct Case {
        const char* name;
        QString before;
        QString typed;  // typed key by key
        QString pasted; // inserted in one edit
        QString after;
        bool atStart = false;  // the caret at the start instead of the end
    };
    // Worked limits: 123456789012345 is fifteen characters, so one more is refused at either end;
    // 1.000,5 has two separators and is refused whole, so the text stays 7.
    const std::vector<Case> cases = {
        {"letters, blanks and signs are dropped", "", "12a b-3+", "", "123"},
        {"a pasted amount loses its blanks", "", "", "1 000,50", "1000,50"},
        {"a second point is refused", "10.5", ".", "", "10.5"},
        {"a comma after a point is refused", "10.5", ",", "", "10.5"},
        {"a paste with two separators is refused", "7", "", "1.000,5", "7"},
        {"the sixteenth character is refused", "123456789012345", "6", "", "123456789012345"},
        {"a sixteenth character in front pushes no digit out", "123456789012345", "9", "", "123456789012345", true},
        {"a long paste is cut at fifteen", "", "", "12345678901234567890", "123456789012345"},
    };
    // One field serves every case; each case first replaces the text and places the caret, so no
    // case depends on the one before it.
    FieldFixture f;
    f.focusField();
    for (const Case& c : cases) {
        f.field->edit()->setText(c.before);
        if (c.atStart) {
            // home(false) and end(false) move the caret without selecting, so typed text is
            // inserted rather than replacing a selection.
            f.field->edit()->home(false);
        } else {
            f.field->edit()->end(false);
        }
        if (!c.typed.isEmpty()) {
            QTest::keyClicks(f.field->edit(), c.typed);
        }
        if (!c.pasted.isEmpty()) {
            // insert() puts the whole string in as a single edit, as a paste does.
            f.field->edit()->insert(c.pasted);
        }
        EXPECT_EQ(f.field->edit()->text(), c.after) << c.name;
    }
}

TEST(LimitFieldTest, ReportsOnlyWhenTheAmountChanges)
{
    // Starts at 100 with the caret after it, so typing .0 gives 100. and then 100.0.
    FieldFixture f(Decimal(100));
    f.focusField();
    f.field->edit()->end(false);

    QTest::keyClicks(f.field->edit(), ".0");
    EXPECT_TRUE(f.reports.empty()) << "100. and 100.0 are still 100";

    f.field->edit()->selectAll();
    // Select-all plus Backspace empties the text in one key, giving the single nullopt report.
    QTest::keyClick(f.field->edit(), Qt::Key_Backspace);
    QTest::keyClicks(f.field->edit(), "000");
    EXPECT_EQ(f.reports, Reports{std::nullopt}) << "clearing reports none once; zeros add nothing";

    // The comma is taken as the decimal separator, so 0001,5 is reported as 1.5.
    QTest::keyClicks(f.field->edit(), "1,5");
    EXPECT_EQ(f.reports, (Reports{std::nullopt, Decimal(1), Decimal::fromString("1.5")}))
        << "0001 is 1 and 0001, still 1";

    // Cleared so the paste's single report stands alone.
    f.reports.clear();
    f.field->edit()->selectAll();
    f.field->edit()->insert(QStringLiteral("1 000,50"));
    EXPECT_EQ(f.reports, Reports{Decimal::fromString("1000.5")});
}

TEST(LimitFieldTest, OwnerUpdatesSpareTheTextTheUserIsTyping)
{
    FieldFixture f(Decimal(100));
    f.focusField();
    f.field->edit()->selectAll();
    f.field->edit()->insert(QStringLiteral("250"));
    // The owner echoes the user's own amount, with changed still true.
    f.field->setInputs(Decimal(250), true, true);  // the owner echoes the edit

    // A different amount while the field is focused and changed leaves the typed 250 in place.
    f.field->setInputs(Decimal(300), true, true);
    EXPECT_EQ(f.field->edit()->text(), QStringLiteral("250")) << "pending text stays while focused";

    // changed false, here a discard, overrides the pending text even with focus and also resets
    // reported().
    f.field->setInputs(Decimal(100), true, false);
    EXPECT_EQ(f.field->edit()->text(), QStringLiteral("100")) << "a discard resets even a focused field";
    EXPECT_EQ(f.field->reported(), Decimal(100));

    f.focusElsewhere();
    f.field->setInputs(Decimal(42), true, true);
    EXPECT_EQ(f.field->edit()->text(), QStringLiteral("42")) << "an unfocused field follows the owner";
    // nullopt from the owner empties the text.
    f.field->setInputs(std::nullopt, true, false);
    EXPECT_EQ(f.field->edit()->text(), QString());
    EXPECT_EQ(f.reports, Reports{Decimal(250)}) << "owner updates are never reported back";
}

TEST(LimitFieldTest, LosingFocusShowsTheAmountTheTextStandsFor)
{
    struct Case {
        QString typed;
        QString shown;
        std::optional<Decimal> amount;
    };
    // A comma is a decimal separator, so 1,000 is 1.000 and shows as 1; zero and a lone point show
    // as empty with no amount.
    const std::vector<Case> cases = {
        {"1,000", "1", Decimal(1)},
        {"007.50", "7.5", Decimal::fromString("7.5")},
        {"250.", "250", Decimal(250)},
        {"0", "", std::nullopt},
        {".", "", std::nullopt},
    };
    FieldFixture f(Decimal(5));
    for (const Case& c : cases) {
        // Each case refocuses and selects all, so the typed text replaces what the previous case
        // left.
        f.focusField();
        f.field->edit()->selectAll();
        QTest::keyClicks(f.field->edit(), c.typed);
        // Leaving the field is what rewrites the text to the amount it stands for.
        f.focusElsewhere();
        EXPECT_EQ(f.field->edit()->text(), c.shown) << c.typed.toStdString();
        EXPECT_EQ(f.field->reported(), c.amount) << c.typed.toStdString();
    }
}

TEST(LimitFieldTest, StatusFollowsTheTextAndTurnsMutedWhenNotEditable)
{
    FieldFixture f;
    // Expected colours and labels come from the same context the field uses.
    const AppSemantics colors = f.context->semantics();
    const L& l = f.context->l10n();
    struct Case {
        bool editable;
        bool changed;
        QString text;
        LimitField::Status status;
        QColor color;
        QString label;
    };
    // When not editable the colour is muted whatever the status, and the line edit is disabled.
    const std::vector<Case> cases = {
        {true, true, "5", LimitField::Status::notApplied, colors.warning, l.limitsNotApplied()},
        {true, false, "5", LimitField::Status::active, colors.success, l.limitActive()},
        {true, false, "0", LimitField::Status::disabled, colors.muted, l.limitDisabled()},
        {false, false, "5", LimitField::Status::active, colors.muted, l.limitActive()},
        {false, true, "", LimitField::Status::notApplied, colors.muted, l.limitsNotApplied()},
    };
    for (const Case& c : cases) {
        // The field's current amount is passed back so only the editable and changed flags vary;
        // the text is set afterwards and the status is read from it.
        f.field->setInputs(f.field->reported(), c.editable, c.changed);
        f.field->edit()->setText(c.text);
        EXPECT_EQ(f.field->status(), c.status) << c.text.toStdString();
        EXPECT_EQ(f.field->statusColor(), c.color) << c.text.toStdString();
        EXPECT_EQ(f.field->statusText(), c.label) << c.text.toStdString();
        EXPECT_EQ(f.field->edit()->isEnabled(), c.editable);
    }
}

TEST(LimitFieldTest, EnterSubmitsOnceAndGoesNoFurther)
{
    FieldFixture f;
    int submits = 0;
    // Runs on each Enter; the check inside shows the text is already normalized from 1,000 to 1.
    f.field->onSubmit = [&] {
        ++submits;
        EXPECT_EQ(f.field->edit()->text(), QStringLiteral("1")) << "the text shows the amount before submitting";
    };
    // A parent that would see an Enter the field lets through.
    struct Counter : QObject {
        int enters = 0;
        // Counts Return and Enter presses that reach the window and returns false, so it never
        // consumes them.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                enters += key == Qt::Key_Return || key == Qt::Key_Enter ? 1 : 0;
            }
            return false;
        }
    } counter;
    // Installed on the window that holds the field; a count of zero means the field kept both
    // keys.
    f.window.installEventFilter(&counter);
    f.focusField();
    QTest::keyClicks(f.field->edit(), "1,000");
    QTest::keyClick(f.field->edit(), Qt::Key_Return);
    QTest::keyClick(f.field->edit(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(submits, 2);
    EXPECT_EQ(counter.enters, 0);
}

TEST(LimitFieldTest, TextSetByTheProgramIsTheStoredValueAsItIs)
{
    struct Case {
        const char* stored;
        QString shown;
        LimitField::Status status;
    };
    // Values the filters would never let a user type: a sign, more than
    // fifteen characters. They show whole, and only a positive one is active.
    const std::vector<Case> cases = {
        {"-5", "-5", LimitField::Status::disabled},
        {"0", "0", LimitField::Status::disabled},
        {"1000000000000000", "1000000000000000", LimitField::Status::active},
        {"0.0000000000000001", "0.0000000000000001", LimitField::Status::active},
        {"-123456789.12345678", "-123456789.12345678", LimitField::Status::disabled},
    };
    for (const Case& c : cases) {
        // Each stored value is tried both as the starting amount and as an owner update.
        const Decimal stored = Decimal::fromString(c.stored);
        {
            FieldFixture f(stored);
            EXPECT_EQ(f.field->edit()->text(), c.shown) << "initial " << c.stored;
            EXPECT_EQ(f.field->status(), c.status) << "initial " << c.stored;
            // Merely visited: nothing is rewritten and nothing reported.
            f.focusField();
            // Tab moves the focus on to the other line edit, the next widget in the focus chain.
            QTest::keyClick(f.field->edit(), Qt::Key_Tab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.other->hasFocus(); })) << c.stored;
            EXPECT_EQ(f.field->edit()->text(), c.shown) << "visited " << c.stored;
            EXPECT_TRUE(f.reports.empty()) << "visited " << c.stored;
            EXPECT_EQ(f.field->reported(), stored) << "visited " << c.stored;
        }
        {
            // An owner update, and a discard while the field has focus.
            FieldFixture f(Decimal(7));
            // changed false makes the update replace the text whatever the focus.
            f.field->setInputs(stored, true, false);
            EXPECT_EQ(f.field->edit()->text(), c.shown) << "update " << c.stored;
            EXPECT_EQ(f.field->status(), c.status) << "update " << c.stored;
            f.focusField();
            f.field->edit()->selectAll();
            // Typing 9 over the selection reports 9, the only report expected; the discard that
            // follows is not reported.
            QTest::keyClicks(f.field->edit(), "9");
            f.field->setInputs(stored, true, false);
            EXPECT_EQ(f.field->edit()->text(), c.shown) << "discard " << c.stored;
            EXPECT_EQ(f.reports, Reports{Decimal(9)}) << "discard " << c.stored;
        }
    }
}

TEST(LimitFieldTest, TypingIntoALongStoredValueMayShortenItButNotGrowIt)
{
    // The stored value is eighteen characters, past the fifteen a user may type.
    FieldFixture f(Decimal::fromString("0.0000000000000001"));
    f.focusField();
    f.field->edit()->end(false);
    QTest::keyClicks(f.field->edit(), "5");
    EXPECT_EQ(f.field->edit()->text(), QStringLiteral("0.0000000000000001")) << "no character added past fifteen";
    EXPECT_TRUE(f.reports.empty());

    // Backspace leaves 0.000000000000000, an amount of zero, which is reported as nullopt.
    QTest::keyClick(f.field->edit(), Qt::Key_Backspace);
    EXPECT_EQ(f.field->edit()->text(), QStringLiteral("0.000000000000000")) << "deleting stays possible";
    EXPECT_EQ(f.reports, Reports{std::nullopt});

    // A typed amount that is itself sixteen characters once written out.
    f.field->edit()->selectAll();
    // Fifteen characters as typed; written out with a leading zero it becomes sixteen, which the
    // field shows once focus leaves.
    QTest::keyClicks(f.field->edit(), ".00000000000001");
    EXPECT_EQ(f.field->reported(), Decimal::fromString("0.00000000000001"));
    f.focusElsewhere();
    EXPECT_EQ(f.field->edit()->text(), QStringLiteral("0.00000000000001"));
    EXPECT_EQ(f.field->status(), LimitField::Status::active);
}

TEST(LimitFieldTest, LeavingTheWindowOrOpeningAMenuKeepsTheTextAsTyped)
{
    // Both ways of losing focus must leave 0.0 alone, although a plain focus loss turns a zero
    // amount into empty text.
    enum class Away { otherWindow, popupMenu };
    for (const Away away : {Away::otherWindow, Away::popupMenu}) {
        FieldFixture f;
        f.focusField();
        QTest::keyClicks(f.field->edit(), "0.0");
        if (away == Away::otherWindow) {
            QWidget elsewhere;
            elsewhere.show();
            elsewhere.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
            EXPECT_EQ(f.field->edit()->text(), QStringLiteral("0.0"));
            elsewhere.hide();
            f.window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
        } else {
            // The field's own context menu.
            const QPoint at(4, 4);
            // A context menu request with keyboard reason at (4, 4), with its global position,
            // sent straight to the line edit.
            QContextMenuEvent request(QContextMenuEvent::Keyboard, at, f.field->edit()->mapToGlobal(at));
            QCoreApplication::sendEvent(f.field->edit(), &request);
            // The menu it opens is the active popup; the test stops if none opened.
            QWidget* menu = QApplication::activePopupWidget();
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(f.field->edit()->text(), QStringLiteral("0.0"));
            menu->close();
        }
        // Back in the field, typing 5 at the end must extend the kept text to 0.05.
        f.focusField();
        f.field->edit()->end(false);
        QTest::keyClicks(f.field->edit(), "5");
        EXPECT_EQ(f.field->edit()->text(), QStringLiteral("0.05")) << static_cast<int>(away);
        EXPECT_EQ(f.field->reported(), Decimal::fromString("0.05")) << static_cast<int>(away);
    }
}

} // namespace
} // namespace stelmar::ui
