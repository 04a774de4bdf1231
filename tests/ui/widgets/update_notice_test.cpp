/*
 * Tests the update prompt, its dialog and the two widgets that start the update action.
 * updatePromptFor is checked on its own against a table of published and running versions. The
 * fixture shows a bare window, runs the action as a coroutine through fake providers, and polls
 * for the dialog named updateDialog. Each test answers the dialog by a click, Escape or deletion,
 * then checks which addresses the providers were asked to open. The last tests place the
 * unsupported-version banner and the update entry in a layout, click them, switch language and
 * theme, and save screenshots.
 */
#include "ui/widgets/update_notice.h"

#include "support/fake_ui_providers.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stelmar::ui {
namespace {

// A published release 1.5.0 at a fixed web address, with an optional minimum supported version and
// optional release notes.
AppUpdateInfo release(std::optional<std::string> minSupported = std::nullopt,
                      std::optional<std::string> notes = std::nullopt)
{
    return AppUpdateInfo{"1.5.0", "https://example.com/stelmar", std::move(minSupported), std::move(notes)};
}

// Gives the account count open positions on one symbol, told apart by positionIdx, so the dialog's
// total across accounts can be checked.
AccountView accountWithPositions(const std::string& id, int count)
{
    AccountView::Fields fields;
    fields.id = id;
    fields.exchange = "Bybit";
    fields.label = id;
    for (int i = 0; i < count; ++i) {
        Position position;
        position.symbol = "BTCUSDT";
        position.size = Decimal(1);
        position.positionIdx = i;
        fields.positions.push_back(position);
    }
    return AccountView(std::move(fields));
}

TEST(UpdatePromptTest, UnsupportedBeforeAvailableAndNothingWhileUnknown)
{
    struct Case {
        const char* name;
        std::optional<AppUpdateInfo> info;
        std::optional<std::string> running;
        UpdatePrompt expected;
    };
    // The rows fix the rules. There is no prompt while either side is unknown. Running below the
    // minimum is unsupported, even when the minimum is above the latest release. A missing or
    // empty minimum leaves 0.1 merely available. A build suffix, as in 1.5.0+3, still counts as
    // the latest, and any version at or above the latest prompts nothing.
    const std::vector<Case> cases = {
        {"no information", std::nullopt, "1.0.0", UpdatePrompt::none},
        {"no running version", release("1.2.0"), std::nullopt, UpdatePrompt::none},
        {"below minimum and latest", release("1.2.0"), "1.1.0", UpdatePrompt::unsupported},
        {"supported but older", release("1.2.0"), "1.3.0", UpdatePrompt::available},
        {"no minimum", release(), "0.1", UpdatePrompt::available},
        {"empty minimum", release(""), "0.1", UpdatePrompt::available},
        {"up to date", release("1.2.0"), "1.5.0+3", UpdatePrompt::none},
        {"newer than published", release("1.2.0"), "2.0", UpdatePrompt::none},
        // A minimum above the latest release still warns the user.
        {"minimum above latest", AppUpdateInfo{"1.5.0", "https://x", std::string("1.6"), std::nullopt}, "1.5.0",
         UpdatePrompt::unsupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updatePromptFor(c.info, c.running), c.expected) << c.name;
    }
}

class UpdateNoticeTest : public ::testing::Test {
protected:
    // Every test gets a shown 900×700 window, which is the parent the update dialog is placed in
    // and measured against.
    UpdateNoticeTest()
    {
        window.resize(900, 700);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Polls until a visible child named updateDialog exists. On timeout the expectation fails and
    // null is returned, and callers stop on that with ASSERT_NE.
    MaterialDialog* openDialog() const
    {
        MaterialDialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialog = window.findChild<MaterialDialog*>(QStringLiteral("updateDialog"));
            return dialog != nullptr && dialog->isVisible();
        }));
        return dialog;
    }

    // Starts the update action as the banner's button does; `done` turns
    // true when it has finished.
    void startUpdateAction(bool& done)
    {
        // The lambda is called at once as a coroutine, and its parameters live in the coroutine
        // frame. The context, window, providers and the caller's bool must therefore outlive it,
        // which is why every test waits for done before leaving the scope that holds it.
        [](UiContext& context, QWidget* parent, UiProviders& providers, bool& finished) -> QCoro::Task<void> {
            co_await openUpdatePage(context, parent, providers);
            finished = true;
        }(*context, &window, providers, done);
    }

    // The page colour behind the notice, as the shell paints it.
    void paintPage()
    {
        // The palette takes the surface of the scheme current at the call, so this must run again
        // after a theme change.
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, context->scheme().surface);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }

    std::unique_ptr<UiContext> context = test::makeUiContext();
    test::FakeUiProviders providers;
    QWidget window;
};

