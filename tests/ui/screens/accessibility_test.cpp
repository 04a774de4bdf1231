// The window as assistive technology and the keyboard see it: every control
// of the account card, the sidebar and the settings is in the accessibility
// tree with its role, its own name and its state, its action does what a
// click does, and Tab reaches it.

#include "ui/screens/workspace.h"

#include "support/fake_ui_providers.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/widgets/api_keys_section.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/protection_section.h"
#include "ui/widgets/account_fixtures.h"
#include "ui/widgets/status_bar.h"
#include "ui/screens/account_card.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <chrono>

#include "ui/widgets/accounts_sidebar.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

// Readable failures: texts print as UTF-8.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace stelmar::ui {
namespace {

// Every interface below `root`, depth first, as a screen reader walks it.
void walk(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& out, int depth = 0)
{
    // The depth cap of 64 stops recursion if a tree is cyclic or runs too deep.
    if (root == nullptr || depth > 64) {
        return;
    }
    // Pre-order: a parent comes before its children, in child order.
    out.push_back(root);
    for (int i = 0; i < root->childCount(); ++i) {
        // A null child is pushed nowhere, because the next call returns at once.
        walk(root->child(i), out, depth + 1);
    }
}

// One account with limits 1000 and 300 is shown in a 1200×900 window. The Workspace is a child of
// window, which deletes it.
class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the Workspace is built, so it starts with this account.
        providers.setAccounts({test::accountOf(test::limitsOf(Decimal(1000), Decimal(300)))});
        window.resize(1200, 900);
        workspace = new Workspace(*context, providers, &window);
        workspace->resize(window.size());
        window.show();
        window.activateWindow();
        // Focus and key tests below need the window active, not only shown.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void openSettings()
    {
        // Opens the settings through the status bar entry and waits until the settings pane is
        // visible.
        QTest::mouseClick(workspace->statusBar()->settingsEntry(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->settingsPane()->isVisible(); }));
        // A popup or dialog before may have left another window active.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The named widget that is shown (a row keeps a hidden compact copy).
    template<typename W>
    W* shown(const char* name) const
    {
        // A name can match several widgets; the first visible one is returned.
        for (W* widget : window.findChildren<W*>(QString::fromLatin1(name))) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        // ADD_FAILURE rather than ASSERT, because ASSERT works only in functions returning void.
        // The null result then fails at the caller.
        ADD_FAILURE() << "no visible " << name;
        return nullptr;
    }

    // The first QLineEdit inside the named field's visible container.
    QLineEdit* limitEdit(const char* field) const { return shown<QWidget>(field)->findChild<QLineEdit*>(); }

    // The interface of `widget` as found by walking the window's tree.
    QAccessibleInterface* inTree(QObject* widget) const
    {
        std::vector<QAccessibleInterface*> all;
        // queryAccessibleInterface takes a non-const object, hence the const_cast inside this
        // const method.
        walk(QAccessible::queryAccessibleInterface(const_cast<QWidget*>(&window)), all);
        for (QAccessibleInterface* iface : all) {
            // Matched by object identity over the walked tree. A widget that is not reachable from
            // the window's root gives null, even if an interface could be built for it directly.
            if (iface->object() == widget) {
                return iface;
            }
        }
        return nullptr;
    }

