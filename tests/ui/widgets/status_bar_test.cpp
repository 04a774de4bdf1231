/*
 * Tests the status bar's protection summary and its settings entry. protectionSummary is first
 * checked on its own against a table of account mixes, comparing colour, text and icon. A live
 * StatusBar is then shown and clicked, with a callback standing in for the workspace that owns the
 * open section. The bar only reports the click, and the test feeds the resulting section back with
 * setSection, which is what moves the highlight. A last test counts paints and layout passes to
 * show that a new account list with an unchanged summary leaves the bar untouched.
 */
#include "ui/widgets/status_bar.h"

#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/widgets/shared_widgets.h"

#include <QTest>

#include <chrono>

#include <gtest/gtest.h>

namespace stelmar::ui {
namespace {

// Builds limits with only a position value cap set. Passing false keeps the cap but switches
// limits off, and the summary then treats the account as idle rather than protecting.
RiskLimits positionLimit(bool enabled = true)
{
    RiskLimits limits;
    limits.maxPositionValue = Decimal(1000);
    limits.enabled = enabled;
    return limits;
}

// Every account uses the same exchange and uses its id as its label, so tests vary only
// connection, keys, limits and the last error.
AccountView account(const std::string& id, ConnectionState connection, bool hasCredentials, RiskLimits limits,
                    std::optional<std::string> lastError = std::nullopt)
{
    AccountView::Fields fields;
    fields.id = id;
    fields.exchange = "Bybit";
    fields.label = id;
    fields.connection = connection;
    fields.hasCredentials = hasCredentials;
    fields.limits = std::move(limits);
    fields.lastError = std::move(lastError);
    return AccountView(std::move(fields));
}

// These are the four states the summary weighs. Protecting is connected with keys and limits on.
// Failing is the same plus a last error, which outweighs protection. No keys means disconnected
// without credentials. Switched off means limits are disabled.
AccountView protecting(const std::string& id)
{
    return account(id, ConnectionState::connected, true, positionLimit());
}
AccountView failing(const std::string& id)
{
    return account(id, ConnectionState::connected, true, positionLimit(), "Bybit error 10003");
}
AccountView withoutKeys(const std::string& id)
{
    return account(id, ConnectionState::disconnected, false, positionLimit());
}
AccountView switchedOff(const std::string& id)
{
    return account(id, ConnectionState::connected, true, positionLimit(false));
}

TEST(ProtectionSummaryTest, ErrorsOutweighProtectionAndIdleTellsTheFirstReason)
{
    const auto context = test::makeUiContext();
    const L& l = context->l10n();
    const AppSemantics colors = context->semantics();
    struct Case {
        const char* name;
        std::vector<AccountView> accounts;
        QColor color;
        QString text;
        Icon icon;
    };
    // The rows fix the precedence. Any failure turns the colour to danger, and the text then
    // counts protecting accounts out of all of them (1 of 3) or reads as failed when none protect.
    // Without failures, the count covers only protecting accounts, so one protecting and one idle
    // shows 1. When every account is idle, the text is the first account's own reason, so swapping
    // the order changes it.
    const std::vector<Case> cases = {
        {"no accounts", {}, colors.muted, l.statusNoAccounts(), Icon::shieldOutline},
        {"one failed, one protecting of three",
         {withoutKeys("a"), failing("b"), protecting("c")}, colors.danger, l.statusProtectionPartial(1, 3),
         Icon::shieldOutline},
        {"errors only", {failing("a"), failing("b"), account("c", ConnectionState::error, true, positionLimit())},
         colors.danger, l.statusProtectionFailed(), Icon::shieldOutline},
        {"a failure with the rest idle", {failing("a"), withoutKeys("b")}, colors.danger, l.statusProtectionFailed(),
         Icon::shieldOutline},
        {"two protecting", {protecting("a"), protecting("b")}, colors.success,
         l.statusProtectionOn() + QStringLiteral(" \u00B7 ") + l.accountsCount(2), Icon::shield},
        {"protecting with an idle one", {withoutKeys("a"), protecting("b")}, colors.success,
         l.statusProtectionOn() + QStringLiteral(" \u00B7 ") + l.accountsCount(1), Icon::shield},
        {"all idle: the first account's own reason", {switchedOff("a"), withoutKeys("b")}, colors.warning,
         l.protSwitchOff(), Icon::shieldOutline},
        {"all idle, other order", {withoutKeys("b"), switchedOff("a")}, colors.warning, l.protNoKeys(),
         Icon::shieldOutline},
    };
    for (const Case& c : cases) {
        const ProtectionSummary summary = protectionSummary(*context, c.accounts);
        EXPECT_EQ(summary.color, c.color) << c.name;
        EXPECT_EQ(summary.text, c.text) << c.name;
        EXPECT_EQ(summary.icon, c.icon) << c.name;
    }
}

TEST(StatusBarTest, SettingsEntryTogglesAndIsHighlightedWhileSettingsAreOpen)
{
    const auto context = test::makeUiContext();
    WorkspaceSection section = WorkspaceSection::accounts;
    std::vector<WorkspaceSection> toggles;
    // The callback plays the workspace. It records each request and toggles between settings and
    // accounts, so the bar learns the outcome only through setSection.
    StatusBar bar(*context, [&](WorkspaceSection wanted) {
        toggles.push_back(wanted);
        // What the workspace does with it.
        section = section == wanted ? WorkspaceSection::accounts : wanted;
    });
    bar.resize(900, StatusBar::kHeight);
    bar.setAccounts({protecting("a"), failing("b")});
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(bar.summary().text, context->l10n().statusProtectionPartial(1, 2));
    EXPECT_EQ(bar.findChild<ElidedLabel*>(QStringLiteral("summaryText"))->text(), bar.summary().text);

    StatusEntry* entry = bar.settingsEntry();
    EXPECT_EQ(entry->text(), context->l10n().settingsTitle());
    EXPECT_FALSE(entry->isSelected());
    QTest::mouseClick(entry, Qt::LeftButton);
    // The click alone does not select the entry; feeding the section back does. The highlight
    // therefore shows what the workspace chose, not what was clicked.
    bar.setSection(section);
    EXPECT_TRUE(entry->isSelected());
    test::saveScreenshot(bar, QStringLiteral("status_bar_settings_open_light"));
    QTest::mouseClick(entry, Qt::LeftButton);
    bar.setSection(section);
    EXPECT_FALSE(entry->isSelected());
    // Both clicks request settings. Going back to accounts is the workspace's toggle, not a
    // different request from the bar.
    EXPECT_EQ(toggles, (std::vector<WorkspaceSection>{WorkspaceSection::settings, WorkspaceSection::settings}));
    EXPECT_EQ(section, WorkspaceSection::accounts) << "a second tap returns to the accounts";

    // The summary follows every new list at once.
    bar.setAccounts({});
    EXPECT_EQ(bar.summary().text, context->l10n().statusNoAccounts());
    // With this list no update entry exists, so code using updateEntry must handle null.
    EXPECT_EQ(bar.updateEntry(), nullptr);
}

// Counts the paints and layout passes of a widget and its descendants.
class RedrawCounter : public QObject {
public:
    // The filter is installed on the whole application so events sent to any child are seen. It is
    // removed when the counter goes out of scope, and root_ is not owned, so the root widget must
    // outlive the counter.
    explicit RedrawCounter(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~RedrawCounter() override { qApp->removeEventFilter(this); }
    int redraws = 0;

protected:
    // Counts Paint and LayoutRequest events aimed at the root or any of its descendants. It
    // returns false so every event still reaches its widget.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == root_ || root_->isAncestorOf(widget)) &&
            (event->type() == QEvent::Paint || event->type() == QEvent::LayoutRequest)) {
            ++redraws;
        }
        return false;
    }

private:
    QWidget* root_;
};

TEST(StatusBarTest, AListWhoseSummaryReadsTheSameRedrawsNothing)
{
    const auto context = test::makeUiContext();
    StatusBar bar(*context, [](WorkspaceSection) {});
    bar.resize(900, StatusBar::kHeight);
    // A fixed base time, so each poll's sync time is three seconds later than the last.
    const Timestamp at = fromEpochMicros(1'765'700'000'000'000);
    std::vector<AccountView> accounts = {protecting("a"), protecting("b")};
    bar.setAccounts(accounts);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Lets the paints and layout from the first show settle so they are not counted.
    QTest::qWait(50);

    {
        RedrawCounter counter(&bar);
        for (int poll = 1; poll <= 3; ++poll) {
            for (AccountView& view : accounts) {
                // Each poll changes only equity and the last sync time, and neither one enters the
                // summary.
                view = view.copyWith({.equity = Decimal(poll), .lastSyncAt = at + std::chrono::seconds(3 * poll)});
            }
            bar.setAccounts(accounts);
            // Flushes pending layout requests and then all other events, so any redraw the new
            // list caused happens inside the counter's scope.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(counter.redraws, 0);
    }

    // A real change of summary does update the label, and it does so at once, without running the
    // event loop.
    accounts[1] = failing("b");
    bar.setAccounts(accounts);
    EXPECT_EQ(bar.findChild<ElidedLabel*>(QStringLiteral("summaryText"))->text(),
              context->l10n().statusProtectionPartial(1, 2));
}

} // namespace
} // namespace stelmar::ui
