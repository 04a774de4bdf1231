/*
 * Tests the workspace that pairs an accounts sidebar with one account card, a settings pane, a
 * status bar and a version banner, fed by FakeUiProviders with the account commands replaced.
 * FakeAccountCommands logs each command as a short string; for add and remove it publishes the
 * changed account list before waiting on a CallGate. That lets a test hold an answer open or
 * delete the workspace mid-command. Dialog-asking commands are started detached through
 * flagWhenDone, the test polls for the named dialog, answers it one of five ways and waits for the
 * done flag. The last test builds the whole app in both themes and several languages and saves
 * screenshots.
 */
#include "ui/screens/workspace.h"

#include "app_state/accounts_notifier.h"
#include "runtime/detached_task.h"
#include "support/call_gate.h"
#include "support/fake_ui_providers.h"
#include "support/shown_text.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/app/stelmar_app.h"
#include "ui/screens/account_card.h"
#include "ui/widgets/accounts_sidebar.h"
#include "ui/widgets/api_keys_section.h"
#include "ui/widgets/limit_field.h"
#include "ui/widgets/protection_section.h"
#include "ui/widgets/section_fixtures.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace stelmar::ui {
namespace {

// Builds a demo account view with a fixed exchange; only the id, the label and the credentials
// flag vary.
AccountView account(const std::string& id, const std::string& label, bool hasCredentials = false)
{
    AccountView::Fields fields;
    fields.id = id;
    fields.exchange = "Bybit";
    fields.label = label;
    fields.isDemo = true;
    fields.hasCredentials = hasCredentials;
    return AccountView(std::move(fields));
}

class WorkspaceProviders;

// Account commands that record every call and publish like the account
// list does: the new list goes out before the command's first wait.
class FakeAccountCommands : public AccountCommands {
public:
    // Holds a reference to the providers it publishes through, so they must outlive it;
    // WorkspaceProviders owns this object, which keeps that true.
    explicit FakeAccountCommands(test::FakeUiProviders& providers) : providers_(providers) {}

    QCoro::Task<std::string> addAccount(std::string exchange, std::string label) override
    {
        // Logged first, so a failing add is recorded too.
        calls.push_back("add " + exchange + "|" + label);
        // The counter advances on every call, failed ones included. The first add yields acc_1,
        // and after a failed second add the third yields acc_3.
        const std::string id = "acc_" + std::to_string(++added_);
        if (!failAdd) {
            // The new list goes out before the gate, so the workspace sees the account before the
            // command returns its id.
            auto list = providers_.accounts();
            list.push_back(account(id, label));
            providers_.setAccounts(list);
        }
        co_await gate.pass();
        // A failing add publishes nothing and throws only after the gate, so the caller sees the
        // failure once the wait ends.
        if (failAdd) {
            throw std::runtime_error("vault refused");
        }
        co_return id;
    }
    QCoro::Task<void> renameAccount(std::string id, std::string label) override
    {
        calls.push_back("rename " + id + "|" + label);
        co_return;
    }
    QCoro::Task<void> removeAccount(std::string id) override
    {
        calls.push_back("remove " + id);
        // The shortened list is published before the gate, as in addAccount.
        auto list = providers_.accounts();
        std::erase_if(list, [&id](const AccountView& v) { return v.id() == id; });
        providers_.setAccounts(list);
        co_await gate.pass();
    }
    QCoro::Task<void> reorderAccounts(std::vector<std::string> ids) override
    {
        std::string joined;
        for (const std::string& id : ids) {
            // For example, ids c, b, a give "reorder c,b,a".
            joined += (joined.empty() ? "" : ",") + id;
        }
        calls.push_back("reorder " + joined);
        co_return;
    }
    // Only the id is logged; the key, secret and flag are ignored.
    QCoro::Task<void> saveCredentials(std::string id, std::string, std::string, bool) override
    {
        calls.push_back("keys " + id);
        co_return;
    }
    QCoro::Task<void> clearCredentials(std::string id) override
    {
        calls.push_back("clear " + id);
        co_return;
    }
    QCoro::Task<void> updateLimits(std::string id, RiskLimits) override
    {
        calls.push_back("limits " + id);
        co_return;
    }
    QCoro::Task<void> reconnect(std::string id) override
    {
        calls.push_back("reconnect " + id);
        co_return;
    }

    std::vector<std::string> calls;
    test::CallGate gate;
    bool failAdd = false;

private:
    test::FakeUiProviders& providers_;
    int added_ = 0;
};

class WorkspaceProviders : public test::FakeUiProviders {
public:
    // mutable lets this const override hand out a non-const pointer. commands is given *this as
    // its FakeUiProviders base, so its publishes reach the same providers the workspace watches.
    AccountCommands* accountCommands() const override { return &commands; }
    mutable FakeAccountCommands commands{*this};
};

// Wraps a command so the test can poll for its end; the flag is set only when the awaited task
// returns without throwing.
QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

class WorkspaceTest : public ::testing::Test {
protected:
    // The window is sized before open() so the workspace can copy its size.
    WorkspaceTest() { window.resize(1200, 800); }