    // Searches direct children only and compares the Name text exactly. A null parent gives null.
    static QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name)
    {
        for (int i = 0; parent && i < parent->childCount(); ++i) {
            if (parent->child(i)->text(QAccessible::Name) == name) {
                return parent->child(i);
            }
        }
        return nullptr;
    }

    // A failed ASSERT here returns from act only, not from the calling test.
    static void act(QAccessibleInterface* iface, const QString& action)
    {
        ASSERT_NE(iface, nullptr);
        QAccessibleActionInterface* actions = iface->actionInterface();
        ASSERT_NE(actions, nullptr);
        // On failure, lists the actions the interface does offer.
        ASSERT_TRUE(actions->actionNames().contains(action)) << actions->actionNames().join(u',').toStdString();
        actions->doAction(action);
        // Lets queued events run, so the action's effects can be seen by the next check.
        QTest::qWait(0);
    }

    // Presses Tab from the first focused widget until the focus comes back
    // round (or gives up), and answers every widget it visited.
    std::set<QWidget*> tabRound(QWidget* start) const
    {
        // Tabs around from start. With a cycle A→B→C→A, it records A, B and C, then stops when A
        // fails to insert again. It also stops when no widget has focus, or after 300 presses.
        start->setFocus(Qt::TabFocusReason);
        std::set<QWidget*> visited;
        for (int i = 0; i < 300; ++i) {
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr || !visited.insert(focused).second) {
                break;
            }
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        return visited;
    }

    // Declared before window, so window and the Workspace it owns are destroyed before providers
    // and context, which the Workspace was given.
    std::unique_ptr<UiContext> context = test::makeUiContext();
    test::FakeUiProviders providers;
    QWidget window;
    // Owned by window; not deleted separately.
    Workspace* workspace = nullptr;
};

// One row of the expected-accessibility tables.
struct Expected {
    // Printed with each failure.
    const char* what;
    // A function, so the widget is looked up when its row is checked.
    std::function<QWidget*()> widget;
    QAccessible::Role role;
    QString name;
    // Empty means the row is not checked as checkable.
    std::optional<bool> checked;
    QStringList segments;  // names of the children, for a segmented control
    // Index of the only segment that must be checked; 0 unless set.
    int chosenSegment = 0;
};

void expectTold(QAccessibleInterface* iface, const Expected& e)
{
    // ASSERT returns from this helper only, so the caller moves on to the next row.
    ASSERT_NE(iface, nullptr) << e.what << " is not in the window's accessibility tree";
    EXPECT_EQ(iface->role(), e.role) << e.what;
    EXPECT_EQ(iface->text(QAccessible::Name), e.name) << e.what;
    EXPECT_FALSE(iface->state().invisible) << e.what;
    EXPECT_FALSE(iface->state().disabled) << e.what;
    // Only rows with a value are checked for checkable and checked state.
    if (e.checked) {
        EXPECT_TRUE(iface->state().checkable) << e.what;
        EXPECT_EQ(bool(iface->state().checked), *e.checked) << e.what;
    }
    if (!e.segments.isEmpty()) {
        // Needs exactly one child per expected segment before they are compared by index.
        ASSERT_EQ(iface->childCount(), e.segments.size()) << e.what;
        for (int i = 0; i < e.segments.size(); ++i) {
            QAccessibleInterface* segment = iface->child(i);
            EXPECT_EQ(segment->role(), QAccessible::RadioButton) << e.what << " " << i;
            EXPECT_EQ(segment->text(QAccessible::Name), e.segments[i]) << e.what;
            EXPECT_EQ(bool(segment->state().checked), i == e.chosenSegment) << e.what << " " << i;
            // parent() and indexOfChild() must agree with child(i), so walks up and down the tree
            // meet.
            EXPECT_EQ(segment->parent(), iface) << e.what;
            EXPECT_EQ(iface->indexOfChild(segment), i) << e.what;
        }
    }
}

