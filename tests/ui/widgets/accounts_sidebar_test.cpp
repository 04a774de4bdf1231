/*
 * Exercises the accounts sidebar: the initials and compact tooltip helpers, then a fixture that
 * puts an AccountsSidebar in a shown window and records each callback it fires. show() pushes a
 * list through setAccounts and flushes layout before any assertion, while send() and drag()
 * deliver synthetic mouse or touch events straight to a row. The cases check that rows keep their
 * identity across updates, that figures and colours follow the values, and that compact form
 * switches to initials and tooltips. They also check that the menu runs its actions, how a press
 * turns into a drag and a reorder, and that a poll changing nothing visible paints nothing.
 */
#include "ui/widgets/accounts_sidebar.h"

#include "support/shown_text.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/format/formatters.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace stelmar::ui {
namespace {

// Builds a bare view with no figures; isDemo defaults to true, and only Beta in threeAccounts
// passes false.
AccountView account(const std::string& id, const std::string& label, bool isDemo = true)
{
    AccountView::Fields fields;
    fields.id = id;
    fields.exchange = "Bybit";
    fields.label = label;
    fields.isDemo = isDemo;
    return AccountView(std::move(fields));
}

AccountView withFigures(AccountView view, std::optional<Decimal> equity, std::optional<Decimal> today,
                        std::optional<Decimal> percent, std::optional<Decimal> floating)
{
    // Starts from the view's existing fields so id, label and demo flag survive; only the four
    // figures are replaced, and a nullopt clears one.
    AccountView::Fields fields = view.fields();
    fields.equity = equity;
    fields.todayPnl = today;
    fields.todayPnlPercent = percent;
    fields.floatingPnl = floating;
    return AccountView(std::move(fields));
}

// Initials take the first letter of each of the first two words, or the first two letters of a
// lone word with only the first upper-cased, so "BYBIT" gives "By"; runs of spaces, tabs and
// newlines count as one separator, and blank or empty labels give "?".
TEST(AccountInitialsTest, WordsLettersAndWholeCharacters)
{
    struct Case {
        QString label;
        QString initials;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Main Account"), QStringLiteral("MA")},
        {QStringLiteral("my \t demo\n acct"), QStringLiteral("MD")},
        {QStringLiteral("Bybit"), QStringLiteral("By")},
        {QStringLiteral("BYBIT"), QStringLiteral("By")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("   "), QStringLiteral("?")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("  lone  "), QStringLiteral("Lo")},
        // An emoji is one character of two UTF-16 units: never cut in half.
        {QStringLiteral("\U0001F680"), QStringLiteral("\U0001F680")},
        {QStringLiteral("\U0001F680moon"), QStringLiteral("\U0001F680m")},
        {QStringLiteral("\U0001F680 \U0001F315 fund"), QStringLiteral("\U0001F680\U0001F315")},
        {QStringLiteral("\U0001F680 Main"), QStringLiteral("\U0001F680M")},
    };
    for (const Case& c : cases) {
        // Printing the label on failure shows which case broke.
        EXPECT_EQ(accountInitials(c.label), c.initials) << c.label.toStdString();
    }
}

TEST(AccountsSidebarTest, CompactTooltipListsKnownFiguresOnly)
{
    const auto context = test::makeUiContext();
    const L& l = context->l10n();
    const AccountView bare = account("a", "  Main   desk ");
    // Inner runs of spaces collapse to one and the ends are trimmed, and with no known figure the
    // tooltip is the label alone.
    EXPECT_EQ(compactAccountTooltip(l, bare), QStringLiteral("Main desk"));

    const AccountView full = withFigures(bare, Decimal(12345), Decimal::fromString("-12.5"), Decimal::fromString("-0.1"),
                                         Decimal(0));
    const QStringList lines = compactAccountTooltip(l, full).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], l.equity() + QStringLiteral(": ") + formatMoney(Decimal(12345)) + QStringLiteral(" USDT"));
    // A negative figure keeps its minus sign with two decimals, and the percentage follows in
    // brackets with its own sign.
    EXPECT_EQ(lines[2], l.todayPnl() + QStringLiteral(": -12.50 USDT (-0.10%)"));
    // A zero figure is still a known value, so it gets its own line and carries no sign.
    EXPECT_EQ(lines[3], l.floatingPnl() + QStringLiteral(": 0.00 USDT"));

    const AccountView noPercent = withFigures(bare, std::nullopt, Decimal(3), std::nullopt, std::nullopt);
    // With no percentage the brackets are left out, and a positive value gets an explicit plus
    // sign.
    EXPECT_EQ(compactAccountTooltip(l, noPercent).split(QLatin1Char('\n')).value(1),
              l.todayPnl() + QStringLiteral(": +3.00 USDT"));
}

