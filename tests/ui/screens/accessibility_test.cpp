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

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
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
    if (root == nullptr || depth > 64) {
        return;
    }
    out.push_back(root);
    for (int i = 0; i < root->childCount(); ++i) {
        walk(root->child(i), out, depth + 1);
    }
}

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        providers.setAccounts({test::accountOf(test::limitsOf(Decimal(1000), Decimal(300)))});
        window.resize(1200, 900);
        workspace = new Workspace(*context, providers, &window);
        workspace->resize(window.size());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void openSettings()
    {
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
        for (W* widget : window.findChildren<W*>(QString::fromLatin1(name))) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        ADD_FAILURE() << "no visible " << name;
        return nullptr;
    }

    QLineEdit* limitEdit(const char* field) const { return shown<QWidget>(field)->findChild<QLineEdit*>(); }

    // The interface of `widget` as found by walking the window's tree.
    QAccessibleInterface* inTree(QObject* widget) const
    {
        std::vector<QAccessibleInterface*> all;
        walk(QAccessible::queryAccessibleInterface(const_cast<QWidget*>(&window)), all);
        for (QAccessibleInterface* iface : all) {
            if (iface->object() == widget) {
                return iface;
            }
        }
        return nullptr;
    }

    static QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name)
    {
        for (int i = 0; parent && i < parent->childCount(); ++i) {
            if (parent->child(i)->text(QAccessible::Name) == name) {
                return parent->child(i);
            }
        }
        return nullptr;
    }

    static void act(QAccessibleInterface* iface, const QString& action)
    {
        ASSERT_NE(iface, nullptr);
        QAccessibleActionInterface* actions = iface->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(action)) << actions->actionNames().join(u',').toStdString();
        actions->doAction(action);
        QTest::qWait(0);
    }

    // Presses Tab from the first focused widget until the focus comes back
    // round (or gives up), and answers every widget it visited.
    std::set<QWidget*> tabRound(QWidget* start) const
    {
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

    std::unique_ptr<UiContext> context = test::makeUiContext();
    test::FakeUiProviders providers;
    QWidget window;
    Workspace* workspace = nullptr;
};

struct Expected {
    const char* what;
    std::function<QWidget*()> widget;
    QAccessible::Role role;
    QString name;
    std::optional<bool> checked;
    QStringList segments;  // names of the children, for a segmented control
    int chosenSegment = 0;
};

void expectTold(QAccessibleInterface* iface, const Expected& e)
{
    ASSERT_NE(iface, nullptr) << e.what << " is not in the window's accessibility tree";
    EXPECT_EQ(iface->role(), e.role) << e.what;
    EXPECT_EQ(iface->text(QAccessible::Name), e.name) << e.what;
    EXPECT_FALSE(iface->state().invisible) << e.what;
    EXPECT_FALSE(iface->state().disabled) << e.what;
    if (e.checked) {
        EXPECT_TRUE(iface->state().checkable) << e.what;
        EXPECT_EQ(bool(iface->state().checked), *e.checked) << e.what;
    }
    if (!e.segments.isEmpty()) {
        ASSERT_EQ(iface->childCount(), e.segments.size()) << e.what;
        for (int i = 0; i < e.segments.size(); ++i) {
            QAccessibleInterface* segment = iface->child(i);
            EXPECT_EQ(segment->role(), QAccessible::RadioButton) << e.what << " " << i;
            EXPECT_EQ(segment->text(QAccessible::Name), e.segments[i]) << e.what;
            EXPECT_EQ(bool(segment->state().checked), i == e.chosenSegment) << e.what << " " << i;
            EXPECT_EQ(segment->parent(), iface) << e.what;
            EXPECT_EQ(iface->indexOfChild(segment), i) << e.what;
        }
    }
}

TEST_F(AccessibilityTest, EveryControlTellsItsRoleItsOwnNameAndItsState)
{
    const L& l = context->l10n();
    shown<ApiKeysSection>("apiKeysSection")->setExpanded(true);
    QTest::qWait(0);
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
         l.accountMenu(), std::nullopt, {}},
        {"show secret", [&] { return shown<QWidget>("apiSecretToggle"); }, QAccessible::Button, l.apiSecretShow(),
         std::nullopt, {}},
    };
    for (const Expected& e : card) {
        expectTold(inTree(e.widget()), e);
    }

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
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), l.language());
}