TEST_F(UpdateNoticeTest, TheDialogWarnsOfOpenPositionsOfEveryAccountAndOpensThePageOnConsent)
{
    // Two, none and one open positions: the dialog must report their sum, 3, not only the first
    // account's count.
    providers.setAccounts({accountWithPositions("a", 2), accountWithPositions("b", 0), accountWithPositions("c", 1)});
    providers.setUpdateInfo(release(std::nullopt, std::string("Faster cuts.\nFixed <b>tray</b> icon.")));
    bool done = false;
    startUpdateAction(done);

    MaterialDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto* positions = dialog->findChild<QLabel*>(QStringLiteral("updatePositionsText"));
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(positions->text(), context->l10n().updateDialogPositions(3));
    ASSERT_NE(dialog->findChild<QWidget*>(QStringLiteral("updateNotesHeading")), nullptr);
    auto* notes = dialog->findChild<QLabel*>(QStringLiteral("updateNotes"));
    ASSERT_NE(notes, nullptr);
    // The label shows the notes as plain text, so its angle brackets are escaped, while its
    // accessible name keeps the text unescaped.
    EXPECT_TRUE(notes->text().contains(QStringLiteral("&lt;b&gt;tray&lt;/b&gt;"))) << "notes are never markup";
    const QString heard = QAccessible::queryAccessibleInterface(notes)->text(QAccessible::Name);
    EXPECT_TRUE(heard.contains(QStringLiteral("<b>tray</b>")) && !heard.contains(QStringLiteral("&lt;")))
        << "a screen reader hears the notes as written: " << heard.toStdString();
    test::saveScreenshot(*dialog, QStringLiteral("update_dialog_light"));

    // Consent ends the action with the release's address as the only opened URL.
    QTest::mouseClick(dialog->findChild<M3Button*>(QStringLiteral("updateOpen")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(providers.openedUrls, std::vector<std::string>{"https://example.com/stelmar"});
}

TEST_F(UpdateNoticeTest, LongNotesScrollInsideADialogThatStaysInTheWindow)
{
    QString notes;
    // Forty long lines make the notes taller than the window, so they must scroll rather than push
    // the buttons out of view.
    for (int i = 1; i <= 40; ++i) {
        notes += QStringLiteral("Line %1 of the release notes, long enough to need most of the width.\n").arg(i);
    }
    providers.setAccounts({accountWithPositions("a", 1)});
    providers.setUpdateInfo(release(std::nullopt, notes.toStdString()));
    bool done = false;
    startUpdateAction(done);

    MaterialDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QApplication::processEvents();
    // Both rectangles are compared in global coordinates, which holds whatever the dialog's parent
    // chain is.
    const QRect inWindow(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRect shown(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
    EXPECT_TRUE(inWindow.contains(shown)) << "dialog " << shown.y() << "+" << shown.height() << " in a window of "
                                          << inWindow.height();
    for (const char* name : {"updateOpen", "updateCancel"}) {
        auto* button = dialog->findChild<M3Button*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible() && inWindow.contains(at)) << name;
    }
    // The notes are all there, behind a scroll bar.
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("updateNotesScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // A stop in the Tab order (the keys scroll it), named after its heading.
    QAccessibleInterface* notesArea = QAccessible::queryAccessibleInterface(scroll);
    ASSERT_NE(notesArea, nullptr);
    EXPECT_EQ(notesArea->text(QAccessible::Name), context->l10n().updateNotes());
    test::saveScreenshot(*dialog, QStringLiteral("update_dialog_long_notes"));

    // A smaller window keeps the dialog inside it too.
    window.resize(900, 500);
    QApplication::processEvents();
    EXPECT_LE(dialog->height(), 500);

    QTest::mouseClick(dialog->findChild<M3Button*>(QStringLiteral("updateOpen")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(providers.openedUrls.size(), 1u);
}

TEST_F(UpdateNoticeTest, CancellingDismissingOrLosingTheDialogOpensNothing)
{
    providers.setUpdateInfo(release());
    // Three ways the dialog can end without consent: the cancel button, Escape, and deleting the
    // dialog while the action still awaits it.
    const std::vector<std::function<void(MaterialDialog*)>> endings = {
        [](MaterialDialog* dialog) {
            QTest::mouseClick(dialog->findChild<M3Button*>(QStringLiteral("updateCancel")), Qt::LeftButton);
        },
        [](MaterialDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
        [](MaterialDialog* dialog) { delete dialog; },  // its window closed under it
    };
    for (const auto& end : endings) {
        bool done = false;
        startUpdateAction(done);
        MaterialDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        end(dialog);
        // Each ending must let the action finish and remove the dialog before the next round
        // starts, or openDialog could find the old one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.findChild<MaterialDialog*>(QStringLiteral("updateDialog")) == nullptr; }));
    }
    EXPECT_TRUE(providers.openedUrls.empty());
}

TEST_F(UpdateNoticeTest, WithoutPositionsOrNotesThoseLinesAreLeftOut)
{
    // Absent notes and empty notes both count as no notes.
    for (const std::optional<std::string>& notes : {std::optional<std::string>(), std::optional<std::string>("")}) {
        bool answered = false;
        bool open = true;
        // The answer goes into open and completion into answered. open starts true so that the
        // false answer from Escape can be seen. A count of 0 positions drops the positions line.
        [](UiContext& context, QWidget* parent, AppUpdateInfo info, bool& answer, bool& finished) -> QCoro::Task<void> {
            answer = co_await showUpdateDialog(context, parent, 0, info);
            finished = true;
        }(*context, &window, release(std::nullopt, notes), open, answered);
        MaterialDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("updatePositionsLine")), nullptr);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("updateNotesHeading")), nullptr);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("updateNotes")), nullptr);
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
        EXPECT_FALSE(open);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.findChild<MaterialDialog*>(QStringLiteral("updateDialog")) == nullptr; }));
    }
}