// A sidebar in a shown window, with recorded actions.
class SidebarFixture : public ::testing::Test {
protected:
    SidebarFixture()
    {
        // Each callback appends the account id, or the id list, or bumps a counter, so a case can
        // assert exactly which actions fired and in what order.
        AccountsSidebar::Actions actions{
            [this](const AccountView& v) { selected.push_back(v.id()); },
            [this] { ++added; },
            [this](const AccountView& v) { renamed.push_back(v.id()); },
            [this](const AccountView& v) { removed.push_back(v.id()); },
            [this](std::vector<std::string> ids) { reorders.push_back(std::move(ids)); },
        };
        // Window and sidebar are sized to the wide width before the window is shown, so the first
        // layout uses that width.
        sidebar = new AccountsSidebar(*context, std::move(actions), &window);
        window.resize(AccountsSidebar::kWideWidth, 600);
        sidebar->resize(AccountsSidebar::kWideWidth, 600);
        window.show();
        // Drags and menus go through mapToGlobal, which needs the window actually exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void show(std::vector<AccountView> accounts, std::optional<std::string> selectedId = std::nullopt)
    {
        sidebar->setAccounts(accounts, selectedId);
        // Flushing the posted layout requests gives the rows their final geometry before any size
        // or position is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    std::vector<AccountView> threeAccounts()
    {
        return {account("a", "Alpha"), account("b", "Beta", false), account("c", "Gamma")};
    }

    // For a move the changed button is NoButton while buttons still carries what is held, as Qt
    // reports a move during a press; the device lets a case send a touch-screen finger instead of
    // the mouse.
    static void send(QWidget* row, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
                     const QPointingDevice* device = QPointingDevice::primaryPointingDevice())
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(row->mapToGlobal(at)), button, buttons,
                          Qt::NoModifier, device);
        QCoreApplication::sendEvent(row, &event);
    }

    // Presses on the row, moves by each offset in turn, releases at the last.
    static void drag(QWidget* row, QPoint from, const std::vector<QPoint>& moves,
                     const QPointingDevice* device = QPointingDevice::primaryPointingDevice())
    {
        send(row, QEvent::MouseButtonPress, from, Qt::LeftButton, device);
        QPoint at = from;
        for (const QPoint& move : moves) {
            at = from + move;
            send(row, QEvent::MouseMove, at, Qt::LeftButton, device);
        }
        // The release comes at the last position reached, or at the press point when moves is
        // empty.
        send(row, QEvent::MouseButtonRelease, at, Qt::NoButton, device);
    }

    // Declared before window, so members are destroyed in reverse order and the context outlives
    // the window and the sidebar built from it.
    std::unique_ptr<UiContext> context = test::makeUiContext();
    QWidget window;
    // Owned by window through the Qt parent link and deleted with it, not by the fixture.
    AccountsSidebar* sidebar;
    std::vector<std::string> selected;
    int added = 0;
    std::vector<std::string> renamed;
    std::vector<std::string> removed;
    std::vector<std::vector<std::string>> reorders;
};

