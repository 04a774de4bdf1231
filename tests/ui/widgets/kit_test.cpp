#include "ui/widgets/kit.h"

#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <gtest/gtest.h>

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    QTest::mouseClick(toggle, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(box->isChecked());
    toggle->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked()) << "a disabled switch ignores clicks";

    QSignalSpy picked(segments, &SegmentedButton::selectionChanged);
    const int third = segments->width() * 5 / 6;
    QTest::mouseClick(segments, Qt::LeftButton, {}, QPoint(third, segments->height() / 2));
    EXPECT_EQ(segments->selected(), 2);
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

    const auto openDialog = [&] {
        auto* dialog = new MaterialDialog(*context, &window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setIcon(Icon::warningAmber);
        dialog->setTitle(context->l10n().cutTitle());
        auto* body = new QLabel(context->l10n().updateDialogBody());
        body->setWordWrap(true);
        dialog->setContent(body);
        dialog->addAction(M3Button::Kind::text, context->l10n().cancel(), QDialog::Rejected)
            ->setObjectName(QStringLiteral("cancelAction"));
        dialog->addAction(M3Button::Kind::filled, context->l10n().limitsApply(), QDialog::Accepted)
            ->setObjectName(QStringLiteral("applyAction"));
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
        QTest::mouseClick(dialog->findChild<M3Button*>(QStringLiteral("applyAction")), Qt::LeftButton);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.findChild<QWidget*>(QStringLiteral("dialogBarrier")) == nullptr; }));
    }
    {
        auto dialog = openDialog();
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
    }
    {
        context->setTheme(AppTheme::dark());
        auto dialog = openDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
        test::saveScreenshot(*dialog, QStringLiteral("dialog_dark"));
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        auto* barrier = window.findChild<QWidget*>(QStringLiteral("dialogBarrier"));
        ASSERT_NE(barrier, nullptr);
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
    auto* screen = new QWidget(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The screen that opened the dialog is replaced while the dialog is up.
    auto* dialog = new MaterialDialog(*context, screen);
    dialog->setTitle(context->l10n().cutTitle());
    dialog->openOverParent();
    ASSERT_NE(window.findChild<QWidget*>(QStringLiteral("dialogBarrier")), nullptr);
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
    PopupMenu menu(*context, &window);
    int renamed = 0;
    int removed = 0;
    menu.addRow(Icon::rename, context->l10n().accountRename(), [&renamed] { ++renamed; });
    QAction* remove = menu.addRow(Icon::deleteOutline, context->l10n().accountRemove(), [&removed] { ++removed; },
                                  [](const Theme& t) { return AppSemantics::of(t).danger; });
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    auto* row = static_cast<QWidgetAction*>(remove)->defaultWidget();
    EXPECT_EQ(row->height(), 48);
    test::saveScreenshot(menu, QStringLiteral("menu_light"));
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(renamed, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }));
}

TEST(KitTest, ResponsiveBoxAndElidedLabelFollowTheWidth)
{
    const auto context = test::makeUiContext();
    ResponsiveBox box(600, 8);
    auto* label = new ElidedLabel(*context, TextRole::bodyMedium);
    label->setText(QStringLiteral("Main trading account with a rather long name"));
    box.addWidget(label, 1);
    box.addWidget(new QWidget());
    box.resize(800, 100);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isRow(); }));
    EXPECT_FALSE(label->isElided());
    box.resize(400, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box.isRow(); }));
    box.resize(120, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->isElided(); }));
    EXPECT_EQ(label->text(), QStringLiteral("Main trading account with a rather long name"));
}

TEST(KitTest, SpinnerTurnsOnlyWhileShown)
{
    const auto context = test::makeUiContext();
    QWidget page;
    auto* spinner = new Spinner(*context, 18, &page);
    EXPECT_FALSE(spinner->isTurning());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(spinner->isTurning());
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
    QTest::mouseClick(field->edit(), Qt::LeftButton);
    QTest::keyClicks(field->edit(), QStringLiteral("250"));
    EXPECT_EQ(page.findChild<InputDecoration*>(QStringLiteral("limitInput"))->edit()->text(), QStringLiteral("250"));
    other->setWarning(context->semantics().warning);
    test::saveScreenshot(page, QStringLiteral("inputs_light"));
}

} // namespace
} // namespace stelmar::ui