TEST_F(AccessibilityTest, EveryControlTellsItsRoleItsOwnNameAndItsState)
{
    const L& l = context->l10n();
    // Expanded first, so the secret toggle is shown and can be found.
    shown<ApiKeysSection>("apiKeysSection")->setExpanded(true);
    QTest::qWait(0);
    // The account menu's name joins the menu text and the account label with " · ".
    const std::vector<Expected> card = {
        {"protection switch", [&] { return shown<QWidget>("protectionSwitch"); }, QAccessible::CheckBox,
         l.protectionTitle(), true, {}},
        {"position limit", [&] { return limitEdit("positionLimitField"); }, QAccessible::EditableText,
         l.maxPositionValue(), std::nullopt, {}},
        {"entry limit", [&] { return limitEdit("entryLimitField"); }, QAccessible::EditableText, l.maxEntryValue(),
         std::nullopt, {}},
        {"basis picker", [&] { return shown<QWidget>("basisChoice"); }, QAccessible::Grouping, l.basisLabel(),
         std::nullopt, {l.basisNotional(), l.basisMargin()}},
        {"account menu", [&] { return shown<QWidget>("accountMenuButton"); }, QAccessible::ButtonMenu,
         l.accountMenu() + QStringLiteral(" · Main"), std::nullopt, {}},
        {"show secret", [&] { return shown<QWidget>("apiSecretToggle"); }, QAccessible::Button, l.apiSecretShow(),
         std::nullopt, {}},
    };
    for (const Expected& e : card) {
        expectTold(inTree(e.widget()), e);
    }

    // The settings widgets are only shown once the settings pane is open.
    openSettings();
    const std::vector<Expected> settings = {
        // Dark, the default, is the second segment.
        {"theme picker", [&] { return shown<QWidget>("themeSelector"); }, QAccessible::Grouping, l.theme(),
         std::nullopt, {l.themeSystem(), l.themeDark(), l.themeLight()}, 1},
        {"minimize to tray", [&] { return shown<QWidget>("minimizeToTraySwitch"); }, QAccessible::CheckBox,
         l.minimizeToTray(), true, {}},
        {"start at login", [&] { return shown<QWidget>("autostartSwitch"); }, QAccessible::CheckBox, l.autoStart(),
         false, {}},
    };
    for (const Expected& e : settings) {
        expectTold(inTree(e.widget()), e);
    }
    // A drop-down names its current entry; its row's label labels it.
    QAccessibleInterface* language = inTree(shown<QWidget>("languagePicker"));
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->role(), QAccessible::ComboBox);
    const auto labels = language->relations(QAccessible::Label);
    // Exactly one label relation, whose text is the row's label.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), l.language());
}