TEST_F(SidebarFixture, EmptyListShowsOnlyTheAddButton)
{
    // With no accounts there are no rows, and the wide add button is the only control left.
    show({});
    EXPECT_TRUE(sidebar->rows().empty());
    auto* add = sidebar->findChild<QAbstractButton*>(QStringLiteral("addAccountButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->text(), context->l10n().accountAdd());
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(added, 1);

    // In compact form the wide button hides and a separate compact button takes over, with the
    // text moved into its tooltip; both report through the same add callback.
    sidebar->setCompact(true);
    EXPECT_EQ(sidebar->width(), AccountsSidebar::kCompactWidth);
    EXPECT_FALSE(add->isVisible());
    auto* compactAdd = sidebar->findChild<QAbstractButton*>(QStringLiteral("addAccountCompactButton"));
    ASSERT_NE(compactAdd, nullptr);
    EXPECT_EQ(compactAdd->toolTip(), context->l10n().accountAdd());
    QTest::mouseClick(compactAdd, Qt::LeftButton);
    EXPECT_EQ(added, 2);
}

TEST_F(SidebarFixture, RowsKeepTheirIdentityAcrossUpdatesAndMoves)
{
    show(threeAccounts(), "b");
    // The pointer is kept so later updates can be checked to reuse this widget rather than build a
    // new one.
    AccountRow* beta = sidebar->rowOf("b");
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(beta->isSelected());
    EXPECT_FALSE(sidebar->rowOf("a")->isSelected());

    // A push renames Beta and the list comes back in another order.
    std::vector<AccountView> next = {account("c", "Gamma"), account("b", "Beta prime", false), account("a", "Alpha")};
    show(next, "b");
    EXPECT_EQ(sidebar->rowOf("b"), beta) << "a moving account keeps its row";
    const std::vector<AccountRow*> rows = sidebar->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->accountId(), "c");
    EXPECT_EQ(rows[1]->accountId(), "b");
    EXPECT_EQ(rows[2]->accountId(), "a");
    // The rename shows in the same row, so an update refreshes the label in place.
    EXPECT_EQ(beta->findChild<ElidedLabel*>(QStringLiteral("accountLabel"))->text(), QStringLiteral("Beta prime"));

    // An account missing from the next list loses its row, and rowOf then returns null for it.
    show({account("b", "Beta prime", false)}, "b");
    EXPECT_EQ(sidebar->rows().size(), 1u);
    EXPECT_EQ(sidebar->rowOf("a"), nullptr);
}

TEST_F(SidebarFixture, MetricsShowKnownFiguresWithPnlColours)
{
    const AppSemantics colors = context->semantics();
    // Alpha has equity, a zero today figure, no percentage and a negative floating figure; Beta
    // has no figures, which the last check relies on.
    show({withFigures(account("a", "Alpha"), Decimal(1000), Decimal(0), std::nullopt, Decimal::fromString("-4.2")),
          account("b", "Beta")});
    auto* metrics = sidebar->rowOf("a")->findChild<AccountMetrics*>(QStringLiteral("accountMetrics"));
    ASSERT_NE(metrics, nullptr);
    EXPECT_TRUE(metrics->isVisible());
    auto metric = [&](const char* name) { return metrics->findChild<SidebarMetric*>(QString::fromLatin1(name)); };
    // Zero has no sign, no percentage without one, and the neutral colour.
    EXPECT_EQ(metric("metricTodayPnl")->value(), QStringLiteral("0.00 USDT"));
    EXPECT_EQ(metric("metricTodayPnl")->valueColor(), context->scheme().onSurface);
    EXPECT_EQ(metric("metricFloatingPnl")->value(), QStringLiteral("-4.20 USDT"));
    EXPECT_EQ(metric("metricFloatingPnl")->valueColor(), colors.danger);
    // The thousands separator expected here is a thin space, U+2009.
    EXPECT_EQ(metric("metricEquity")->value(), QStringLiteral("1\u2009000.00 USDT"));

    show({withFigures(account("a", "Alpha"), std::nullopt, Decimal(7), Decimal::fromString("0.5"), std::nullopt),
          account("b", "Beta")});
    // Equity is now unknown, so its metric is hidden rather than shown empty.
    EXPECT_FALSE(metric("metricEquity")->isVisible());
    EXPECT_EQ(metric("metricTodayPnl")->value(), QStringLiteral("+7.00 USDT (+0.50%)"));
    // A positive figure takes the success colour, a negative one danger, and zero the scheme's
    // onSurface.
    EXPECT_EQ(metric("metricTodayPnl")->valueColor(), colors.success);

    EXPECT_FALSE(sidebar->rowOf("b")->findChild<AccountMetrics*>(QStringLiteral("accountMetrics"))->isVisible())
        << "no figure known, no metrics block";
    test::saveScreenshot(*sidebar, QStringLiteral("sidebar_metrics_light"));
}

TEST_F(SidebarFixture, CompactRowsShowInitialsAndOnlyTheSelectedRowHasAMenuButton)
{
    show(threeAccounts(), "b");
    // Switching after show() checks that rows already built change form, not only rows made later.
    sidebar->setCompact(true);
    QCoreApplication::processEvents();
    for (AccountRow* row : sidebar->rows()) {
        EXPECT_TRUE(row->isCompact());
        // A row may hold several menu buttons, so visibility is checked across all of them; only
        // the selected row b may show one.
        const auto menu = row->findChildren<AccountMenuButton*>();
        bool anyVisible = false;
        for (AccountMenuButton* button : menu) {
            anyVisible = anyVisible || button->isVisible();
        }
        EXPECT_EQ(anyVisible, row->accountId() == "b") << row->accountId();
        EXPECT_FALSE(row->toolTip().isEmpty());
    }
    // "Alpha" is a lone word, so its initials are the first two letters with the second in lower
    // case.
    EXPECT_EQ(sidebar->rowOf("a")->initials(), QStringLiteral("Al"));
    test::saveScreenshot(*sidebar, QStringLiteral("sidebar_compact_light"));

    sidebar->setCompact(false);
    // Going back to wide form clears the tooltip that compact form set.
    EXPECT_TRUE(sidebar->rowOf("a")->toolTip().isEmpty()) << "the wide form has no row tooltip";
}

TEST_F(SidebarFixture, CompactTooltipShowsTheLabelAsTyped)
{
    // Labels the user typed that look like markup or hold an ampersand.
    const std::vector<std::string> labels = {"<b>Main</b>", "Tom & Jerry", "a &lt; b", "<i>x", "Plain desk"};
    std::vector<AccountView> accounts;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Every account gets equity and today figures so each tooltip has more than the label
        // line.
        accounts.push_back(withFigures(account("id" + std::to_string(i), labels[i]), Decimal(1200), Decimal(5),
                                       std::nullopt, std::nullopt));
    }
    show(accounts, "id0");
    sidebar->setCompact(true);
    QCoreApplication::processEvents();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const AccountView& view = accounts[i];
        // shownToolTip gives the text as the tooltip would display it, so a label read as markup
        // would show up here as a mismatch.
        const QString shown = test::shownToolTip(sidebar->rowOf(view.id())->toolTip());
        EXPECT_EQ(shown, compactAccountTooltip(context->l10n(), view)) << labels[i];
        // The first displayed line must be the raw label, tags and entities included.
        EXPECT_EQ(shown.split(QLatin1Char('\n')).value(0), QString::fromStdString(labels[i])) << labels[i];
    }
}

