/*
 * Drives the shared widget kit through real input in shown windows. Each test builds widgets on a
 * context from makeUiContext, shows them and waits until the window is exposed or active. It then
 * sends clicks and keys with QTest while QSignalSpy records the signals. The checks cover switch,
 * checkbox and segment selection, dialogs and their dimming barrier, popup menu rows, responsive
 * layout with elision, the spinner, input decoration, Enter handling and focus rings. Several
 * tests store screenshots under fixed names, and the focus-ring test builds a light and a dark
 * sheet of every control with and without focus.
 */
#include "ui/widgets/kit.h"

#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/widgets/accounts_sidebar.h"
#include "ui/widgets/status_bar.h"

#include <QApplication>
#include <QPainter>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace stelmar::ui {
namespace {

TEST(KitTest, SwitchCheckboxAndSegmentsFollowClicks)
{
    const auto context = test::makeUiContext();
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    auto* toggle = new M3Switch(*context, &page);
    auto* box = new M3Checkbox(*context, &page);
    auto* segments = new SegmentedButton(*context, &page);
    segments->setSegments({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    row->addWidget(toggle);
    row->addWidget(box);
    row->addWidget(segments);
    page.show();
    // Clicks are only sent once the window is exposed; the fatal assertion stops the test if it
    // never is, since later clicks would land on unmapped widgets.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // One left click each turns the switch and the checkbox on from their unchecked start.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(box->isChecked());
    toggle->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked()) << "a disabled switch ignores clicks";

    QSignalSpy picked(segments, &SegmentedButton::selectionChanged);
    // If the three segments share the width equally, five sixths of it is the middle of the last
    // one: on a 300 pixel wide control that is x 250, segment index 2.
    const int third = segments->width() * 5 / 6;
    QTest::mouseClick(segments, Qt::LeftButton, {}, QPoint(third, segments->height() / 2));
    EXPECT_EQ(segments->selected(), 2);
    // Fatal before reading at(0): with no recorded emission, indexing the spy would be out of
    // range.
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 2);
    // Picking the selected segment again, or setting it from state, is no
    // user choice.
    QTest::mouseClick(segments, Qt::LeftButton, {}, QPoint(third, segments->height() / 2));
    segments->setSelected(0);
    EXPECT_EQ(picked.count(), 1);
}

TEST(KitTest, DialogAnswersWithTheActionAndIsDismissedByEscapeOrTheBarrier)
{
    const auto context = test::makeUiContext();
    QWidget window;
    window.resize(700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Builds one fully dressed dialog and opens it over the window; each block below opens its
    // own.
    const auto openDialog = [&] {
        auto* dialog = new MaterialDialog(*context, &window);
        // WA_DeleteOnClose makes the dialog free itself once it closes, and the QPointer returned
        // below becomes null then, so a block's handle never dangles.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setIcon(Icon::warningAmber);
        dialog->setTitle(context->l10n().cutTitle());
        auto* body = new QLabel(context->l10n().updateDialogBody());
        body->setWordWrap(true);
        dialog->setContent(body);
        // addAction hands back the action's button; the object names let the test find that button
        // with findChild.
        dialog->addAction(M3Button::Kind::text, context->l10n().cancel(), QDialog::Rejected)
            ->setObjectName(QStringLiteral("cancelAction"));
        dialog->addAction(M3Button::Kind::filled, context->l10n().limitsApply(), QDialog::Accepted)
            ->setObjectName(QStringLiteral("applyAction"));
        // openOverParent is expected to put a child named dialogBarrier over the window, and the
        // tests look it up by that name.
        dialog->openOverParent();
        return QPointer<MaterialDialog>(dialog);
    };

    {
        auto dialog = openDialog();
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
        ASSERT_NE(window.findChild<QWidget*>(QStringLiteral("dialogBarrier")), nullptr);
        test::saveScreenshot(window, QStringLiteral("dialog_barrier_light"));
        test::saveScreenshot(*dialog, QStringLiteral("dialog_light"));
        // The filled action carries QDialog::Accepted, so clicking it must finish the dialog with
        // that code.
        QTest::mouseClick(dialog->findChild<M3Button*>(QStringLiteral("applyAction")), Qt::LeftButton);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
        // Polled with event processing rather than checked at once, so a barrier removed later in
        // the event loop still passes.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.findChild<QWidget*>(QStringLiteral("dialogBarrier")) == nullptr; }));
    }
    {
        auto dialog = openDialog();
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        // Escape finishes the dialog with Rejected, the same code the Cancel action carries.
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
    }
    {
        // Set before opening, so the dialog built next is drawn with the dark scheme for its
        // screenshot.
        context->setTheme(AppTheme::dark());
        auto dialog = openDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
        test::saveScreenshot(*dialog, QStringLiteral("dialog_dark"));
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        auto* barrier = window.findChild<QWidget*>(QStringLiteral("dialogBarrier"));
        ASSERT_NE(barrier, nullptr);
        // Clicking the barrier rather than the dialog dismisses it, again as Rejected.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
    }
}

TEST(KitTest, DialogDeletedWhileOpenTakesItsBarrierAlong)
{
    const auto context = test::makeUiContext();
    QWidget window;
    window.resize(700, 500);
    // The dialog is parented to this inner widget, not to the window, while the barrier is still
    // looked up from the window.
    auto* screen = new QWidget(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The screen that opened the dialog is replaced while the dialog is up.
    auto* dialog = new MaterialDialog(*context, screen);
    dialog->setTitle(context->l10n().cutTitle());
    dialog->openOverParent();
    ASSERT_NE(window.findChild<QWidget*>(QStringLiteral("dialogBarrier")), nullptr);
    // Qt's parent ownership deletes the still open dialog together with its parent; the barrier
    // must not outlive it.
    delete screen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.findChild<QWidget*>(QStringLiteral("dialogBarrier")) == nullptr; }))
        << "the window stays dimmed behind a barrier that dismisses nothing";
}