TEST_F(AccessibilityTest, EachActionDoesWhatAClickDoes)
{
    const L& l = context->l10n();
    auto* section = shown<ProtectionSection>("protectionSection");

    // A toggle through the accessibility action must change both the section's draft and the
    // switch itself.
    act(inTree(shown<QWidget>("protectionSwitch")), QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(section->draft().enabled) << "the toggle changes the limits, not only the picture";
    EXPECT_FALSE(shown<M3Switch>("protectionSwitch")->isChecked());

    // Pressing the Margin segment child sets the margin basis and selects index 1.
    act(childNamed(inTree(shown<QWidget>("basisChoice")), l.basisMargin()), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(section->draft().basis, LimitBasis::margin);
    EXPECT_EQ(shown<SegmentedButton>("basisChoice")->selected(), 1);

    auto* keys = shown<ApiKeysSection>("apiKeysSection");
    keys->setExpanded(true);
    QTest::qWait(0);
    act(inTree(shown<QWidget>("apiSecretToggle")), QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(keys->isSecretShown());
    // After the press, the toggle's accessible name turns to the "hide" text.
    EXPECT_EQ(inTree(shown<QWidget>("apiSecretToggle"))->text(QAccessible::Name), l.apiSecretHide());

    // The account menu opens and its entries are there to pick.
    act(inTree(shown<QWidget>("accountMenuButton")), QAccessibleActionInterface::showMenuAction());
    auto* button = shown<MenuButton>("accountMenuButton");
    // openMenu() returns the menu while it is open. The wait covers the menu showing after the
    // action.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->openMenu() && button->openMenu()->isVisible(); }));
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(button->openMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    ASSERT_NE(childNamed(menu, l.accountRemove()), nullptr);
    QAccessibleInterface* rename = childNamed(menu, l.accountRename());
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->role(), QAccessible::MenuItem);
    // Pressing the rename entry opens renameDialog and closes the menu.
    act(rename, QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* dialog = window.findChild<QWidget*>(QStringLiteral("renameDialog"));
        return dialog && dialog->isVisible();
    }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button->openMenu(); })) << "the menu closes once an entry runs";
    // Escape closes the dialog before the settings are opened.
    QTest::keyClick(window.findChild<QWidget*>(QStringLiteral("renameDialog")), Qt::Key_Escape);

    openSettings();
    act(inTree(shown<QWidget>("minimizeToTraySwitch")), QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(providers.settings().minimizeToTray);
    act(inTree(shown<QWidget>("autostartSwitch")), QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(providers.settings().autostart);
    act(childNamed(inTree(shown<QWidget>("themeSelector")), l.themeLight()), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(providers.settings().themeMode, AppThemeMode::light);
    // Each action sends exactly one settings command, in the order the actions ran.
    EXPECT_EQ(providers.fakeSettingsCommands().calls,
              (std::vector<std::string>{"tray:off", "autostart:on", "theme:light"}));
    EXPECT_TRUE(shown<M3Switch>("autostartSwitch")->isChecked());
}

TEST_F(AccessibilityTest, TabReachesEveryControlAndTheKeysWorkThem)
{
    // The Tab round starts at the menu button and must reach the switch, the basis picker and both
    // limit fields.
    const std::set<QWidget*> card = tabRound(shown<QWidget>("accountMenuButton"));
    for (const char* name : {"protectionSwitch", "basisChoice", "accountMenuButton"}) {
        EXPECT_TRUE(card.contains(shown<QWidget>(name))) << name;
    }
    EXPECT_TRUE(card.contains(limitEdit("positionLimitField")));
    EXPECT_TRUE(card.contains(limitEdit("entryLimitField")));

    // The arrows pick the basis; Space turns the protection switch.
    auto* basis = shown<SegmentedButton>("basisChoice");
    auto* section = shown<ProtectionSection>("protectionSection");
    basis->setFocus(Qt::TabFocusReason);
    // Saves the basis picker with its keyboard focus for people to look at.
    test::saveScreenshot(*shown<QWidget>("protectionSection"), QStringLiteral("protection_basis_keyboard_focus"));
    QTest::keyClick(basis, Qt::Key_Right);
    EXPECT_EQ(section->draft().basis, LimitBasis::margin);
    QTest::keyClick(basis, Qt::Key_Right);
    // A second Right at the last segment keeps index 1; it does not wrap.
    EXPECT_EQ(basis->selected(), 1) << "the last segment stays chosen";
    QTest::keyClick(basis, Qt::Key_Left);
    EXPECT_EQ(section->draft().basis, LimitBasis::notional);
    auto* protection = shown<M3Switch>("protectionSwitch");
    protection->setFocus(Qt::TabFocusReason);
    QTest::keyClick(protection, Qt::Key_Space);
    EXPECT_FALSE(section->draft().enabled);

    // Enter on the menu button opens the menu with its first entry active.
    auto* menuButton = shown<MenuButton>("accountMenuButton");
    menuButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(menuButton, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuButton->openMenu() && menuButton->openMenu()->isVisible(); }));
    QMenu* menu = menuButton->openMenu();
    // The first entry is active as soon as Enter opens the menu.
    ASSERT_EQ(menu->activeAction(), menu->actions().value(0));
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), menu->actions().value(1));
    // Down then Enter runs the second entry, which opens removeDialog.
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* dialog = window.findChild<QWidget*>(QStringLiteral("removeDialog"));
        return dialog && dialog->isVisible();
    })) << "Enter runs the active entry";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menuButton->openMenu(); }));
    // Escape closes the dialog before the settings part.
    QTest::keyClick(window.findChild<QWidget*>(QStringLiteral("removeDialog")), Qt::Key_Escape);

    openSettings();
    // The Tab round in the settings starts at the language picker and must reach all four
    // controls.
    const std::set<QWidget*> settings = tabRound(shown<QWidget>("languagePicker"));
    for (const char* name : {"languagePicker", "themeSelector", "minimizeToTraySwitch", "autostartSwitch"}) {
        EXPECT_TRUE(settings.contains(shown<QWidget>(name))) << name;
    }
    auto* theme = shown<SegmentedButton>("themeSelector");
    theme->setFocus(Qt::TabFocusReason);
    // End picks the last theme segment, which is the light theme.
    QTest::keyClick(theme, Qt::Key_End);
    EXPECT_EQ(providers.settings().themeMode, AppThemeMode::light);
    auto* tray = shown<M3Switch>("minimizeToTraySwitch");
    tray->setFocus(Qt::TabFocusReason);
    test::saveScreenshot(*workspace->settingsPane(), QStringLiteral("settings_keyboard_focus"));
    // Space turns the tray switch off, and the change reaches the stored settings.
    QTest::keyClick(tray, Qt::Key_Space);
    EXPECT_FALSE(providers.settings().minimizeToTray);
}