TEST_F(SidebarFixture, RightClickOpensTheMenuAtThePointerAndItsEntriesRunTheActions)
{
    // Selecting "a" makes the right-clicked row c one that shows no menu button in compact form.
    show(threeAccounts(), "a");
    sidebar->setCompact(true);
    QCoreApplication::processEvents();
    AccountRow* gamma = sidebar->rowOf("c");
    const QPoint at(10, 10);
    // The event carries local and global positions; the menu is expected within 2 pixels
    // (Manhattan) of the global one.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, gamma->mapToGlobal(at));
    QCoreApplication::sendEvent(gamma, &click);
    auto* menu = gamma->findChild<QMenu*>(QStringLiteral("accountMenu"));
    ASSERT_NE(menu, nullptr) << "right-clicking a row that shows no menu button still opens the menu";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_LE((menu->pos() - gamma->mapToGlobal(at)).manhattanLength(), 2);
    test::saveScreenshot(*menu, QStringLiteral("sidebar_account_menu_light"));

    QAction* remove = menu->findChild<QAction*>(QStringLiteral("accountMenuRemove"));
    ASSERT_NE(remove, nullptr);
    // The entries are QWidgetActions, so the click goes to the widget each one embeds.
    QTest::mouseClick(static_cast<QWidgetAction*>(remove)->defaultWidget(), Qt::LeftButton);
    EXPECT_EQ(removed, std::vector<std::string>{"c"});
    EXPECT_TRUE(renamed.empty());
    EXPECT_TRUE(selected.empty()) << "the menu does not select";

    // The menu button of a wide row opens the same menu below itself.
    sidebar->setCompact(false);
    QCoreApplication::processEvents();
    // Back in wide form, row b's menu button opens the menu; its tooltip is the localised menu
    // name.
    auto* button = sidebar->rowOf("b")->findChild<AccountMenuButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), context->l10n().accountMenu());
    QTest::mouseClick(button, Qt::LeftButton);
    // This menu is a child of the button, while the right-click menu is a child of the row.
    auto* second = button->findChild<QMenu*>(QStringLiteral("accountMenu"));
    ASSERT_NE(second, nullptr);
    QAction* rename = second->findChild<QAction*>(QStringLiteral("accountMenuRename"));
    QTest::mouseClick(static_cast<QWidgetAction*>(rename)->defaultWidget(), Qt::LeftButton);
    EXPECT_EQ(renamed, std::vector<std::string>{"b"});

    // A dismissed menu does nothing.
    QCoreApplication::sendEvent(gamma, &click);
    // The same event is sent again; the counts below confirm that closing without a choice fires
    // no action.
    auto* third = gamma->findChild<QMenu*>(QStringLiteral("accountMenu"));
    ASSERT_NE(third, nullptr);
    third->close();
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_EQ(renamed.size(), 1u);
}