TEST_F(UpdateNoticeTest, OnlyWebAddressesAreOpenedAndNothingWithoutInformation)
{
    // The providers were given no update information, so the action ends without ever showing a
    // dialog.
    bool done = false;
    startUpdateAction(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(window.findChild<MaterialDialog*>(QStringLiteral("updateDialog")), nullptr);

    // Addresses with file, javascript and smb schemes still get a dialog, but consenting to them
    // opens nothing.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share"}) {
        providers.setUpdateInfo(AppUpdateInfo{"9.0", address, std::nullopt, std::nullopt});
        done = false;
        startUpdateAction(done);
        MaterialDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<M3Button*>(QStringLiteral("updateOpen")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.findChild<MaterialDialog*>(QStringLiteral("updateDialog")) == nullptr; }));
    }
    EXPECT_TRUE(providers.openedUrls.empty());
}

TEST_F(UpdateNoticeTest, BannerAndEntryRunTheActionAndFollowTheLanguage)
{
    int updates = 0;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // The banner and the entry each call the callback they were given from their button, and the
    // counter shows that both clicks reached it.
    auto* banner = new UnsupportedVersionBanner(*context, [&] { ++updates; }, &window);
    banner->setRunningVersion(QStringLiteral("1.1.0"));
    column->addWidget(banner);
    auto* entryRow = new QWidget(&window);
    auto* entryBox = new QHBoxLayout(entryRow);
    entryBox->setContentsMargins(12, 6, 12, 6);
    auto* entry = new UpdateStatusEntry(*context, [&] { ++updates; }, entryRow);
    entry->setInfo(release());
    entryBox->addWidget(entry);
    entryBox->addStretch(1);
    column->addWidget(entryRow);
    column->addStretch(1);
    // Lets the layout place the widgets before their children are looked up and clicked.
    QTest::qWait(0);

    auto* body = banner->findChild<QLabel*>(QStringLiteral("bannerBody"));
    ASSERT_NE(body, nullptr);
    // The banner names the running version it was given.
    EXPECT_TRUE(body->text().contains(QStringLiteral("1.1.0")));
    auto* text = entry->findChild<ElidedLabel*>(QStringLiteral("updateAvailableText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), context->l10n().updateAvailable(QStringLiteral("1.5.0")));

    QTest::mouseClick(banner->findChild<M3Button*>(QStringLiteral("updateButton")), Qt::LeftButton);
    QTest::mouseClick(entry->findChild<M3Button*>(QStringLiteral("updateButton")), Qt::LeftButton);
    EXPECT_EQ(updates, 2);
    paintPage();
    test::saveScreenshot(window, QStringLiteral("update_notice_light"));

    // Switching the catalog through the context updates texts already on screen without rebuilding
    // the widgets.
    context->setCatalog(lookupL(QStringLiteral("ru")));
    EXPECT_EQ(text->text(), lookupL(QStringLiteral("ru"))->updateAvailable(QStringLiteral("1.5.0")));
    EXPECT_EQ(banner->findChild<QLabel*>(QStringLiteral("bannerTitle"))->text(),
              lookupL(QStringLiteral("ru"))->updateUnsupportedTitle());
    context->setTheme(AppTheme::dark());
    paintPage();
    test::saveScreenshot(window, QStringLiteral("update_notice_dark_ru"));
    // Back to English while keeping the dark theme, for a third screenshot.
    context->setCatalog(lookupL(QStringLiteral("en")));
    test::saveScreenshot(window, QStringLiteral("update_notice_dark"));
}

TEST_F(UpdateNoticeTest, DialogScreenshotInTheDarkTheme)
{
    context->setTheme(AppTheme::dark());
    bool answered = false;
    bool open = false;
    // Here 4 positions fill the positions line for the screenshot. open starts false so that the
    // true answer from the consent click can be seen.
    [](UiContext& context, QWidget* parent, AppUpdateInfo info, bool& answer, bool& finished) -> QCoro::Task<void> {
        answer = co_await showUpdateDialog(context, parent, 4, info);
        finished = true;
    }(*context, &window, release(std::nullopt, std::string("Limits apply to hedge-mode legs separately.")), open,
      answered);
    MaterialDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    test::saveScreenshot(*dialog, QStringLiteral("update_dialog_dark"));
    QTest::mouseClick(dialog->findChild<M3Button*>(QStringLiteral("updateOpen")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
    EXPECT_TRUE(open);
}

} // namespace
} // namespace stelmar::ui