// A connected account with credentials and the same limits as SetUp. syncedAt is its last sync
// time, none by default.
AccountView accountNamed(const std::string& id, const std::string& label, std::optional<Timestamp> syncedAt = {})
{
    AccountView::Fields fields;
    fields.id = id;
    fields.exchange = "Bybit";
    fields.label = label;
    fields.connection = ConnectionState::connected;
    fields.hasCredentials = true;
    fields.limits = test::limitsOf(Decimal(1000), Decimal(300));
    fields.lastSyncAt = syncedAt;
    return AccountView(std::move(fields));
}

// The sidebar is one stop in the Tab order, a list the arrows, Home and End
// walk; the selected row is the account shown, and each row tells its role,
// its name and whether it is selected.
TEST_F(AccessibilityTest, TheSidebarIsAListTheKeyboardWalks)
{
    // Three accounts a, b and c, which the sidebar shows in that order.
    providers.setAccounts({accountNamed("a", "Main"), accountNamed("b", "Spare"), accountNamed("c", "Third")});
    AccountList* list = workspace->sidebar()->list();
    // The list must be one Tab stop. Its rows and the scroll area around it must not be stops.
    const std::set<QWidget*> stops = tabRound(shown<QWidget>("addAccountButton"));
    EXPECT_TRUE(stops.contains(list)) << "the list is a stop in the Tab order";
    for (AccountRow* row : workspace->sidebar()->rows()) {
        EXPECT_FALSE(stops.contains(row)) << "one stop for the list, not one per row";
    }
    EXPECT_FALSE(stops.contains(shown<QWidget>("accountsScroll"))) << "no unnamed stop around the list";

    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
    // The id of the account the card shows. qobject_cast gives null if the card is not an
    // AccountCard.
    const auto shownId = [&] { return qobject_cast<AccountCard*>(workspace->accountCard())->accountId(); };
    struct Step {
        Qt::Key key;
        std::string shown;
    };
    // Down moves from a to b and then to c; Down at the end stays on c; Home goes to a, End to c,
    // and Up back to b. Each step must select the account, show it in the card and leave focus in
    // the list.
    for (const Step& step : {Step{Qt::Key_Down, "b"}, Step{Qt::Key_Down, "c"}, Step{Qt::Key_Down, "c"},
                             Step{Qt::Key_Home, "a"}, Step{Qt::Key_End, "c"}, Step{Qt::Key_Up, "b"}}) {
        QTest::keyClick(list, step.key);
        EXPECT_EQ(workspace->selectedId(), std::optional<std::string>(step.shown)) << step.key;
        EXPECT_EQ(shownId(), step.shown) << step.key;
        EXPECT_TRUE(list->hasFocus()) << "the focus stays in the list";
        // The row of the selected account draws the focus ring.
        EXPECT_TRUE(workspace->sidebar()->rowOf(step.shown)->showsFocusRing()) << step.key;
    }

    // Screenshots of the focused sidebar in both themes; the light theme is restored afterwards.
    test::saveScreenshot(*workspace->sidebar(), QStringLiteral("sidebar_keyboard_focus_light"));
    context->setTheme(AppTheme::dark());
    test::saveScreenshot(*workspace->sidebar(), QStringLiteral("sidebar_keyboard_focus_dark"));
    context->setTheme(AppTheme::light());

    // What a screen reader hears: a named list of selectable items, the
    // selected one focused; an item's action selects it.
    QAccessibleInterface* iface = inTree(list);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::List);
    // The list is named by the account count text, for example "3 accounts" in English.
    EXPECT_EQ(iface->text(QAccessible::Name), context->l10n().accountsCount(3));
    const QStringList names{QStringLiteral("Main"), QStringLiteral("Spare"), QStringLiteral("Third")};
    for (const QString& name : names) {
        QAccessibleInterface* item = childNamed(iface, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_TRUE(item->state().selectable);
        // After the last step (Up to b), only Spare is selected and focused.
        EXPECT_EQ(bool(item->state().selected), name == QStringLiteral("Spare")) << name.toStdString();
        EXPECT_EQ(bool(item->state().focused), name == QStringLiteral("Spare")) << name.toStdString();
    }
    ASSERT_NE(iface->focusChild(), nullptr);
    EXPECT_EQ(iface->focusChild()->text(QAccessible::Name), QStringLiteral("Spare"));
    // Pressing Third selects c. Selection moves to Third and leaves Spare.
    act(childNamed(iface, QStringLiteral("Third")), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(shownId(), "c");
    EXPECT_TRUE(childNamed(iface, QStringLiteral("Third"))->state().selected);
    EXPECT_FALSE(childNamed(iface, QStringLiteral("Spare"))->state().selected);

    providers.setAccounts({});
    // With no accounts, the list drops out of the Tab order.
    EXPECT_FALSE(tabRound(shown<QWidget>("addAccountButton")).contains(list)) << "an empty list is no stop";
}

// Escape anywhere in the settings returns to the accounts, with the focus
// back on the entry that opened them; inside the open language list it
// only closes the list.
TEST_F(AccessibilityTest, EscapeLeavesTheSettings)
{
    openSettings();
    auto* tray = shown<M3Switch>("minimizeToTraySwitch");
    tray->setFocus(Qt::TabFocusReason);
    // Escape from any control in the settings returns to the accounts and puts focus back on the
    // settings entry.
    QTest::keyClick(tray, Qt::Key_Escape);
    EXPECT_EQ(workspace->section(), WorkspaceSection::accounts);
    EXPECT_TRUE(workspace->statusBar()->settingsEntry()->hasFocus());

    openSettings();
    auto* picker = shown<QComboBox>("languagePicker");
    picker->setFocus(Qt::TabFocusReason);
    // While the language popup is open, Escape only closes the popup; the section stays settings.
    picker->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->view()->isVisible(); }));
    QTest::keyClick(picker->view(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->view()->isVisible(); }));
    EXPECT_EQ(workspace->section(), WorkspaceSection::settings);
    // The next Escape, on the closed picker, leaves the settings.
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_EQ(workspace->section(), WorkspaceSection::accounts);
}