TEST_F(SidebarFixture, APressBecomesADragOnlyPastTenPixels)
{
    show(threeAccounts());
    // A touch-screen finger device, for the cases that need the larger touch threshold.
    const QPointingDevice finger(QStringLiteral("finger"), 7, QInputDevice::DeviceType::TouchScreen,
                                 QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0);
    struct Case {
        QPoint move;
        bool drags;
        bool touch = false;
    };
    // Strictly more than 10 px for a mouse (18 px for a finger), measured
    // as a straight line.
    const std::vector<Case> cases = {
        {{0, 0}, false}, {{10, 0}, false}, {{6, 8}, false}, {{0, -10}, false},
        {{11, 0}, true}, {{8, 7}, true},   {{0, 11}, true},
        {{15, 0}, false, true}, {{18, 0}, false, true}, {{19, 0}, true, true},
    };
    // Distance is a straight line: {6, 8} is exactly 10 px and stays a click that selects b, while
    // {8, 7} is about 10.6 px and becomes a drag that selects nothing; for the finger, 18 px stays
    // a click and 19 px drags.
    for (const Case& c : cases) {
        selected.clear();
        AccountRow* beta = sidebar->rowOf("b");
        drag(beta, QPoint(60, 20), {c.move}, c.touch ? &finger : QPointingDevice::primaryPointingDevice());
        // Each case ends with the release, so no drag may still be running.
        EXPECT_FALSE(sidebar->isDragging());
        if (c.drags) {
            EXPECT_TRUE(selected.empty()) << c.move.x() << "," << c.move.y();
        } else {
            EXPECT_EQ(selected, std::vector<std::string>{"b"}) << c.move.x() << "," << c.move.y();
        }
        EXPECT_TRUE(reorders.empty()) << "no row changed place";
    }
}