    Workspace& open(std::vector<AccountView> accounts, std::optional<std::string> selected = std::nullopt)
    {
        providers.setAccounts(std::move(accounts));
        // Without a selection the provider's selected id is left as it was rather than cleared.
        if (selected) {
            providers.setSelectedAccountId(selected);
        }
        // The workspace is a child of window, which deletes it at teardown unless a test has
        // deleted it first and cleared the pointer.
        workspace = new Workspace(*context, providers, &window);
        workspace->resize(window.size());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return *workspace;
    }

    std::string shownCardId() const
    {
        // qobject_cast yields null when no card is shown, as on the empty page, which gives an
        // empty id.
        auto* card = qobject_cast<AccountCard*>(workspace->accountCard());
        return card ? card->accountId() : std::string();
    }

    // Runs `task` (a dialog-asking command) until it waits for the dialog.
    MaterialDialog* startAndFindDialog(QCoro::Task<void> task, const char* name)
    {
        // done is reset so the wait below tracks only this command.
        done = false;
        runDetached(flagWhenDone(std::move(task), &done), "test");
        MaterialDialog* dialog = nullptr;
        // If the dialog never appears, the EXPECT fails and null or a hidden dialog is returned;
        // callers ASSERT on null.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialog = workspace->findChild<MaterialDialog*>(QString::fromLatin1(name));
            return dialog && dialog->isVisible();
        }));
        return dialog;
    }

    // save clicks the named confirm button, enter presses Return in the dialog's line edit, cancel
    // clicks cancelButton, escape sends Escape to the dialog, and barrier clicks the scrim around
    // it.
    enum class Answer { save, enter, cancel, escape, barrier };

    void answer(MaterialDialog* dialog, Answer how, const char* confirmButton)
    {
        switch (how) {
        case Answer::save:
            QTest::mouseClick(dialog->findChild<M3Button*>(QString::fromLatin1(confirmButton)), Qt::LeftButton);
            break;
        case Answer::enter:
            QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
            break;
        case Answer::cancel:
            QTest::mouseClick(dialog->findChild<M3Button*>(QStringLiteral("cancelButton")), Qt::LeftButton);
            break;
        case Answer::escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Answer::barrier:
            // The click lands at (5, 5) on the barrier, a point taken to lie outside the dialog
            // itself.
            QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("dialogBarrier")), Qt::LeftButton, {},
                              QPoint(5, 5));
            break;
        }
    }

    std::unique_ptr<UiContext> context = test::makeUiContext();
    WorkspaceProviders providers;
    // Declared after providers, so it binds to a member that already exists.
    FakeAccountCommands& commands = providers.commands;
    // Declared after context and providers, so the window, and with it the workspace, is destroyed
    // before them.
    QWidget window;
    Workspace* workspace = nullptr;
    bool done = false;
};

// The first free label is the plain exchange name, then that name with " 2", " 3" and so on.
// Labels are compared exactly, so a lowercase name, a leading space or a double space before the
// number does not take a slot. For example, with the plain name and " 3" taken, the answer is "
// 2"; the order of the list does not matter.
TEST(NextAccountLabelTest, FirstFreeBybitLabelComparedExactly)
{
    struct Case {
        std::vector<std::string> labels;
        const char* next;
    };
    const std::vector<Case> cases = {
        {{}, "Bybit"},
        {{"Bybit", "Bybit 3"}, "Bybit 2"},
        {{"bybit"}, "Bybit"},
        {{" Bybit"}, "Bybit"},
        {{"Bybit", "Bybit 2", "Bybit 3"}, "Bybit 4"},
        {{"Bybit 2", "Bybit"}, "Bybit 3"},
        {{"Bybit", "Bybit  2"}, "Bybit 2"},
    };
    for (const Case& c : cases) {
        std::vector<AccountView> accounts;
        for (const std::string& label : c.labels) {
            // Ids are "id0", "id1" and so on, from the list's size before each push.
            accounts.push_back(account("id" + std::to_string(accounts.size()), label));
        }
        // The list size in the message tells the cases apart.
        EXPECT_EQ(nextAccountLabel(accounts), QString::fromLatin1(c.next)) << c.labels.size();
    }
}