TEST_F(AccessibilityTest, EachActionDoesWhatAClickDoes)
{
    const L& l = context->l10n();
    auto* section = shown<ProtectionSection>("protectionSection");

    act(inTree(shown<QWidget>("protectionSwitch")), QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(section->draft().enabled) << "the toggle changes the limits, not only the picture";
    EXPECT_FALSE(shown<M3Switch>("protectionSwitch")->isChecked());

    act(childNamed(inTree(shown<QWidget>("basisChoice")), l.basisMargin()), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(section->draft().basis, LimitBasis::margin);
    EXPECT_EQ(shown<SegmentedButton>("basisChoice")->selected(), 1);

    auto* keys = shown<ApiKeysSection>("apiKeysSection");
    keys->setExpanded(true);
    QTest::qWait(0);
    act(inTree(shown<QWidget>("apiSecretToggle")), QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(keys->isSecretShown());
    EXPECT_EQ(inTree(shown<QWidget>("apiSecretToggle"))->text(QAccessible::Name), l.apiSecretHide());

    // The account menu opens and its entries are there to pick.
    act(inTree(shown<QWidget>("accountMenuButton")), QAccessibleActionInterface::showMenuAction());
    auto* button = shown<MenuButton>("accountMenuButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->openMenu() && button->openMenu()->isVisible(); }));
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(button->openMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    ASSERT_NE(childNamed(menu, l.accountRemove()), nullptr);
    QAccessibleInterface* rename = childNamed(menu, l.accountRename());
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->role(), QAccessible::MenuItem);
    act(rename, QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* dialog = window.findChild<QWidget*>(QStringLiteral("renameDialog"));
        return dialog && dialog->isVisible();
    }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button->openMenu(); })) << "the menu closes once an entry runs";
    QTest::keyClick(window.findChild<QWidget*>(QStringLiteral("renameDialog")), Qt::Key_Escape);

    openSettings();
    act(inTree(shown<QWidget>("minimizeToTraySwitch")), QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(providers.settings().minimizeToTray);
    act(inTree(shown<QWidget>("autostartSwitch")), QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(providers.settings().autostart);
    act(childNamed(inTree(shown<QWidget>("themeSelector")), l.themeLight()), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(providers.settings().themeMode, AppThemeMode::light);
    EXPECT_EQ(providers.fakeSettingsCommands().calls,
              (std::vector<std::string>{"tray:off", "autostart:on", "theme:light"}));
    EXPECT_TRUE(shown<M3Switch>("autostartSwitch")->isChecked());
}

TEST_F(AccessibilityTest, TabReachesEveryControlAndTheKeysWorkThem)
{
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
    test::saveScreenshot(*shown<QWidget>("protectionSection"), QStringLiteral("protection_basis_keyboard_focus"));
    QTest::keyClick(basis, Qt::Key_Right);
    EXPECT_EQ(section->draft().basis, LimitBasis::margin);
    QTest::keyClick(basis, Qt::Key_Right);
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
    ASSERT_EQ(menu->activeAction(), menu->actions().value(0));
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), menu->actions().value(1));
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* dialog = window.findChild<QWidget*>(QStringLiteral("removeDialog"));
        return dialog && dialog->isVisible();
    })) << "Enter runs the active entry";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menuButton->openMenu(); }));
    QTest::keyClick(window.findChild<QWidget*>(QStringLiteral("removeDialog")), Qt::Key_Escape);

    openSettings();
    const std::set<QWidget*> settings = tabRound(shown<QWidget>("languagePicker"));
    for (const char* name : {"languagePicker", "themeSelector", "minimizeToTraySwitch", "autostartSwitch"}) {
        EXPECT_TRUE(settings.contains(shown<QWidget>(name))) << name;
    }
    auto* theme = shown<SegmentedButton>("themeSelector");
    theme->setFocus(Qt::TabFocusReason);
    QTest::keyClick(theme, Qt::Key_End);
    EXPECT_EQ(providers.settings().themeMode, AppThemeMode::light);
    auto* tray = shown<M3Switch>("minimizeToTraySwitch");
    tray->setFocus(Qt::TabFocusReason);
    test::saveScreenshot(*workspace->settingsPane(), QStringLiteral("settings_keyboard_focus"));
    QTest::keyClick(tray, Qt::Key_Space);
    EXPECT_FALSE(providers.settings().minimizeToTray);
}

} // namespace
} // namespace stelmar::ui