TEST_F(SidebarFixture, DroppingReportsTheNewOrderOnlyWhenTheRowMoved)
{
    show(threeAccounts());
    AccountRow* alpha = sidebar->rowOf("a");
    // A row height is the distance between neighbouring slots, so offsets in multiples of it
    // choose the target slot.
    const int step = sidebar->rowOf("b")->height();

    // Picked up, carried around and put back where it was.
    drag(alpha, QPoint(60, 20), {QPoint(0, 15), QPoint(0, step * 2), QPoint(0, 3)});
    // The last offset of 3 px puts Alpha back in its own slot, so the drop reports nothing though
    // a drag took place.
    EXPECT_TRUE(reorders.empty());

    // While carried, a floating copy follows the pointer.
    send(alpha, QEvent::MouseButtonPress, QPoint(60, 20), Qt::LeftButton);
    // Three row heights below the press lands below the last of the three rows.
    send(alpha, QEvent::MouseMove, QPoint(60, 20 + step * 3), Qt::LeftButton);
    EXPECT_TRUE(sidebar->isDragging());
    EXPECT_NE(sidebar->findChild<QWidget*>(QStringLiteral("dragGhost")), nullptr);
    EXPECT_LT(sidebar->dragLift(), 1.0) << "the copy lifts over 200 ms";
    // qWaitFor polls until the lift reaches 1.0 and fails if it times out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->dragLift() == 1.0; }));
    test::saveScreenshot(*sidebar, QStringLiteral("sidebar_dragging_light"));
    send(alpha, QEvent::MouseButtonRelease, QPoint(60, 20 + step * 3), Qt::NoButton);
    ASSERT_EQ(reorders.size(), 1u);
    // The report lists every id, with Alpha moved to the end.
    EXPECT_EQ(reorders[0], (std::vector<std::string>{"b", "c", "a"})) << "first to last";
    EXPECT_TRUE(selected.empty());

    // The list keeps the stored order until the new one arrives.
    EXPECT_EQ(sidebar->rows().front()->accountId(), "a");
    // Right after the drop the rows still had Alpha first; the sidebar only reports the order, and
    // the new list arrives only now through setAccounts.
    show({account("b", "Beta", false), account("c", "Gamma"), account("a", "Alpha")});
    // The new list reuses Alpha's row at the end, so the same pointer is dragged again below.
    EXPECT_EQ(sidebar->rows().back(), alpha);

    // Last to first.
    reorders.clear();
    // Alpha is now last; moving up three rows puts it above the first row.
    drag(alpha, QPoint(60, 20), {QPoint(0, -15), QPoint(0, -step * 3)});
    ASSERT_EQ(reorders.size(), 1u);
    EXPECT_EQ(reorders[0], (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SidebarFixture, ReorderMovesTheIdToTheCorrectedIndex)
{
    // handleReorder is called directly, without mouse events, to check the index arithmetic on its
    // own.
    show({account("a", "A"), account("b", "B"), account("c", "C"), account("d", "D")});
    struct Case {
        int from;
        int to;
        std::vector<std::string> order;
    };
    // The moved id ends at index to in the reported list: 0 to 3 gives b c d a, and 1 to 2 swaps b
    // and c.
    const std::vector<Case> cases = {
        {0, 3, {"b", "c", "d", "a"}},
        {3, 0, {"d", "a", "b", "c"}},
        {1, 2, {"a", "c", "b", "d"}},
    };
    for (const Case& c : cases) {
        reorders.clear();
        sidebar->handleReorder(c.from, c.to);
        ASSERT_EQ(reorders.size(), 1u);
        EXPECT_EQ(reorders[0], c.order) << c.from << "->" << c.to;
    }
    reorders.clear();
    // Moving a row to its own index reports nothing.
    sidebar->handleReorder(2, 2);
    EXPECT_TRUE(reorders.empty());
}

TEST_F(SidebarFixture, APublicationDuringADragKeepsItGoing)
{
    show(threeAccounts());
    AccountRow* alpha = sidebar->rowOf("a");
    const int step = sidebar->rowOf("b")->height();
    send(alpha, QEvent::MouseButtonPress, QPoint(60, 20), Qt::LeftButton);
    // 20 px down is past the 10 px mouse threshold, so the drag starts.
    send(alpha, QEvent::MouseMove, QPoint(60, 40), Qt::LeftButton);
    ASSERT_TRUE(sidebar->isDragging());

    // A poll republishes the list and an account is added meanwhile.
    show({account("a", "Alpha"), account("b", "Beta renamed", false), account("c", "Gamma"), account("d", "Delta")});
    EXPECT_TRUE(sidebar->isDragging());
    ASSERT_NE(sidebar->rowOf("d"), nullptr);
    EXPECT_FALSE(sidebar->rowOf("d")->isVisible()) << "a new row waits for the drop instead of overlapping";

    // Two and a half rows down lands Alpha after Gamma, while the new row d stays last.
    send(alpha, QEvent::MouseMove, QPoint(60, 20 + step * 2 + step / 2), Qt::LeftButton);
    send(alpha, QEvent::MouseButtonRelease, QPoint(60, 20 + step * 2 + step / 2), Qt::NoButton);
    ASSERT_EQ(reorders.size(), 1u);
    // The report includes d, so it comes from the list published during the drag, not the one the
    // drag began with.
    EXPECT_EQ(reorders[0], (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_TRUE(sidebar->rowOf("d")->isVisible());
    EXPECT_EQ(sidebar->rows().size(), 4u);
}

TEST_F(SidebarFixture, RemovingTheDraggedAccountEndsTheDragQuietly)
{
    show(threeAccounts());
    AccountRow* alpha = sidebar->rowOf("a");
    send(alpha, QEvent::MouseButtonPress, QPoint(60, 20), Qt::LeftButton);
    // 40 px down starts the drag before Alpha disappears from the list.
    send(alpha, QEvent::MouseMove, QPoint(60, 60), Qt::LeftButton);
    ASSERT_TRUE(sidebar->isDragging());
    // Alpha is missing from this list.
    show({account("b", "Beta", false), account("c", "Gamma")});
    EXPECT_FALSE(sidebar->isDragging());
    EXPECT_TRUE(reorders.empty());
    // The ghost may go away only after the drag ends, so qWaitFor polls until it is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->findChild<QWidget*>(QStringLiteral("dragGhost")) == nullptr; }));
}

TEST_F(SidebarFixture, APollThatChangesOnlyTheSyncTimePaintsNoRow)
{
    // A fixed starting time; each poll below adds seconds to it.
    const Timestamp start = fromEpochMicros(1'765'700'000'000'000);
    std::vector<AccountView> accounts = threeAccounts();
    const auto synced = [&](std::chrono::seconds at) {
        for (AccountView& view : accounts) {
            // Equity stays at 1000 in every poll, so lastSyncAt is the only field that differs
            // between polls.
            view = view.copyWith({.equity = Decimal(1000), .lastSyncAt = start + at});
        }
    };
    synced(std::chrono::seconds(0));
    show(accounts, "b");
    QTest::qWait(300);  // the selection has settled

    int paints = 0;
    int layouts = 0;
    QStringList painted;
    // Counter is an application-wide event filter that counts Paint and LayoutRequest events
    // reaching the sidebar or any descendant, and records the class of each painted widget for the
    // failure message.
    class Counter : public QObject {
    public:
        Counter(QWidget* root, int* paints, int* layouts, QStringList* painted)
            : root_(root), paints_(paints), layouts_(layouts), painted_(painted)
        {
        }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (widget == root_ || root_->isAncestorOf(widget))) {
                if (event->type() == QEvent::Paint) {
                    ++*paints_;
                    *painted_ << QString::fromLatin1(widget->metaObject()->className());
                } else if (event->type() == QEvent::LayoutRequest) {
                    ++*layouts_;
                }
            }
            // Returning false lets every event through, so counting does not change what the
            // sidebar does.
            return false;
        }

    private:
        QWidget* root_;
        int* paints_;
        int* layouts_;
        QStringList* painted_;
    } counter(sidebar, &paints, &layouts, &painted);
    // Installing it on qApp rather than the sidebar lets it see events for every child widget,
    // including ones made during the polls.
    qApp->installEventFilter(&counter);
    for (int poll = 1; poll <= 3; ++poll) {
        // Three polls, three seconds apart, all with the same equity and selection.
        synced(std::chrono::seconds(3 * poll));
        show(accounts, "b");
    }
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(paints, 0) << painted.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(layouts, 0);

    // A figure that changes is drawn again.
    qApp->installEventFilter(&counter);
    // Only the first account's equity changes, so at least one paint is expected.
    accounts[0] = accounts[0].copyWith({.equity = Decimal(2000)});
    show(accounts, "b");
    qApp->removeEventFilter(&counter);
    EXPECT_GT(paints, 0);
}

} // namespace
} // namespace stelmar::ui