// Whatever takes the focus in the card is scrolled into view, whether Tab
// brought it there or the program moved it.
TEST_F(AccessibilityTest, TheFocusedControlScrollsIntoView)
{
    // A window 560 high makes the card scroll, so the keys section starts out of view.
    window.resize(1200, 560);
    workspace->resize(window.size());
    shown<ApiKeysSection>("apiKeysSection")->setExpanded(true);
    // The form has unfolded once its fade is gone (on a busy machine the
    // fold takes longer than its 160 ms), and the card has settled around
    // it once the fold shows the whole form and the scroll range covers the
    // page: the key clicks below run no event loop to finish that for them.
    auto* form = window.findChild<QWidget*>(QStringLiteral("apiForm"));
    ASSERT_NE(form, nullptr);
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("cardScroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return form->isVisible() && form->graphicsEffect() == nullptr
            && form->parentWidget()->height() == form->height()
            && scroll->verticalScrollBar()->maximum() == scroll->widget()->height() - scroll->viewport()->height();
    }));
    // The widget's whole rectangle, mapped into viewport coordinates, must lie inside the
    // viewport; a partly hidden widget counts as out of view.
    const auto inView = [&](QWidget* widget) {
        const QRect place(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(place);
    };
    ASSERT_FALSE(inView(shown<QWidget>("apiKeysHeader"))) << "the window is short enough to hide the keys";

    // Tab from the protection switch to the end of the card.
    QWidget* focused = shown<QWidget>("protectionSwitch");
    focused->setFocus(Qt::TabFocusReason);
    int visited = 0;
    // Tabs at most 40 times and stops once focus leaves the card. Every card control reached must
    // be in view, and more than five must be reached.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (!workspace->accountCard()->isAncestorOf(focused)) {
            break;
        }
        ++visited;
        EXPECT_TRUE(inView(focused)) << focused->objectName().toStdString() << " is out of sight";
    }
    EXPECT_GT(visited, 5);

    // Into the card from outside: back from the status bar to its last
    // control, on from the sidebar to its first.
    scroll->verticalScrollBar()->setValue(0);
    QWidget* entry = workspace->statusBar()->settingsEntry();
    entry->setFocus(Qt::TabFocusReason);
    focused = entry;
    for (int i = 0; i < 4 && !workspace->accountCard()->isAncestorOf(focused); ++i) {
        QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
    }
    ASSERT_TRUE(workspace->accountCard()->isAncestorOf(focused)) << focused->objectName().toStdString();
    EXPECT_TRUE(inView(focused)) << focused->objectName().toStdString() << " is out of sight";
    // Scrolled to the bottom, then Tab from the accounts list into the card's first control, which
    // must come into view.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QWidget* list = shown<QWidget>("accountsList");
    list->setFocus(Qt::TabFocusReason);
    focused = list;
    for (int i = 0; i < 4 && !workspace->accountCard()->isAncestorOf(focused); ++i) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
    }
    ASSERT_TRUE(workspace->accountCard()->isAncestorOf(focused)) << focused->objectName().toStdString();
    EXPECT_TRUE(inView(focused)) << focused->objectName().toStdString() << " is out of sight";

    scroll->verticalScrollBar()->setValue(0);
    QWidget* header = shown<QWidget>("apiKeysHeader");
    // OtherFocusReason stands for focus the program sets, not focus from Tab.
    header->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(inView(header)) << "focus the program moves is shown too";

    // The keys section's own controls with the keyboard focus, both themes.
    for (const bool dark : {false, true}) {
        // Screenshots of the three keys controls with focus in each theme; the light theme is
        // restored afterwards.
        context->setTheme(dark ? AppTheme::dark() : AppTheme::light());
        for (const char* name : {"apiKeysHeader", "apiTestButton", "apiDemoCheck"}) {
            shown<QWidget>(name)->setFocus(Qt::TabFocusReason);
            test::saveScreenshot(*shown<QWidget>("apiKeysSection"),
                                 QStringLiteral("api_keys_focus_%1_%2")
                                     .arg(QString::fromLatin1(name), dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    context->setTheme(AppTheme::light());
}

// Names and descriptions are plain text, say whose control they name, and
// every stop in the Tab order has one.
TEST_F(AccessibilityTest, NamesArePlainAndSayWhoseControlItIs)
{
    // A label with markup must come through as plain text everywhere it is used as a name.
    AccountView marked = accountNamed("a", "<b>Main</b>");
    providers.setAccounts({marked, accountNamed("b", "Spare")});
    QTest::qWait(0);
    const L& l = context->l10n();

    QAccessibleInterface* label =
        inTree(workspace->accountCard()->findChild<QWidget*>(QStringLiteral("accountLabel")));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("<b>Main</b>"));
    // Both the name and the description carry the label text as it is, neither rendered nor
    // escaped.
    EXPECT_EQ(label->text(QAccessible::Description), QStringLiteral("<b>Main</b>")) << "not the escaped tooltip";

    std::set<QString> menuNames;
    // A set of the names of every visible account menu button. Duplicate names count once, and
    // each account's button must name its own account.
    for (auto* button : window.findChildren<AccountMenuButton*>()) {
        if (button->isVisible()) {
            menuNames.insert(inTree(button)->text(QAccessible::Name));
        }
    }
    EXPECT_EQ(menuNames, (std::set<QString>{l.accountMenu() + QStringLiteral(" · <b>Main</b>"),
                                            l.accountMenu() + QStringLiteral(" · Spare")}));
    QAccessibleInterface* menu = inTree(shown<QWidget>("accountMenuButton"));
    EXPECT_EQ(menu->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(menu->state().hasPopup);

    // The list name follows the number of accounts, here accountsCount(2).
    EXPECT_EQ(inTree(workspace->sidebar()->list())->text(QAccessible::Name), l.accountsCount(2));
    EXPECT_EQ(inTree(shown<QWidget>("cardScroll"))->text(QAccessible::Name), QStringLiteral("<b>Main</b>"));
    EXPECT_EQ(inTree(shown<QWidget>("protectionSection"))->text(QAccessible::Name), l.protectionTitle());

    // The keys header says it folds, which way, and folds by its action.
    auto* keys = shown<ApiKeysSection>("apiKeysSection");
    // Collapsed first, so the header starts expandable but not expanded.
    keys->setExpanded(false);
    QTest::qWait(0);
    QAccessibleInterface* header = inTree(shown<QWidget>("apiKeysHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->role(), QAccessible::Button);
    EXPECT_TRUE(header->state().expandable);
    EXPECT_FALSE(header->state().expanded);
    act(header, QStringLiteral("expand"));
    EXPECT_TRUE(keys->isExpanded());
    EXPECT_TRUE(header->state().expanded);
    // Once expanded, the header offers "collapse" as its action.
    EXPECT_TRUE(header->actionInterface()->actionNames().contains(QStringLiteral("collapse")));

    openSettings();
    EXPECT_EQ(inTree(shown<QWidget>("settingsScroll"))->text(QAccessible::Name), l.settingsTitle());
}

// Qt tells assistive technology about names only while some is listening,
// so this runs where one is (tests/ui/a11y_session.sh starts a session with
// an accessibility bus); elsewhere it is skipped.
TEST(AccessibilityAnnouncements, APollThatChangesNothingAnnouncesNoName)
{
    // The bridge to the accessibility bus connects once the event loop runs.
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, qEnvironmentVariableIsSet("DISPLAY") ? 5000 : 0)) {
        // Reached when QAccessible is still inactive after waiting up to 5000 ms, when DISPLAY is
        // set, or at once otherwise.
        GTEST_SKIP() << "no assistive technology listens here: run through tests/ui/a11y_session.sh";
    }
    // A static pointer, because installUpdateHandler takes a plain function pointer. The
    // captureless lambda can only reach the local vector through it.
    static std::vector<QObject*>* seen = nullptr;
    std::vector<QObject*> events;
    const auto context = test::makeUiContext();
    test::FakeUiProviders providers;
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    // Builds the same two accounts, synced `after` seconds past now. Main has two positions, one
    // order and equity 5000, so two polls differ only in sync time.
    const auto polled = [&](std::chrono::seconds after) {
        AccountView busy = accountNamed("a", "Main", now + after);
        AccountView::Changes changes;
        changes.positions = std::vector<Position>{test::positionOf("BTCUSDT", Decimal(1500)),
                                                  test::positionOf("ETHUSDT", Decimal(800))};
        changes.openOrders = std::vector<OpenOrder>{test::orderOf("BTCUSDT", Decimal(1), Decimal(30000))};
        changes.equity = Decimal(5000);
        return std::vector<AccountView>{busy.copyWith(std::move(changes)), accountNamed("b", "Spare", now + after)};
    };
    providers.setAccounts(polled(std::chrono::seconds(0)));
    QWidget window;
    window.resize(1200, 900);
    auto* workspace = new Workspace(*context, providers, &window);
    workspace->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets the first display settle before any event is recorded.
    QTest::qWait(50);

    // Recording starts only here, so announcements from the first display are not counted.
    seen = &events;
    // The previous handler is kept and restored once the polls are done.
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        // Only name and description changes are recorded; other accessibility events are ignored.
        if (seen && (event->type() == QAccessible::NameChanged || event->type() == QAccessible::DescriptionChanged)) {
            seen->push_back(event->object());
        }
    });
    // Two polls: the same accounts, synced a little later.
    for (int poll = 1; poll <= 2; ++poll) {
        providers.setAccounts(polled(std::chrono::seconds(poll)));
        QTest::qWait(0);
    }
    QAccessible::installUpdateHandler(previous);
    // Cleared so that a later event cannot write into events after this test returns.
    seen = nullptr;
    QStringList announced;
    for (QObject* object : events) {
        // For the failure message, each object as objectName/className, or "?" when the event has
        // no object.
        announced << (object ? object->objectName() + QLatin1Char('/') + object->metaObject()->className()
                             : QStringLiteral("?"));
    }
    // Two polls that change only the sync time must announce no name or description change at all.
    EXPECT_TRUE(events.empty()) << events.size() << " announced: " << announced.join(u',').toStdString();
}

} // namespace
} // namespace stelmar::ui