TEST(KitTest, MenuRowRunsItsActionOnce)
{
    const auto context = test::makeUiContext();
    QWidget window;
    window.show();
    // Declared after the window, so it is destroyed first and the window never deletes it as a
    // child of its own.
    PopupMenu menu(*context, &window);
    int renamed = 0;
    int removed = 0;
    // Each row gets an icon, a label and a callback; the lambdas count by reference how often each
    // one runs.
    menu.addRow(Icon::rename, context->l10n().accountRename(), [&renamed] { ++renamed; });
    // The optional fourth argument picks the row's colour from the theme, here the danger colour
    // from AppSemantics.
    QAction* remove = menu.addRow(Icon::deleteOutline, context->l10n().accountRemove(), [&removed] { ++removed; },
                                  [](const Theme& t) { return AppSemantics::of(t).danger; });
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // addRow returns a QWidgetAction, so the row the user clicks is its default widget.
    auto* row = static_cast<QWidgetAction*>(remove)->defaultWidget();
    EXPECT_EQ(row->height(), 48);
    test::saveScreenshot(menu, QStringLiteral("menu_light"));
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(renamed, 0);
    // The menu must hide after running the row; polled because hiding may finish only in later
    // event processing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }));
}

TEST(KitTest, ResponsiveBoxAndElidedLabelFollowTheWidth)
{
    const auto context = test::makeUiContext();
    ResponsiveBox box(600, 8);
    auto* label = new ElidedLabel(*context, TextRole::bodyMedium);
    label->setText(QStringLiteral("Main trading account with a rather long name"));
    // The label takes stretch 1 beside a plain widget, so it gets the width left over.
    box.addWidget(label, 1);
    box.addWidget(new QWidget());
    box.resize(800, 100);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // At 800 wide the box is expected to settle into a row, where the label's text fits whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isRow(); }));
    EXPECT_FALSE(label->isElided());
    box.resize(400, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box.isRow(); }));
    // At 120 wide the text no longer fits, so the label elides what it draws while text() keeps
    // the full string.
    box.resize(120, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->isElided(); }));
    EXPECT_EQ(label->text(), QStringLiteral("Main trading account with a rather long name"));
}

TEST(KitTest, SpinnerTurnsOnlyWhileShown)
{
    const auto context = test::makeUiContext();
    QWidget page;
    auto* spinner = new Spinner(*context, 18, &page);
    // Built inside a page that is not shown yet, so no turning is expected before show().
    EXPECT_FALSE(spinner->isTurning());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(spinner->isTurning());
    // Hiding must stop the turning at once; the check follows without waiting.
    spinner->hide();
    EXPECT_FALSE(spinner->isTurning());
}

TEST(KitTest, InputDecorationShowsFocusAndWarning)
{
    const auto context = test::makeUiContext();
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* field = new InputDecoration(*context, &page);
    field->setObjectName(QStringLiteral("limitInput"));
    field->setLabel(context->l10n().maxPositionValue());
    auto* other = new InputDecoration(*context, &page);
    column->addWidget(field);
    column->addWidget(other);
    page.resize(360, 160);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Clicking the inner line edit gives it focus, so the typed keys land there.
    QTest::mouseClick(field->edit(), Qt::LeftButton);
    QTest::keyClicks(field->edit(), QStringLiteral("250"));
    // Looked up again by object name to check that the name set on the decoration finds it among
    // the page's children.
    EXPECT_EQ(page.findChild<InputDecoration*>(QStringLiteral("limitInput"))->edit()->text(), QStringLiteral("250"));
    // The second field takes the warning colour from the context's semantics, and both states end
    // up in one screenshot.
    other->setWarning(context->semantics().warning);
    test::saveScreenshot(page, QStringLiteral("inputs_light"));
}