TEST_F(WorkspaceTest, SelectionFollowsTheUserAndTheProviderAndFallsBackToTheFirst)
{
    // The provider's selection, b, wins over the first account.
    Workspace& ws = open({account("a", "Alpha"), account("b", "Beta"), account("c", "Gamma")}, "b");
    EXPECT_EQ(shownCardId(), "b") << "the provider's selection is the first one";
    EXPECT_TRUE(ws.sidebar()->rowOf("b")->isSelected());
    // Kept to check below that an updated view reuses the same card.
    QWidget* betaCard = ws.accountCard();

    // A new view of the same account updates the card in place.
    providers.setAccounts({account("a", "Alpha"), account("b", "Beta renamed"), account("c", "Gamma")});
    EXPECT_EQ(ws.accountCard(), betaCard);

    // The user picks Gamma from the sidebar, while the settings are open.
    ws.toggleSection(WorkspaceSection::settings);
    QTest::mouseClick(ws.sidebar()->rowOf("c"), Qt::LeftButton);
    EXPECT_EQ(shownCardId(), "c");
    EXPECT_EQ(ws.section(), WorkspaceSection::accounts) << "selecting returns to the accounts";
    ASSERT_TRUE(QTest::qWaitFor([&] { return betaCard == nullptr || !betaCard->isVisible(); }));

    // The selection survives reordering; the provider announcing its
    // unchanged value does not take it back.
    providers.setAccounts({account("c", "Gamma"), account("b", "Beta"), account("a", "Alpha")});
    EXPECT_EQ(shownCardId(), "c");
    providers.setSelectedAccountId("b");
    EXPECT_EQ(shownCardId(), "c");
    providers.setSelectedAccountId("a");
    EXPECT_EQ(shownCardId(), "a") << "a new selection from the provider wins";
    EXPECT_EQ(ws.section(), WorkspaceSection::accounts);

    // The selected account goes: the first one is shown.
    providers.setAccounts({account("c", "Gamma"), account("b", "Beta")});
    EXPECT_EQ(shownCardId(), "c");
    EXPECT_TRUE(ws.sidebar()->rowOf("c")->isSelected());

    // An empty list removes the card and shows the empty page.
    providers.setAccounts({});
    EXPECT_EQ(ws.accountCard(), nullptr);
    auto* empty = ws.findChild<QWidget*>(QStringLiteral("emptyAccountsPage"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    test::saveScreenshot(window, QStringLiteral("workspace_empty_light"));
    // With no labels in use the first add gets the plain exchange name, and the fresh counter
    // gives acc_1.
    QTest::mouseClick(ws.findChild<QAbstractButton*>(QStringLiteral("emptyAddAccountButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownCardId() == "acc_1"; }));
    EXPECT_EQ(commands.calls.back(), "add Bybit|Bybit");
}

TEST_F(WorkspaceTest, TheFirstAccountShownStaysShownWhenAnotherIsMovedAboveIt)
{
    Workspace& ws = open({account("a", "Alpha"), account("b", "Beta")});
    EXPECT_EQ(shownCardId(), "a");
    QWidget* alphaCard = ws.accountCard();

    // The user drags Beta to the top without having picked anything.
    providers.setAccounts({account("b", "Beta"), account("a", "Alpha")});
    EXPECT_EQ(shownCardId(), "a");
    EXPECT_EQ(ws.accountCard(), alphaCard);
    EXPECT_TRUE(ws.sidebar()->rowOf("a")->isSelected());
    EXPECT_FALSE(ws.sidebar()->rowOf("b")->isSelected());

    // The account shown goes: the first one left is shown, and stays.
    providers.setAccounts({account("b", "Beta"), account("c", "Gamma")});
    EXPECT_EQ(shownCardId(), "b");
    providers.setAccounts({account("c", "Gamma"), account("b", "Beta")});
    EXPECT_EQ(shownCardId(), "b");
}

TEST_F(WorkspaceTest, DraftsStayWithTheirAccountAcrossSwitchesAndRemovals)
{
    Workspace& ws = open({account("a", "Alpha", true), account("b", "Beta", true)});
    auto* card = qobject_cast<AccountCard*>(ws.accountCard());
    ASSERT_NE(card, nullptr);
    auto* field = card->protectionSection()->findChild<QWidget*>(QStringLiteral("positionLimitField"));
    ASSERT_NE(field, nullptr);
    auto* edit = field->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Typing into Alpha's position limit field creates a draft under Alpha's id.
    QTest::keyClicks(edit, QStringLiteral("500"));
    ASSERT_EQ(ws.drafts().count("a"), 1u);
    EXPECT_EQ(ws.drafts().at("a").maxPositionValue, std::optional<Decimal>(Decimal(500)));

    // Switching to Beta builds a new card that starts clean.
    ws.select(account("b", "Beta", true));
    EXPECT_EQ(shownCardId(), "b");
    auto* betaCard = qobject_cast<AccountCard*>(ws.accountCard());
    EXPECT_FALSE(betaCard->protectionSection()->isDirty()) << "Beta has no draft of its own";

    // Back on Alpha a new card is built, and it must restore the kept draft of 500.
    ws.select(account("a", "Alpha", true));
    auto* alphaAgain = qobject_cast<AccountCard*>(ws.accountCard());
    ASSERT_NE(alphaAgain, card) << "a different account got a fresh card in between";
    EXPECT_TRUE(alphaAgain->protectionSection()->isDirty());
    EXPECT_EQ(alphaAgain->protectionSection()->draft().maxPositionValue, std::optional<Decimal>(Decimal(500)));

    // Discarding the draft removes it.
    QTest::mouseClick(alphaAgain->protectionSection()->findChild<QAbstractButton*>(QStringLiteral("discardButton")),
                      Qt::LeftButton);
    // Discarding removes Alpha's entry from the workspace's drafts.
    EXPECT_EQ(ws.drafts().count("a"), 0u);

    // Beta's draft outlives Beta's removal from the list.
    ws.select(account("b", "Beta", true));
    auto* betaEdit = qobject_cast<AccountCard*>(ws.accountCard())
                         ->protectionSection()
                         ->findChild<QWidget*>(QStringLiteral("positionLimitField"))
                         ->findChild<QLineEdit*>();
    QTest::keyClicks(betaEdit, QStringLiteral("42"));
    // The list drops Beta while its draft exists; the draft stays stored under b.
    providers.setAccounts({account("a", "Alpha", true)});
    EXPECT_EQ(shownCardId(), "a");
    EXPECT_EQ(ws.drafts().count("b"), 1u);
}

TEST_F(WorkspaceTest, RenameSendsOnlyAChangedTrimmedName)
{
    Workspace& ws = open({account("a", "Alpha")});
    struct Case {
        const char* typed;
        Answer how;
        std::optional<std::string> sent;
    };
    // Typed text is trimmed before it is compared with the current label, so "  Alpha " equals
    // Alpha and sends nothing, while "  New name  " goes out as "New name". Closing the dialog any
    // way other than save or Enter sends nothing.
    const std::vector<Case> cases = {
        {"  New name  ", Answer::save, "rename a|New name"},
        {"Other", Answer::enter, "rename a|Other"},
        {"Alpha", Answer::save, std::nullopt},
        {"  Alpha ", Answer::save, std::nullopt},
        {"Changed", Answer::cancel, std::nullopt},
        {"Changed", Answer::escape, std::nullopt},
        {"Changed", Answer::barrier, std::nullopt},
    };
    for (const Case& c : cases) {
        commands.calls.clear();
        // Each case starts its own rename and waits until its dialog shows.
        MaterialDialog* dialog = startAndFindDialog(ws.renameAccount(account("a", "Alpha")), "renameDialog");
        ASSERT_NE(dialog, nullptr) << c.typed;
        auto* edit = dialog->findChild<QLineEdit*>();
        EXPECT_EQ(edit->text(), QStringLiteral("Alpha")) << "pre-filled";
        EXPECT_EQ(dialog->focusWidget(), edit) << "the field has the focus";
        // The pre-filled label is cleared before typing.
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        answer(dialog, c.how, "saveButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; })) << c.typed;
        if (c.sent) {
            EXPECT_EQ(commands.calls, std::vector<std::string>{*c.sent}) << c.typed;
        } else {
            EXPECT_TRUE(commands.calls.empty()) << c.typed;
        }
    }
}

TEST_F(WorkspaceTest, RenameDialogRefusesABlankNameAndCapsItsLength)
{
    Workspace& ws = open({account("a", "Alpha")});
    MaterialDialog* dialog = startAndFindDialog(ws.renameAccount(account("a", "Alpha")), "renameDialog");
    ASSERT_NE(dialog, nullptr);
    test::saveScreenshot(*dialog, QStringLiteral("workspace_rename_dialog_light"));
    auto* edit = dialog->findChild<QLineEdit*>();
    auto* save = dialog->findChild<M3Button*>(QStringLiteral("saveButton"));
    edit->clear();
    // Whitespace alone counts as blank, so Save is disabled.
    QTest::keyClicks(edit, QStringLiteral("   "));
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    // Lets any reaction to Return run before the dialog is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible()) << "Enter on a blank name does nothing";

    // Typing 60 characters stops at 40.
    QTest::keyClicks(edit, QString(60, QLatin1Char('x')));
    EXPECT_EQ(edit->text().size(), 40);
    EXPECT_TRUE(save->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_TRUE(commands.calls.empty());

    // A stored label longer than the field allows is shown whole, so saving
    // it unchanged renames nothing.
    const std::string longLabel(55, 'L');
    dialog = startAndFindDialog(ws.renameAccount(account("a", longLabel)), "renameDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>()->text().size(), 55);
    answer(dialog, Answer::save, "saveButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_TRUE(commands.calls.empty());
}

TEST_F(WorkspaceTest, RemoveDialogTitleShowsTheLabelAsTyped)
{
    Workspace& ws = open({account("a", "<b>Main</b>")});
    MaterialDialog* dialog = startAndFindDialog(ws.removeAccount(account("a", "<b>Main</b>")), "removeDialog");
    ASSERT_NE(dialog, nullptr);
    // The expected title is built from the label with its markup characters, so the title shows
    // them as typed rather than rendered as bold.
    EXPECT_EQ(test::shownText(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))),
              context->l10n().accountRemoveTitle(QStringLiteral("<b>Main</b>")));
    answer(dialog, Answer::cancel, "deleteButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
}

TEST_F(WorkspaceTest, RemoveNeedsAConfirmationAndMovesTheSelectionOnlyOffTheRemovedAccount)
{
    Workspace& ws = open({account("a", "Alpha"), account("b", "Beta"), account("c", "Gamma")}, "b");
    // Each way of declining leaves the log empty; Beta is offered again every round.
    for (const Answer how : {Answer::cancel, Answer::escape, Answer::barrier}) {
        MaterialDialog* dialog = startAndFindDialog(ws.removeAccount(account("b", "Beta")), "removeDialog");
        ASSERT_NE(dialog, nullptr);
        answer(dialog, how, "deleteButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
        EXPECT_TRUE(commands.calls.empty());
    }

    // Removing another account keeps the selection.
    MaterialDialog* dialog = startAndFindDialog(ws.removeAccount(account("c", "Gamma")), "removeDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
              context->l10n().accountRemoveTitle(QStringLiteral("Gamma")));
    answer(dialog, Answer::save, "deleteButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(commands.calls, std::vector<std::string>{"remove c"});
    EXPECT_EQ(ws.selectedId(), std::optional<std::string>("b"));

    // Removing the selected one shows the first account.
    dialog = startAndFindDialog(ws.removeAccount(account("b", "Beta")), "removeDialog");
    ASSERT_NE(dialog, nullptr);
    test::saveScreenshot(*dialog, QStringLiteral("workspace_remove_dialog_light"));
    answer(dialog, Answer::save, "deleteButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(shownCardId(), "a");
    EXPECT_EQ(ws.selectedId(), std::optional<std::string>("a")) << "the account shown is the selection";
}

TEST_F(WorkspaceTest, AddSelectsTheNewAccountUnlessItFailsOrTheWorkspaceIsGone)
{
    // With the plain name and " 3" in use, the next label is " 2". The settings pane is opened
    // first to show that adding returns to the accounts.
    Workspace& ws = open({account("a", "Bybit"), account("b", "Bybit 3")}, "b");
    ws.toggleSection(WorkspaceSection::settings);
    QTest::mouseClick(ws.sidebar()->findChild<QAbstractButton*>(QStringLiteral("addAccountButton")), Qt::LeftButton);
    // The first add in this fixture gets acc_1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownCardId() == "acc_1"; }));
    EXPECT_EQ(commands.calls.back(), "add Bybit|Bybit 2");
    EXPECT_EQ(ws.section(), WorkspaceSection::accounts);

    // A failing add changes nothing.
    commands.failAdd = true;
    done = false;
    runDetached(flagWhenDone(ws.addAccount(), &done), "test");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(shownCardId(), "acc_1");

    // An answer arriving after the workspace went touches nothing.
    commands.failAdd = false;
    // With the gate closed the add publishes its list and then suspends. The workspace is deleted
    // meanwhile, and opening the gate lets the command resume with no workspace; the test needs
    // only that it finishes.
    commands.gate.close();
    done = false;
    runDetached(flagWhenDone(ws.addAccount(), &done), "test");
    delete workspace;
    workspace = nullptr;
    commands.gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
}

TEST_F(WorkspaceTest, SidebarIsCompactBelowNineHundredPixels)
{
    Workspace& ws = open({account("a", "Alpha")});
    struct Case {
        int width;
        bool compact;
    };
    // The boundary is 900: 899 is compact and 900 is wide, checked on the sidebar and on its row
    // alike.
    for (const Case& c : std::vector<Case>{{899, true}, {900, false}, {640, true}, {1400, false}}) {
        ws.resize(c.width, 700);
        EXPECT_EQ(ws.sidebar()->isCompact(), c.compact) << c.width;
        EXPECT_EQ(ws.sidebar()->rowOf("a")->isCompact(), c.compact) << c.width;
    }
}

// The card scrolls in a window too short for it. Whatever makes it taller
// or shorter (a new event row, the keys form unfolding and folding), the
// card keeps the height its content needs at its width, so nothing in it
// is pressed below its own height; not between animation frames either.
TEST_F(WorkspaceTest, CardInAShortWindowKeepsTheHeightItsContentNeeds)
{
    // 600 px high, so the card has to scroll.
    window.resize(1280, 600);
    // The account comes while the workspace shows its empty page, as the
    // first account a user adds does.
    open({});
    AccountView view = test::accountView(RiskLimits{});
    providers.setAccounts({view});
    AccountCard* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        card = qobject_cast<AccountCard*>(workspace->accountCard());
        return card && card->isVisible();
    }));
    auto* keys = card->findChild<ApiKeysSection*>(QStringLiteral("apiKeysSection"));
    ASSERT_NE(keys, nullptr);
    ASSERT_FALSE(keys->isExpanded());

    // Runs the relayouts a change posts and the ones those post in turn
    // (a section relayouts before the card learns its new height); the
    // page must fit by then, not some rounds later, or a frame shows the
    // card pressed.
    const auto settle = [] {
        for (int round = 0; round < 2; ++round) {
            // Two rounds of layout requests followed by all other events, because a section
            // relayouts before the card learns its new height.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        // A step of the fold's animation the last turn ran (on a busy
        // machine one is due almost every turn) has posted layout requests
        // of its own, from the form up to the card; they are handled before
        // the frame that shows it.
        for (int round = 0; round < 4; ++round) {
            // Further rounds of layout requests only, with no other events between them, so no new
            // animation step runs and the requests from the last step are drained.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    };
    // What is pressed below the height it needs at its width, if anything.
    const auto squashed = [&]() -> std::string {
        // A card shorter than heightForWidth at its own width is pressed; the report names both
        // numbers.
        if (card->height() < card->heightForWidth(card->width())) {
            return "card " + std::to_string(card->height()) + " < " +
                   std::to_string(card->heightForWidth(card->width()));
        }
        // Each limit field is checked the same way; the first pressed one is reported.
        for (auto* field : card->findChildren<LimitField*>()) {
            if (field->height() < field->heightForWidth(field->width())) {
                return field->objectName().toStdString() + " " + std::to_string(field->height()) + " < " +
                       std::to_string(field->heightForWidth(field->width()));
            }
        }
        return {};
    };
    settle();
    ASSERT_EQ(squashed(), "");
    // If the card fit the workspace, no scrolling would happen and the checks below would prove
    // nothing.
    ASSERT_GT(card->height(), workspace->height()) << "the card must scroll for this to show anything";

    std::vector<EnforcementEvent> events;
    const auto addEvent = [&] {
        // Each new event goes to the front of the list with a long message, so its row takes real
        // height.
        events.insert(events.begin(), test::event(EnforcementKind::positionReduced, "BTCUSDT",
                                                  "Позиция BTCUSDT по марже 150.00 $ больше лимита объёма 100.00 $ — "
                                                  "сокращаю на 50.00 $ (5 BTC)"));
        AccountView::Changes changes;
        // The view is republished with every event so far, so the count grows by one each time.
        changes.events = events;
        view = view.copyWith(std::move(changes));
        providers.setAccounts({view});
    };
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Step> steps{
        {"the first event row", addEvent},
        {"the keys form unfolds", [&] { keys->setExpanded(true); }},
        {"a second event row", addEvent},
        {"the keys form folds", [&] { keys->setExpanded(false); }},
        {"a third event row while folded", addEvent},
    };
    for (const Step& step : steps) {
        step.act();
        // Samples well past the fold's cross-fade.
        QElapsedTimer clock;
        clock.start();
        std::string seen;
        // The check is polled for 400 ms, within a 2000 ms timeout, settling before each sample.
        // The first non-empty report is kept in seen, so any pressed frame during the animation
        // fails the step.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                settle();
                if (seen.empty()) {
                    seen = squashed();
                }
                return clock.elapsed() > 400;
            },
            2000));
        EXPECT_EQ(seen, "") << step.what;
        EXPECT_EQ(squashed(), "") << step.what << " (after it settled)";
    }
    // The steps took effect: three rows shown, the form folded again.
    int rows = 0;
    // Only visible tiles count, so hidden leftovers would not satisfy the three.
    for (QWidget* tile : card->findChildren<QWidget*>(QStringLiteral("eventTile"))) {
        rows += tile->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(rows, 3);
    EXPECT_FALSE(keys->isExpanded());
}

TEST_F(WorkspaceTest, SettingsPaneTogglesAndKeepsTheAccountPaneAlive)
{
    Workspace& ws = open({account("a", "Alpha")});
    QWidget* card = ws.accountCard();
    auto* sections = ws.findChild<QStackedWidget*>(QStringLiteral("workspaceSections"));
    // Tapping the status bar's settings entry switches the stacked sections to the settings pane
    // and marks the entry.
    QTest::mouseClick(ws.statusBar()->settingsEntry(), Qt::LeftButton);
    EXPECT_EQ(ws.section(), WorkspaceSection::settings);
    EXPECT_EQ(sections->currentWidget(), ws.settingsPane());
    EXPECT_TRUE(ws.statusBar()->settingsEntry()->isSelected());
    // The hidden accounts pane keeps its card; the same pointer proves nothing was rebuilt.
    EXPECT_EQ(ws.accountCard(), card) << "the hidden pane keeps its card";

    QTest::mouseClick(ws.findChild<QAbstractButton*>(QStringLiteral("backToAccountsButton")), Qt::LeftButton);
    EXPECT_EQ(ws.section(), WorkspaceSection::accounts);
    EXPECT_FALSE(ws.statusBar()->settingsEntry()->isSelected());

    QTest::mouseClick(ws.statusBar()->settingsEntry(), Qt::LeftButton);
    // The entry toggles: a second tap returns to the accounts.
    QTest::mouseClick(ws.statusBar()->settingsEntry(), Qt::LeftButton);
    EXPECT_EQ(ws.section(), WorkspaceSection::accounts) << "a second tap returns to the accounts";
}

TEST_F(WorkspaceTest, BannerForAnUnsupportedVersionAndEntryForAnAvailableOne)
{
    Workspace& ws = open({account("a", "Alpha")});
    EXPECT_EQ(ws.banner(), nullptr);
    // The fields are positional. The third, 1.5.0, works as the banner's threshold in the checks
    // below: a running 1.0.0 gets the banner and 1.6.0 only the status-bar entry.
    AppUpdateInfo info{"2.0.0", "https://example.com/stelmar", "1.5.0", std::nullopt};
    providers.setUpdateInfo(info);
    // Without a running version neither the banner nor the entry appears.
    EXPECT_EQ(ws.banner(), nullptr) << "no running version known";
    EXPECT_EQ(ws.statusBar()->updateEntry(), nullptr);

    providers.setAppVersion("1.6.0");
    EXPECT_EQ(ws.banner(), nullptr);
    ASSERT_NE(ws.statusBar()->updateEntry(), nullptr);
    EXPECT_TRUE(ws.statusBar()->updateEntry()->isVisible());

    providers.setAppVersion("1.0.0");
    ASSERT_NE(ws.banner(), nullptr);
    EXPECT_TRUE(ws.banner()->isVisible());
    EXPECT_EQ(ws.statusBar()->updateEntry(), nullptr) << "the banner takes precedence";

    // Running the newest version shows neither.
    providers.setAppVersion("2.0.0");
    EXPECT_EQ(ws.banner(), nullptr);
    EXPECT_EQ(ws.statusBar()->updateEntry(), nullptr);
}

} // namespace
} // namespace stelmar::ui

namespace stelmar::ui {
namespace {

// Three accounts in different states, as a user would see them.
std::vector<AccountView> showcaseAccounts()
{
    // Main and scalp share these limits; fresh gets none and no credentials.
    RiskLimits limits;
    limits.maxPositionValue = Decimal(5000);
    limits.maxEntryValue = Decimal(1500);

    AccountView::Fields main;
    main.id = "main";
    main.exchange = "Bybit";
    main.label = "Main account";
    main.connection = ConnectionState::connected;
    main.isDemo = false;
    main.hasCredentials = true;
    main.limits = limits;
    // The amounts are given as text so the fractions are parsed as written.
    main.equity = Decimal::fromString("12840.55");
    main.todayPnl = Decimal::fromString("215.3");
    main.todayPnlPercent = Decimal::fromString("1.71");
    main.floatingPnl = Decimal::fromString("-38.12");
    Position btc;
    btc.symbol = "BTCUSDT";
    btc.size = Decimal::fromString("0.05");
    btc.entryPrice = Decimal(64200);
    btc.markPrice = Decimal(63950);
    btc.notional = Decimal::fromString("3197.5");
    btc.leverage = Decimal(10);
    btc.unrealisedPnl = Decimal::fromString("-12.5");
    main.positions = {btc};

    AccountView::Fields broken;
    broken.id = "scalp";
    broken.exchange = "Bybit";
    broken.label = "\U0001F680 scalping";
    // An error connection with a last error, so the card shows the failed state.
    broken.connection = ConnectionState::error;
    broken.isDemo = true;
    broken.hasCredentials = true;
    broken.limits = limits;
    broken.equity = Decimal(1000);
    broken.lastError = "Bybit error 10003: API key is invalid";

    AccountView::Fields fresh;
    fresh.id = "fresh";
    fresh.exchange = "Bybit";
    fresh.label = "Bybit 2";
    fresh.isDemo = true;

    return {AccountView(std::move(main)), AccountView(std::move(broken)), AccountView(std::move(fresh))};
}

TEST(WorkspaceScreenshots, WholeWindowWideAndCompactInBothThemes)
{
    test::makeUiContext();
    WorkspaceProviders providers;
    providers.setAccounts(showcaseAccounts());
    providers.setUpdateInfo(AppUpdateInfo{"2.1.0", "https://example.com/stelmar", std::nullopt, std::nullopt});
    providers.setAppVersion("2.0.0");
    // The platform reports English and a light system, so the pictures do not depend on the test
    // machine.
    ShellPlatform platform;
    platform.preferredLocales = [] { return QStringList{QStringLiteral("en")}; };
    platform.systemIsDark = [] { return false; };
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        // The appearance is set before each app is built, so the app starts in that theme.
        providers.setAppearance(mode, "en");
        StelmarApp app(providers, platform);
        const QString theme = mode == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto* ws = app.findChild<Workspace*>();
        ASSERT_NE(ws, nullptr);
        app.resize(1280, 860);
        app.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
        EXPECT_FALSE(ws->sidebar()->isCompact());
        test::saveScreenshot(app, QStringLiteral("workspace_wide_") + theme);
        // Selects scalp, the second showcase account.
        ws->select(showcaseAccounts()[1]);
        // The tint moves from the old row to the new one before the picture.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return ws->sidebar()->rowOf("main")->selectionTint() == 0.0 &&
                   ws->sidebar()->rowOf("scalp")->selectionTint() == 1.0;
        }));
        test::saveScreenshot(app, QStringLiteral("workspace_wide_error_") + theme);
        // Opened for one picture and closed again.
        ws->toggleSection(WorkspaceSection::settings);
        test::saveScreenshot(app, QStringLiteral("workspace_settings_") + theme);
        ws->toggleSection(WorkspaceSection::settings);
        // 860 is below the 900 threshold, so the sidebar turns compact.
        app.resize(860, 700);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ws->sidebar()->isCompact(); }));
        test::saveScreenshot(app, QStringLiteral("workspace_compact_") + theme);
        // A running 1.0.0 against the 1.5.0 threshold shows the banner. The version and the info
        // are restored afterwards so the next theme starts with only the entry.
        providers.setAppVersion("1.0.0");
        AppUpdateInfo unsupported{"2.1.0", "https://example.com/stelmar", "1.5.0", std::nullopt};
        providers.setUpdateInfo(unsupported);
        app.resize(1100, 760);
        test::saveScreenshot(app, QStringLiteral("workspace_unsupported_") + theme);
        providers.setUpdateInfo(AppUpdateInfo{"2.1.0", "https://example.com/stelmar", std::nullopt, std::nullopt});
        providers.setAppVersion("2.0.0");
    }

    // The workspace follows a language change in place.
    providers.setAppearance(AppThemeMode::light, "ru");
    StelmarApp app(providers, platform);
    auto* ws = app.findChild<Workspace*>();
    app.resize(1280, 860);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    // Switching the appearance's language on a running app must relabel the workspace without
    // rebuilding it.
    providers.setAppearance(AppThemeMode::light, "en");
    EXPECT_EQ(ws->statusBar()->settingsEntry()->text(), lookupL(QStringLiteral("en"))->settingsTitle());
    providers.setAppearance(AppThemeMode::light, "ru");
    const auto ru = lookupL(QStringLiteral("ru"));
    EXPECT_EQ(ws->statusBar()->settingsEntry()->text(), ru->settingsTitle());
    // The summary must match the Russian catalogue's text for the numbers 1 and 3.
    EXPECT_EQ(ws->statusBar()->summary().text, ru->statusProtectionPartial(1, 3));
    EXPECT_EQ(ws->sidebar()->findChild<QAbstractButton*>(QStringLiteral("addAccountButton"))->text(), ru->accountAdd());
    test::saveScreenshot(app, QStringLiteral("workspace_wide_ru_light"));

    // A long language and a CJK one, with the settings open.
    for (const char* language : {"de", "ja"}) {
        providers.setAppearance(AppThemeMode::light, language);
        const QString name = QString::fromLatin1(language);
        test::saveScreenshot(app, QStringLiteral("workspace_wide_%1_light").arg(name));
        ws->toggleSection(WorkspaceSection::settings);
        test::saveScreenshot(app, QStringLiteral("workspace_settings_%1_light").arg(name));
        ws->toggleSection(WorkspaceSection::settings);
    }
}

} // namespace
} // namespace stelmar::ui