// Enter works a focused push button as Space does, and is taken there; a
// checkable control leaves Enter alone.
TEST(KitTest, EnterClicksAFocusedPushButtonOnly)
{
    const auto context = test::makeUiContext();
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* button = new M3Button(*context, M3Button::Kind::text, QStringLiteral("Discard"), &page);
    auto* icon = new IconButton(*context, Icon::close, QStringLiteral("Close"), &page);
    auto* toggle = new M3Switch(*context, &page);
    auto* box = new M3Checkbox(*context, &page);
    // Each is cast to QWidget* so the braced list has a single element type.
    for (QWidget* widget : {static_cast<QWidget*>(button), static_cast<QWidget*>(icon),
                            static_cast<QWidget*>(toggle), static_cast<QWidget*>(box)}) {
        column->addWidget(widget);
    }
    page.show();
    // Key presses need an active window; activation is requested and then awaited.
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));

    QSignalSpy buttonClicks(button, &QAbstractButton::clicked);
    QSignalSpy iconClicks(icon, &QAbstractButton::clicked);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    // The keypad's Enter arrives as Key_Enter with KeypadModifier; it must click just as Return
    // does.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(buttonClicks.count(), 2) << "Return and the keypad's Enter click; Ctrl+Return is no click";
    // The fifth argument marks the press as an auto-repeat, as when Enter is held; sending it
    // straight to the button lets the test read whether it was accepted.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(button, &repeat);
    EXPECT_TRUE(repeat.isAccepted()) << "a held Enter goes no further than the button";
    EXPECT_EQ(buttonClicks.count(), 2) << "and clicks once";
    icon->setFocus(Qt::TabFocusReason);
    QTest::keyClick(icon, Qt::Key_Return);
    EXPECT_EQ(iconClicks.count(), 1);

    // Switch and checkbox share the KitButton base, so one loop covers both.
    for (KitButton* checkable : {static_cast<KitButton*>(toggle), static_cast<KitButton*>(box)}) {
        checkable->setFocus(Qt::TabFocusReason);
        // A fresh event on each pass; left unaccepted, this Return may travel on to the parent
        // widgets.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(checkable, &enter);
        EXPECT_FALSE(enter.isAccepted());
        EXPECT_FALSE(checkable->isChecked());
        QTest::keyClick(checkable, Qt::Key_Space);
        EXPECT_TRUE(checkable->isChecked()) << "Space still turns it";
    }
}

// A switch that waits for a service's answer takes no change, yet keeps
// the focus (a disabled one would hand it on).
TEST(KitTest, AWaitingSwitchKeepsTheFocusAndAsksNothingMore)
{
    const auto context = test::makeUiContext();
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* first = new M3Switch(*context, &page);
    auto* second = new M3Switch(*context, &page);
    // With flipping off, a click or Space only asks through turnRequested and leaves the switch as
    // it is.
    first->setFlipsOnClick(false);
    column->addWidget(first);
    column->addWidget(second);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QSignalSpy asked(first, &M3Switch::turnRequested);
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Space);
    ASSERT_EQ(asked.count(), 1);
    // Waiting blocks further requests, and unlike setEnabled(false) it must leave the focus on
    // this switch.
    first->setWaiting(true);
    EXPECT_TRUE(first->hasFocus());
    // Sent to whatever holds the focus now, so a focus that had moved to the second switch would
    // show as that switch turning.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_FALSE(second->isChecked());
    // Once the answer is in, Space asks again.
    first->setWaiting(false);
    QTest::keyClick(first, Qt::Key_Space);
    EXPECT_EQ(asked.count(), 2);
}

// Every kind of focusable control draws a ring while the keyboard focus is
// on it: the picture with the focus differs from the one without.
TEST(KitTest, EveryFocusableControlDrawsTheFocusRing)
{
    // A name for the failure messages and a factory that builds the control under the given
    // parent.
    struct Kind {
        const char* name;
        std::function<QWidget*(UiContext&, QWidget*)> make;
    };
    const std::vector<Kind> kinds = {
        {"filled button", [](UiContext& c, QWidget* p) { return new M3Button(c, M3Button::Kind::filled, "Apply", p); }},
        {"outlined button",
         [](UiContext& c, QWidget* p) { return new M3Button(c, M3Button::Kind::outlined, "Add account", p); }},
        {"text button", [](UiContext& c, QWidget* p) { return new M3Button(c, M3Button::Kind::text, "Discard", p); }},
        {"danger filled button",
         [](UiContext& c, QWidget* p) {
             auto* button = new M3Button(c, M3Button::Kind::filled, "Delete", p);
             button->setFillRoles([](const Theme& t) { return AppSemantics::of(t).danger; },
                                  [](const Theme& t) { return t.scheme.onPrimary; });
             return button;
         }},
        {"icon button", [](UiContext& c, QWidget* p) { return new IconButton(c, Icon::close, "Close", p); }},
        {"switch off", [](UiContext& c, QWidget* p) { return new M3Switch(c, p); }},
        {"switch on",
         [](UiContext& c, QWidget* p) {
             auto* on = new M3Switch(c, p);
             on->setChecked(true);
             return on;
         }},
        {"checkbox", [](UiContext& c, QWidget* p) { return new M3Checkbox(c, p); }},
        {"checkbox ticked",
         [](UiContext& c, QWidget* p) {
             auto* box = new M3Checkbox(c, p);
             box->setChecked(true);
             return box;
         }},
        {"segmented",
         [](UiContext& c, QWidget* p) {
             auto* segments = new SegmentedButton(c, p);
             segments->setSegments({"System", "Dark", "Light"});
             return segments;
         }},
        {"account menu", [](UiContext& c, QWidget* p) { return new AccountMenuButton(c, {}, {}, p); }},
        {"status entry",
         [](UiContext& c, QWidget* p) {
             auto* entry = new StatusEntry(c, Icon::settings, p);
             entry->setLabel("Settings");
             return entry;
         }},
    };
    // The whole pass runs once with a light and once with a dark context, each on its own page.
    for (const bool dark : {false, true}) {
        const auto context = test::makeUiContext(dark ? AppTheme::dark() : AppTheme::light());
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        std::vector<QWidget*> controls;
        for (const Kind& kind : kinds) {
            QWidget* control = kind.make(*context, &page);
            // Pinned to its size hint so the layout cannot resize a control between its two grabs.
            control->setFixedSize(control->sizeHint());
            column->addWidget(control);
            controls.push_back(control);
        }
        // The page is filled with the scheme's surface colour, matching the sheet's canvas fill
        // below.
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, context->scheme().surface);
        page.setPalette(palette);
        page.setAutoFillBackground(true);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));

        // Each control without and with the focus, side by side.
        std::vector<std::pair<QImage, QImage>> pictures;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            QWidget* control = controls[i];
            // Focus goes to the page first, so the plain grab shows the control without focus even
            // when the previous control still held it.
            page.setFocus(Qt::OtherFocusReason);
            const QImage plain = control->grab().toImage();
            // TabFocusReason gives the control keyboard focus, the kind the ring is drawn for.
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); })) << kinds[i].name;
            const QImage focused = control->grab().toImage();
            EXPECT_NE(plain, focused) << kinds[i].name << (dark ? " (dark)" : " (light)") << " draws no focus ring";
            pictures.emplace_back(plain, focused);
        }
        // Sheet size: for a 100 by 40 control, a row needs 2 * 100 + 36 = 236 wide and 40 + 12 =
        // 52 high; the widest row sets the width and the heights add up.
        int width = 0;
        int height = 0;
        for (const auto& [plain, focused] : pictures) {
            width = std::max(width, static_cast<int>(plain.deviceIndependentSize().width() * 2 + 36));
            height += static_cast<int>(plain.deviceIndependentSize().height()) + 12;
        }
        QLabel sheet;
        // The extra 12 is the top margin, because each row already counts the 12 below it.
        QPixmap canvas(width, height + 12);
        canvas.fill(context->scheme().surface);
        {
            QPainter painter(&canvas);
            int y = 12;
            for (const auto& [plain, focused] : pictures) {
                const int w = static_cast<int>(plain.deviceIndependentSize().width());
                // Plain at x 12 and focused at 24 + w, which leaves a 12 gap; with the 12 right
                // margin the row fills 2w + 36.
                painter.drawImage(QPoint(12, y), plain);
                painter.drawImage(QPoint(24 + w, y), focused);
                y += static_cast<int>(plain.deviceIndependentSize().height()) + 12;
            }
        }
        sheet.setPixmap(canvas);
        sheet.resize(canvas.size());
        test::saveScreenshot(sheet, dark ? QStringLiteral("focus_rings_dark") : QStringLiteral("focus_rings_light"));
    }
}

} // namespace
} // namespace stelmar::ui
