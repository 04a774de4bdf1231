/*
 * Exercises ApiKeysSection, the foldable form where a user types an account's API key and secret,
 * using Qt's test driver under GoogleTest. Each test builds a section through the fixture's make,
 * which constructs it with the recording callbacks of Commands and feeds it the account's state
 * through setInputs; typed text, clicks and further setInputs calls then drive it. The Commands
 * gate holds a started command open, so the tests can inspect the busy state and change the
 * account while a save still runs. The checks cover the status line and folding, which command the
 * test button sends, one command at a time, when the form folds and empties after a save, and that
 * the secret reaches no log, clipboard, selection, menu, accessible text or error note. One test
 * binds the section to a real AccountsNotifier over fake stores, and the last one saves
 * screenshots per theme and language.
 */
#include "ui/widgets/api_keys_section.h"

#include "app_state/accounts_notifier.h"
#include "platform/log_capture.h"
#include "support/call_gate.h"
#include "support/fake_exchange_client.h"
#include "support/fake_limit_engine.h"
#include "support/fake_secure_store.h"
#include "support/fake_settings_store.h"
#include "support/virtual_time.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/widgets/shared_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace stelmar::ui {
namespace {

// Fixed secret used throughout; the tests search logs, clipboard, selection and labels for it. Its
// 18 characters let them select the first 12, or 12 starting at index 3, and still hold only a
// part of it.
const QString kSecret = QStringLiteral("s3up7dX8BK6Uhptknq");

// One recorded onSaveCredentials call, holding the arguments exactly as the section passed them,
// so tests can check trimming and the demo flag.
struct SaveCall {
    std::string key;
    std::string secret;
    bool isDemo;
};

// The account commands as the card hands them over: they record each call,
// wait at a gate the test controls, and fail when told to.
struct Commands {
    // Every callback awaits this after recording its call. While the gate is closed the command
    // stays suspended and the section stays busy; opening it lets all waiting commands resume.
    test::CallGate gate;
    std::vector<SaveCall> saves;
    int reconnects = 0;
    int clears = 0;
    // When non-empty, save and reconnect throw a std::runtime_error with this text once they pass
    // the gate; clearing never reads it and so always succeeds.
    std::string failWith;

    ApiKeysSection::Callbacks callbacks()
    {
        ApiKeysSection::Callbacks c;
        // The call is recorded before the await, so a test sees that the command was issued even
        // while the gate still holds it.
        c.onSaveCredentials = [this](std::string key, std::string secret, bool isDemo) -> QCoro::Task<void> {
            saves.push_back({key, secret, isDemo});
            co_await gate.pass();
            if (!failWith.empty()) {
                throw std::runtime_error(failWith);
            }
        };
        c.onReconnect = [this]() -> QCoro::Task<void> {
            ++reconnects;
            co_await gate.pass();
            if (!failWith.empty()) {
                throw std::runtime_error(failWith);
            }
        };
        // Clearing has no failure path here; a refused removal is tested against the real account
        // notifier further down.
        c.onClearCredentials = [this]() -> QCoro::Task<void> {
            ++clears;
            co_await gate.pass();
        };
        return c;
    }
};

// Fixture that owns the UI context, the fake commands and the section under test. The section is
// declared after commands, so it is destroyed first and the callbacks that capture commands never
// outlive it.
class ApiKeysSectionTest : public ::testing::Test {
protected:
    // Replaces any earlier section, which the unique_ptr destroys, so a loop can build a fresh one
    // per case. Inputs are applied before show, so the starting fold state comes from
    // hasCredentials alone.
    void make(bool hasCredentials, bool isDemo = false, ConnectionState connection = ConnectionState::disconnected,
              std::optional<std::string> lastError = std::nullopt)
    {
        section = std::make_unique<ApiKeysSection>(*context, commands.callbacks());
        // Width 560 as in a card; the height is the section's own hint for its current content.
        section->resize(560, section->sizeHint().height());
        section->setInputs(hasCredentials, isDemo, connection, std::move(lastError));
        section->show();
    }

    template<typename T>
    T* find(const char* name) const
    {
        // Children are looked up by objectName anywhere below the section. A missing one records a
        // failure carrying its name, and the null is still returned to the caller.
        T* child = section->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QLineEdit* keyEdit() const { return find<QLineEdit>("apiKeyEdit"); }
    QLineEdit* secretEdit() const { return find<QLineEdit>("apiSecretEdit"); }
    QAbstractButton* testButton() const { return find<QAbstractButton>("apiTestButton"); }
    QWidget* form() const { return find<QWidget>("apiForm"); }
    QString statusText() const { return find<ElidedLabel>("apiStatusText")->text(); }

    // Focuses the edit before sending keystrokes, as a user's typing would. An empty text sends no
    // keys, so the field stays as it was.
    void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    /// Types a key and the secret into the form.
    void enterKeys()
    {
        type(keyEdit(), QStringLiteral("KEY123"));
        type(secretEdit(), kSecret);
    }
    void pressTest() { QTest::mouseClick(testButton(), Qt::LeftButton); }
    /// Saves what is typed; the account's runtime restarts (connecting)
    /// while the save still runs, then the save ends.
    void saveWhileRestarting()
    {
        // Closes the gate so the save is still pending when the connecting state arrives, then
        // opens it and waits for the save to end.
        commands.gate.close();
        pressTest();
        section->setInputs(true, false, ConnectionState::connecting, std::nullopt);
        commands.gate.open();
        waitIdle();
    }
    // The fold is animated, so this polls for up to 2000 ms until the form is hidden.
    void waitFolded()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form()->isVisible(); }, 2000));
    }
    void waitIdle()
    {
        // Waits until the section reports no running command, which also covers coroutines that
        // resumed after the gate opened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !section->isBusy(); }, 2000));
    }

    std::unique_ptr<UiContext> context = test::makeUiContext();
    Commands commands;
    std::unique_ptr<ApiKeysSection> section;
};

TEST_F(ApiKeysSectionTest, StatusLineFoldAndRemoveButtonFollowTheAccount)
{
    // Expected texts come from the active localisation and expected colours from the theme, so the
    // test holds in any language or theme.
    const L& l = context->l10n();
    const AppSemantics colors = context->semantics();
    struct Case {
        const char* name;
        bool hasCredentials;
        ConnectionState connection;
        QString text;
        QColor color;
        Icon icon;
    };
    // The second case shows that a missing key outranks a connection error, and connecting reads
    // the same as connected.
    const std::vector<Case> cases = {
        {"no keys", false, ConnectionState::disconnected, l.apiNotConfigured(), colors.muted, Icon::lockOpen},
        {"no keys wins over an error", false, ConnectionState::error, l.apiNotConfigured(), colors.muted,
         Icon::lockOpen},
        {"keys, connected", true, ConnectionState::connected, l.apiConfigured(), colors.success, Icon::lockOutline},
        {"keys, connecting", true, ConnectionState::connecting, l.apiConfigured(), colors.success,
         Icon::lockOutline},
        {"keys, failed", true, ConnectionState::error, l.apiFailed(), colors.danger, Icon::lockOutline},
    };
    for (const Case& c : cases) {
        // Each pass builds a fresh non-demo section with the case's keys flag and connection.
        make(c.hasCredentials, false, c.connection);
        EXPECT_EQ(statusText(), c.text) << c.name;
        auto* label = find<ElidedLabel>("apiStatusText");
        auto* icon = find<IconGlyph>("apiStatusIcon");
        EXPECT_EQ(icon->icon(), c.icon) << c.name;
        // The status colour is what the label paints with: grab a pixel of
        // the glyph's colour from the icon widget.
        const QImage glyph = icon->grab().toImage();
        // Scans the grabbed image pixel by pixel and stops at the first one whose red, green and
        // blue match the expected colour; alpha is ignored, so an antialiased pixel with the right
        // colour still counts.
        bool found = false;
        for (int y = 0; y < glyph.height() && !found; ++y) {
            for (int x = 0; x < glyph.width() && !found; ++x) {
                const QColor pixel = glyph.pixelColor(x, y);
                found = pixel.red() == c.color.red() && pixel.green() == c.color.green() &&
                        pixel.blue() == c.color.blue();
            }
        }
        EXPECT_TRUE(found) << c.name;
        EXPECT_FALSE(label->text().isEmpty());
        // Without keys the form starts open; with keys it starts folded.
        EXPECT_EQ(section->isExpanded(), !c.hasCredentials) << c.name;
        EXPECT_EQ(form()->isVisible(), !c.hasCredentials) << c.name;
        // Opening the form lets the clear button's visibility be checked in the folded cases too;
        // the test expects it only when keys are stored.
        section->setExpanded(true);
        EXPECT_EQ(find<QWidget>("apiClearButton")->isVisible(), c.hasCredentials) << c.name;
    }
}

TEST_F(ApiKeysSectionTest, HeaderFoldsAndUnfoldsTheForm)
{
    // With stored keys the section starts folded, so the first header click opens it.
    make(true, false, ConnectionState::connected);
    auto* header = find<QWidget>("apiKeysHeader");
    ASSERT_FALSE(form()->isVisible());
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_TRUE(form()->isVisible());
    // A null graphics effect means the fade has ended; the open height is measured only after
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form()->graphicsEffect() == nullptr; }, 2000));
    const int open = section->heightForWidth(section->width());
    header->setFocus();
    // The Space key on the focused header toggles the fold just as a click does.
    QTest::keyClick(header, Qt::Key_Space);
    EXPECT_FALSE(section->isExpanded());
    // The form fades out while the section shrinks, then goes.
    EXPECT_TRUE(form()->isVisible());
    EXPECT_NE(form()->graphicsEffect(), nullptr);
    waitFolded();
    // Once the fold finishes, the height the section asks for at its own width is smaller than
    // when it was open.
    EXPECT_LT(section->heightForWidth(section->width()), open);
    EXPECT_EQ(form()->graphicsEffect(), nullptr);
}

TEST_F(ApiKeysSectionTest, TestButtonSavesWhenBothFieldsHoldTextElseReconnects)
{
    struct Case {
        const char* name;
        QString key;
        QString secret;
        bool saves;
    };
    // A save needs both fields non-empty after trimming; in every other case the button reconnects
    // with the stored keys. The first case shows that surrounding spaces are stripped before the
    // save call.
    const std::vector<Case> cases = {
        {"both filled, trimmed", QStringLiteral("  KEY123 "), QStringLiteral(" SECRET456  "), true},
        {"only the key", QStringLiteral("KEY123"), QString(), false},
        {"only the secret", QString(), QStringLiteral("SECRET456"), false},
        {"white space only counts as empty", QStringLiteral("KEY123"), QStringLiteral("   "), false},
        {"nothing typed", QString(), QString(), false},
    };
    for (const Case& c : cases) {
        // The recorders are reset by hand because Commands lives for the whole test, across cases.
        commands.saves.clear();
        commands.reconnects = 0;
        // A demo account in error, so the case that saves must pass isDemo as true.
        make(true, true, ConnectionState::error);
        section->setExpanded(true);
        type(keyEdit(), c.key);
        type(secretEdit(), c.secret);
        pressTest();
        waitIdle();
        if (c.saves) {
            ASSERT_EQ(commands.saves.size(), 1u) << c.name;
            EXPECT_EQ(commands.saves[0].key, "KEY123") << c.name;
            EXPECT_EQ(commands.saves[0].secret, "SECRET456") << c.name;
            EXPECT_TRUE(commands.saves[0].isDemo) << c.name;
            EXPECT_EQ(commands.reconnects, 0) << c.name;
        } else {
            EXPECT_TRUE(commands.saves.empty()) << c.name;
            EXPECT_EQ(commands.reconnects, 1) << c.name;
            // A half-filled form stays as typed.
            EXPECT_EQ(keyEdit()->text(), c.key) << c.name;
        }
    }
}

TEST_F(ApiKeysSectionTest, OneCommandAtATimeWithEverythingDisabledWhileBusy)
{
    make(true, false, ConnectionState::connected);
    section->setExpanded(true);
    commands.gate.close();
    // The first press starts a reconnect that waits at the closed gate; the second press and the
    // clear click come while it runs and are ignored, so the counts stay at one reconnect and no
    // clear.
    pressTest();
    pressTest();
    QTest::mouseClick(find<QAbstractButton>("apiClearButton"), Qt::LeftButton);
    EXPECT_EQ(commands.reconnects, 1);
    EXPECT_EQ(commands.clears, 0);
    ASSERT_TRUE(section->isBusy());
    // The spinner is visible and turning only while the command runs.
    auto* spinner = find<Spinner>("apiTestSpinner");
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isTurning());
    // Both edits, the demo box and both buttons are disabled for the whole command.
    for (const char* name : {"apiKeyEdit", "apiSecretEdit", "apiDemoCheck", "apiTestButton", "apiClearButton"}) {
        EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;
    }
    // The box cannot be ticked while a command runs.
    QTest::mouseClick(find<QAbstractButton>("apiDemoCheck"), Qt::LeftButton);
    EXPECT_FALSE(section->isDemoChecked());

    // Opening the gate lets the held reconnect finish, which re-enables everything and hides the
    // spinner.
    commands.gate.open();
    waitIdle();
    EXPECT_FALSE(spinner->isVisible());
    for (const char* name : {"apiKeyEdit", "apiSecretEdit", "apiDemoCheck", "apiTestButton", "apiClearButton"}) {
        EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
    }
    // After idle a click on clear goes through, so the busy state has fully ended.
    QTest::mouseClick(find<QAbstractButton>("apiClearButton"), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(commands.clears, 1);
}

TEST_F(ApiKeysSectionTest, PressingTestKeepsTheFocusInTheSection)
{
    // In the card other fields follow the section in the tab chain; the
    // test button, disabled while the command runs, must not hand the focus
    // on to them.
    QWidget window;
    // A line edit before and one after the section give the tab chain neighbours on both sides, as
    // in the card; the window owns all three through Qt parenting.
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLineEdit(&window));
    section = std::make_unique<ApiKeysSection>(*context, commands.callbacks(), &window);
    section->setInputs(true, false, ConnectionState::connected, std::nullopt);
    column->addWidget(section.get());
    auto* after = new QLineEdit(&window);
    column->addWidget(after);
    window.resize(560, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    section->setExpanded(true);
    commands.gate.close();
    // MouseFocusReason matches how a click would focus the button.
    testButton()->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), testButton());
    pressTest();
    ASSERT_TRUE(section->isBusy());
    // Once the focused button is disabled, the focus lands on the section's own header, not on the
    // next field in the chain.
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("apiKeysHeader"));
    commands.gate.open();
    waitIdle();
    EXPECT_NE(QApplication::focusWidget(), after);
    // release gives up ownership without deleting, so only the window's destruction frees the
    // section.
    section.release();  // the window owns it
}

TEST_F(ApiKeysSectionTest, FailedSaveEndsBusyKeepsTheFieldsAndLogsNoSecret)
{
    // Without keys the form starts open, so the fields can be typed into at once.
    make(false);
    enterKeys();
    // An error text that echoes its input must not carry the secret further.
    commands.failWith = "vault refused " + kSecret.toStdString();
    // The capture starts here and collects the log lines written while the save runs and fails.
    test::LogCapture log;
    pressTest();
    waitIdle();
    // Only one save was issued, and on failure the typed key and secret stay and the form stays
    // open.
    ASSERT_EQ(commands.saves.size(), 1u);
    EXPECT_EQ(keyEdit()->text(), QStringLiteral("KEY123"));
    EXPECT_EQ(secretEdit()->text(), kSecret);
    EXPECT_TRUE(section->isExpanded());
    // Requiring at least one line keeps the secret check below from passing on an empty log.
    ASSERT_FALSE(log.lines().empty());
    // Each captured line must lack the full secret, although the thrown error text contained it.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(kSecret.toStdString()), std::string::npos) << line;
    }
    // The view then reports the failure; the user corrects and retries.
    section->setInputs(false, false, ConnectionState::disconnected, "Не удалось сохранить ключи: отказ");
    EXPECT_TRUE(find<QWidget>("apiErrorNote")->isVisible());
    commands.failWith.clear();
    pressTest();
    waitIdle();
    // The retry reaches the callback again, making two recorded saves.
    EXPECT_EQ(commands.saves.size(), 2u);
}

TEST_F(ApiKeysSectionTest, ErrorNoteShowsTheViewsLastError)
{
    make(true, false, ConnectionState::error, "auth failed");
    section->setExpanded(true);
    auto* note = find<QWidget>("apiErrorNote");
    // A non-empty last error shows the note with the text unchanged.
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->findChild<QLabel*>(QStringLiteral("errorMessage"))->text(), QStringLiteral("auth failed"));
    // An empty error string hides the note just as an absent one does.
    section->setInputs(true, false, ConnectionState::connected, std::string());
    EXPECT_FALSE(note->isVisible());
    section->setInputs(true, false, ConnectionState::connected, std::nullopt);
    EXPECT_FALSE(note->isVisible());
}

TEST_F(ApiKeysSectionTest, OwnSaveFoldsAndEmptiesTheFormOnceConnected)
{
    make(false);
    enterKeys();
    // The save ends while the account is still connecting, so nothing folds and the secret stays.
    saveWhileRestarting();
    EXPECT_TRUE(section->isExpanded());
    EXPECT_EQ(secretEdit()->text(), kSecret);
    // Connected after the section's own save: the form folds and both fields are emptied at once.
    section->setInputs(true, false, ConnectionState::connected, std::nullopt);
    EXPECT_FALSE(section->isExpanded());
    EXPECT_TRUE(keyEdit()->text().isEmpty());
    EXPECT_TRUE(secretEdit()->text().isEmpty());
    // The fields stay empty after the fold animation completes, too.
    waitFolded();
    EXPECT_TRUE(secretEdit()->text().isEmpty());
    EXPECT_EQ(statusText(), context->l10n().apiConfigured());
}

TEST_F(ApiKeysSectionTest, SaveThatFinishesAlreadyConnectedFoldsAtOnce)
{
    make(false);
    enterKeys();
    commands.gate.close();
    pressTest();
    // Both state changes come while the save is still held at the gate.
    section->setInputs(true, false, ConnectionState::connecting, std::nullopt);
    section->setInputs(true, false, ConnectionState::connected, std::nullopt);
    EXPECT_EQ(secretEdit()->text(), kSecret);  // nothing folds under a running save
    commands.gate.open();
    // The save ends with the account already connected, so folding and emptying happen when it
    // completes.
    waitIdle();
    EXPECT_FALSE(section->isExpanded());
    EXPECT_TRUE(secretEdit()->text().isEmpty());
}

TEST_F(ApiKeysSectionTest, ConnectionChangesNeverEraseWhatIsBeingTyped)
{
    struct Step {
        ConnectionState connection;
        bool hasCredentials;
    };
    struct Case {
        const char* name;
        ConnectionState start;
        std::vector<Step> steps;
        // When set, the case first saves the typed keys, and the first step then reports that they
        // failed to connect.
        bool saveFirst;  // a save that then failed to connect
    };
    // Connection changes that follow no save of the current text, or follow text edited since the
    // save, leave the form open with what is typed.
    const std::vector<Case> cases = {
        {"reconnects on its own", ConnectionState::error,
         {{ConnectionState::connecting, true}, {ConnectionState::connected, true}}, false},
        {"already connected", ConnectionState::connected,
         {{ConnectionState::connected, true}, {ConnectionState::connected, true}}, false},
        {"saved keys failed, the user typed on, then they connected", ConnectionState::disconnected,
         {{ConnectionState::error, true}, {ConnectionState::connecting, true}, {ConnectionState::connected, true}},
         true},
    };
    for (const Case& c : cases) {
        make(true, false, c.start);
        section->setExpanded(true);
        type(keyEdit(), QStringLiteral("NEWKEY"));
        type(secretEdit(), kSecret);
        // The save ends under a connecting state, as in the helper.
        if (c.saveFirst) {
            saveWhileRestarting();
        }
        for (const Step& step : c.steps) {
            section->setInputs(step.hasCredentials, false, step.connection, std::nullopt);
            // After the error step the user appends "2" to the key, so the text no longer matches
            // what was saved.
            if (c.saveFirst && step.connection == ConnectionState::error) {
                // The user corrects the key after the failure.
                type(keyEdit(), QStringLiteral("2"));
            }
        }
        // The third case expects the corrected key, NEWKEY plus 2.
        const QString key = c.saveFirst ? QStringLiteral("NEWKEY2") : QStringLiteral("NEWKEY");
        EXPECT_TRUE(section->isExpanded()) << c.name;
        EXPECT_EQ(keyEdit()->text(), key) << c.name;
        EXPECT_EQ(secretEdit()->text(), kSecret) << c.name;
    }
}

// Unlike the case above, nothing is typed after the save, so the first connected state folds the
// form whatever states came before it.
TEST_F(ApiKeysSectionTest, SaveFoldsOnceTheAccountConnectsEvenAfterAnError)
{
    // The saved keys first fail (the exchange briefly unreachable), then
    // connect: the form folds and the secret goes, whatever came between.
    struct Case {
        const char* name;
        std::vector<ConnectionState> steps;
    };
    const std::vector<Case> cases = {
        {"error, then connected", {ConnectionState::error, ConnectionState::connected}},
        {"error, retrying, connected",
         {ConnectionState::error, ConnectionState::connecting, ConnectionState::error, ConnectionState::connecting,
          ConnectionState::connected}},
        {"disconnected, error, connected",
         {ConnectionState::disconnected, ConnectionState::error, ConnectionState::connected}},
    };
    for (const Case& c : cases) {
        make(false);
        enterKeys();
        saveWhileRestarting();
        for (const ConnectionState step : c.steps) {
            // The form must still be open before every step, including each error step.
            ASSERT_TRUE(section->isExpanded()) << c.name;
            // Error steps carry a last error, as the view would report one.
            section->setInputs(true, false, step,
                               step == ConnectionState::error ? std::optional<std::string>("HTTP 503")
                                                              : std::nullopt);
        }
        EXPECT_FALSE(section->isExpanded()) << c.name;
        EXPECT_TRUE(keyEdit()->text().isEmpty()) << c.name;
        EXPECT_TRUE(secretEdit()->text().isEmpty()) << c.name;
    }
}

TEST_F(ApiKeysSectionTest, NoUndoBringsSavedKeysBack)
{
    make(false);
    enterKeys();
    // Showing the secret with the eye puts its field into normal echo before the history is built.
    QTest::mouseClick(find<IconButton>("apiSecretToggle"), Qt::LeftButton);
    // A correction in the key field gives the undo history more than one step.
    QTest::keyClick(keyEdit(), Qt::Key_Backspace);
    type(keyEdit(), QStringLiteral("3"));
    // The gate is open, so the save completes at once.
    pressTest();
    waitIdle();
    // Connected after the section's own save: the form folds and empties.
    section->setInputs(true, false, ConnectionState::connected, std::nullopt);
    waitFolded();

    section->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form()->graphicsEffect() == nullptr; }, 2000));
    // After reopening, neither field may offer undo or redo, whether by shortcut or by calling the
    // slots directly.
    for (QLineEdit* edit : {keyEdit(), secretEdit()}) {
        const std::string name = edit->objectName().toStdString();
        EXPECT_FALSE(edit->isUndoAvailable()) << name;
        EXPECT_FALSE(edit->isRedoAvailable()) << name;
        // Ctrl+Z, and what the context menu's Undo and Redo run.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(edit->text().isEmpty()) << name;
        edit->undo();
        edit->undo();
        edit->redo();
        EXPECT_TRUE(edit->text().isEmpty()) << name;
    }
    // Nothing came back to show with the eye either.
    QTest::mouseClick(find<IconButton>("apiSecretToggle"), Qt::LeftButton);
    EXPECT_TRUE(secretEdit()->text().isEmpty());
}

TEST_F(ApiKeysSectionTest, NoPartOfAShownSecretReachesTheSelectionOrTheClipboard)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    section = std::make_unique<ApiKeysSection>(*context, commands.callbacks(), &window);
    // Without keys the form starts open, so the secret field can be typed into.
    section->setInputs(false, false, ConnectionState::disconnected, std::nullopt);
    column->addWidget(section.get());
    window.resize(560, 500);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    type(secretEdit(), kSecret);
    // The eye shows the secret, so selecting in it would expose plain text.
    QTest::mouseClick(find<IconButton>("apiSecretToggle"), Qt::LeftButton);
    ASSERT_EQ(secretEdit()->echoMode(), QLineEdit::Normal);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Counts only non-empty clipboard text that is a substring of the secret, so seeded texts like
    // before or unrelated never match.
    const auto holdsPartOfTheSecret = [&](QClipboard::Mode mode) {
        const QString held = clipboard->text(mode);
        return !held.isEmpty() && kSecret.contains(held);
    };

    std::vector<QClipboard::Mode> modes = {QClipboard::Clipboard};
    // Only platforms with a selection clipboard, such as X11, run the selection part.
    if (clipboard->supportsSelection()) {
        // Under X11: select part of the shown secret with the keyboard, the
        // mouse and a double click, as a user would.
        modes.push_back(QClipboard::Selection);
        // Seeded text that a leaked selection would replace.
        clipboard->setText(QStringLiteral("before"), QClipboard::Selection);
        secretEdit()->setFocus();
        QTest::keyClick(secretEdit(), Qt::Key_Home);
        // Twelve Shift+Right presses from Home select the first 12 characters.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(secretEdit(), Qt::Key_Right, Qt::ShiftModifier);
        }
        ASSERT_EQ(secretEdit()->selectedText(), kSecret.left(12));
        EXPECT_FALSE(holdsPartOfTheSecret(QClipboard::Selection)) << "keyboard";
        // Mouse events go along the middle line of the field.
        const int y = secretEdit()->height() / 2;
        QTest::mousePress(secretEdit(), Qt::LeftButton, {}, QPoint(4, y));
        QTest::mouseMove(secretEdit(), QPoint(secretEdit()->width() / 2, y));
        QTest::mouseRelease(secretEdit(), Qt::LeftButton, {}, QPoint(secretEdit()->width() / 2, y));
        EXPECT_FALSE(holdsPartOfTheSecret(QClipboard::Selection)) << "mouse";
        // A double click selects a word, which here is the whole secret.
        QTest::mouseDClick(secretEdit(), Qt::LeftButton, {}, QPoint(10, y));
        EXPECT_FALSE(holdsPartOfTheSecret(QClipboard::Selection)) << "double click";
    }
    // Whatever puts a part of the selected secret on the clipboard or the
    // selection (Qt's line edit does so on every selecting key and mouse
    // release), it is taken back before anyone can read it; other text stays.
    for (const QClipboard::Mode mode : modes) {
        // Selects 12 characters starting at index 3.
        secretEdit()->setSelection(3, 12);
        // Writes the selected part straight to the clipboard, as Qt's line edit may; the test
        // expects it taken back before it is read.
        clipboard->setText(secretEdit()->selectedText(), mode);
        EXPECT_FALSE(holdsPartOfTheSecret(mode)) << mode;
        // The whole secret is taken back the same way.
        clipboard->setText(kSecret, mode);
        EXPECT_FALSE(holdsPartOfTheSecret(mode)) << mode;
        // Text unrelated to the secret stays on the clipboard untouched.
        clipboard->setText(QStringLiteral("unrelated"), mode);
        EXPECT_EQ(clipboard->text(mode), QStringLiteral("unrelated")) << mode;
    }
    // Text copied elsewhere while the secret field holds no selection stays,
    // even when it happens to occur in the secret.
    secretEdit()->deselect();
    // Two leading characters of the secret, copied while the field holds no selection, are left
    // alone.
    clipboard->setText(kSecret.left(2));
    EXPECT_EQ(clipboard->text(), kSecret.left(2));
    section.release();  // the window owns it
}

TEST_F(ApiKeysSectionTest, ARefusedRemovalKeepsTheKeysOfferedAndShowsWhy)
{
    // The section bound to the real account list over a vault that refuses
    // to delete, as the card binds it.
    auto vault = std::make_shared<test::FakeSecureStore>();
    auto store = std::make_shared<test::FakeSettingsStore>();
    auto time = std::make_shared<test::VirtualTime>();
    // One account with stored credentials in the settings, and its key and secret entries in the
    // vault.
    store->values["accounts"] = R"([{"id":"a","hasCredentials":true}])";
    vault->values = {{"account.a.apiKey", "k"}, {"account.a.apiSecret", "s"}};
    // The real provider graph with fakes for storage, the limit engine and the exchange client,
    // and the account notifier on virtual time, so no real network or clock is involved.
    ProviderContainer container({
        settingsStoreProvider.overrideWithValue(std::shared_ptr<SettingsStore>(store)),
        secureStoreProvider.overrideWithValue(std::shared_ptr<SecureStore>(vault)),
        enforcementLogProvider.overrideWithValue(std::shared_ptr<AppendOnlyLog>(NoopAppendOnlyLog::shared())),
        limitEnginePortProvider.overrideWithValue(std::make_shared<test::FakeLimitEngine>()),
        exchangeClientFactoryProvider.overrideWithValue([](std::string) {
            return std::shared_ptr<ExchangeClient>(std::make_shared<test::FakeExchangeClient>());
        }),
        accountsProvider.overrideWith([time](ProviderContainer& c) {
            return std::make_shared<AccountsNotifier>(
                c, AccountsNotifier::Options{.clock = time->clock(), .timers = time});
        }),
    });
    AccountsNotifier& accounts = container.notifier(accountsProvider);
    ApiKeysSection::Callbacks callbacks;
    // Only the clear command is wired; the test never presses the test button.
    callbacks.onClearCredentials = [&accounts]() { return accounts.clearCredentials("a"); };
    section = std::make_unique<ApiKeysSection>(*context, callbacks);
    // Pushes the first account's current view into the section, as the card does.
    const auto show = [&] {
        const AccountView& view = accounts.state().front();
        section->setInputs(view.hasCredentials(), view.isDemo(), view.connection(), view.lastError());
    };
    // Republishes on each state change; using the section as the context object drops the
    // connection when it is destroyed.
    QObject::connect(&accounts, &NotifierBase::stateChanged, section.get(), show);
    show();
    section->resize(560, 500);
    section->show();
    // Waits with qWaitFor's default timeout for the account's client to connect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accounts.state().front().connection() == ConnectionState::connected; }));
    section->setExpanded(true);

    // With deletes refused the removal fails, both vault entries remain and the status still reads
    // configured.
    vault->failDeletes = true;
    QTest::mouseClick(find<QAbstractButton>("apiClearButton"), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(vault->values.size(), 2u);
    EXPECT_EQ(statusText(), context->l10n().apiConfigured());
    auto* clear = find<QWidget>("apiClearButton");
    // The clear button stays visible and enabled, so the user can try again.
    EXPECT_TRUE(clear->isVisible());
    EXPECT_TRUE(clear->isEnabled());
    auto* note = find<QWidget>("apiErrorNote");
    EXPECT_TRUE(note->isVisible());
    // The note shows the fixed Russian prefix expected for a failed delete, followed by the
    // reason.
    EXPECT_TRUE(note->findChild<QLabel*>(QStringLiteral("errorMessage"))
                    ->text()
                    .startsWith(QStringLiteral("Не удалось удалить ключи: ")));

    // The vault lets go: the second try removes them.
    vault->failDeletes = false;
    // A second click with deletes allowed empties the vault, and the status and note follow the
    // account.
    QTest::mouseClick(clear, Qt::LeftButton);
    waitIdle();
    EXPECT_TRUE(vault->values.empty());
    EXPECT_EQ(statusText(), context->l10n().apiNotConfigured());
    EXPECT_FALSE(note->isVisible());
}

TEST_F(ApiKeysSectionTest, EditingAfterTheSaveKeepsTheNewText)
{
    make(false);
    enterKeys();
    // The save completes before the account reports connected.
    pressTest();
    waitIdle();
    // The user starts on another key before the account connects.
    type(keyEdit(), QStringLiteral("X"));
    section->setInputs(true, false, ConnectionState::connected, std::nullopt);
    EXPECT_TRUE(section->isExpanded());
    EXPECT_EQ(keyEdit()->text(), QStringLiteral("KEY123X"));
}

TEST_F(ApiKeysSectionTest, DemoBoxFollowsOutsideChangesAndGoesOutOnlyWithASave)
{
    make(true, false, ConnectionState::connected);
    section->setExpanded(true);
    auto* box = find<QAbstractButton>("apiDemoCheck");
    // Ticking the box issues no command by itself.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(section->isDemoChecked());
    EXPECT_EQ(commands.saves.size() + commands.reconnects, 0u);
    // A republished view with the same flag keeps the unsaved tick.
    section->setInputs(true, false, ConnectionState::connected, std::nullopt);
    EXPECT_TRUE(box->isChecked());
    // An outside change of the flag wins.
    section->setInputs(true, true, ConnectionState::connected, std::nullopt);
    EXPECT_TRUE(box->isChecked());
    section->setInputs(true, false, ConnectionState::connected, std::nullopt);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(section->isDemoChecked());
    // The next save carries the box's value.
    QTest::mouseClick(box, Qt::LeftButton);
    type(keyEdit(), QStringLiteral("K"));
    type(secretEdit(), QStringLiteral("S"));
    pressTest();
    waitIdle();
    ASSERT_EQ(commands.saves.size(), 1u);
    EXPECT_TRUE(commands.saves[0].isDemo);
    // The hint names the demo host the client connects to.
    EXPECT_EQ(find<ElidedLabel>("apiDemoHint")->text(), QStringLiteral("api-demo.bybit.com"));
}

TEST_F(ApiKeysSectionTest, SecretMaskedUntilTheEyeAndStoredKeysHintedByBullets)
{
    make(true, false, ConnectionState::connected);
    section->setExpanded(true);
    // Twelve bullet characters as placeholders hint that keys are stored without showing any of
    // them.
    const QString bullets(12, QChar(0x2022));
    EXPECT_EQ(keyEdit()->placeholderText(), bullets);
    EXPECT_EQ(secretEdit()->placeholderText(), bullets);
    EXPECT_EQ(keyEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(secretEdit()->echoMode(), QLineEdit::Password);
    auto* eye = find<IconButton>("apiSecretToggle");
    // The eye switches only the secret field; the key field always echoes normally.
    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(secretEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(keyEdit()->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(secretEdit()->echoMode(), QLineEdit::Password);

    // Without stored keys there is nothing to hint, so both placeholders are empty.
    make(false);
    EXPECT_TRUE(keyEdit()->placeholderText().isEmpty());
    EXPECT_TRUE(secretEdit()->placeholderText().isEmpty());
}

TEST_F(ApiKeysSectionTest, SecretNeverLeavesThroughClipboardMenuOrAccessibleTexts)
{
    // The last error echoes the secret, so the error note is checked below as well.
    make(false, false, ConnectionState::error, "Bybit error: " + kSecret.toStdString());
    type(secretEdit(), kSecret);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The checks run once with the secret masked and once with it shown.
    for (const bool shown : {false, true}) {
        if (shown) {
            QTest::mouseClick(find<IconButton>("apiSecretToggle"), Qt::LeftButton);
            ASSERT_EQ(secretEdit()->echoMode(), QLineEdit::Normal);
        }
        clipboard->setText(QStringLiteral("before"));
        secretEdit()->setFocus();
        // Select all, then copy and cut by both the standard and the alternate shortcuts; the
        // clipboard must keep its seeded text and the field its content.
        QTest::keyClick(secretEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(secretEdit(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(secretEdit(), Qt::Key_X, Qt::ControlModifier);
        QTest::keyClick(secretEdit(), Qt::Key_Insert, Qt::ControlModifier);
        QTest::keyClick(secretEdit(), Qt::Key_Delete, Qt::ShiftModifier);
        EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << shown;
        EXPECT_EQ(secretEdit()->text(), kSecret) << "cut removed the text, shown " << shown;

        // The context menu offers no way to copy.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), secretEdit()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(secretEdit(), &menuEvent);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            // Qt's line edit menu labels an action with its shortcut after a tab, so copy and cut
            // are ruled out both by label and by shortcut.
            for (const auto kind : {QKeySequence::Copy, QKeySequence::Cut}) {
                const QString name = QKeySequence(kind).toString(QKeySequence::NativeText);
                EXPECT_FALSE(action->text().endsWith(QLatin1Char('\t') + name)) << action->text().toStdString();
                EXPECT_NE(action->shortcut(), QKeySequence(kind)) << action->text().toStdString();
            }
            // Each remaining action is triggered, and the clipboard still holds the seeded text
            // after each.
            action->trigger();  // whatever is left may run: none of it copies
            EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << action->text().toStdString();
        }
        menu->close();
        // Restores the text, since an action such as delete may have changed it.
        secretEdit()->setText(kSecret);
    }

    // Nothing the accessibility tree or tool tips read carries the secret.
    const auto widgets = section->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        for (const QString& text : {widget->accessibleName(), widget->accessibleDescription(), widget->toolTip(),
                                    widget->whatsThis(), widget->windowTitle()}) {
            EXPECT_FALSE(text.contains(kSecret)) << widget->objectName().toStdString();
        }
    }
    // An error text that happens to echo the secret shows bullets instead.
    const QString shownError =
        find<QWidget>("apiErrorNote")->findChild<QLabel*>(QStringLiteral("errorMessage"))->text();
    EXPECT_FALSE(shownError.contains(kSecret));
    EXPECT_TRUE(shownError.startsWith(QStringLiteral("Bybit error: ")));
}

TEST_F(ApiKeysSectionTest, SectionRemovedWhileACommandRunsStaysQuiet)
{
    make(true, false, ConnectionState::connected);
    section->setExpanded(true);
    commands.gate.close();
    // The reconnect will throw once the gate opens.
    commands.failWith = "too late";
    pressTest();
    test::LogCapture log;
    // The section is destroyed while the reconnect is suspended at the gate.
    section.reset();
    commands.gate.open();
    // The command fails after its section is gone: one log line, nothing
    // touches the freed widget (the sanitizers would see it).
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("API keys: reconnect failed") == 1; }, 2000));
    EXPECT_EQ(commands.reconnects, 1);
}

TEST_F(ApiKeysSectionTest, ButtonsWrapInsteadOfWideningANarrowCard)
{
    make(true, false, ConnectionState::connected);
    section->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form()->graphicsEffect() == nullptr; }, 2000));
    auto* test = testButton();
    auto* clear = find<QWidget>("apiClearButton");
    // Width both buttons need side by side with the 10 px gap between them.
    const int both = test->width() + 10 + clear->width();
    // The buttons never make the section wider than the wider of the two.
    EXPECT_LT(section->minimumSizeHint().width(), both);
    // One run while both fit beside each other inside the form's padding
    // (14 either side) and the panel's border; a second run below that.
    const int oneRun = both + 2 * 14 + 2;
    // At exactly oneRun the buttons share a row; one pixel less, or at the minimum width, clear
    // moves under test.
    for (const int width : {oneRun, oneRun - 1, section->minimumSizeHint().width()}) {
        // Each width is given the height the section asks for at that width.
        section->resize(width, section->heightForWidth(width));
        const bool wraps = width < oneRun;
        if (wraps) {
            EXPECT_EQ(clear->x(), test->x()) << width;
            // On wrap, clear sits under test at the same left edge, 10 px below it.
            EXPECT_EQ(clear->y(), test->y() + test->height() + 10) << width;
        } else {
            EXPECT_EQ(clear->x(), test->x() + test->width() + 10) << width;
            EXPECT_EQ(clear->y(), test->y()) << width;
        }
        // The section grew to hold the second run: nothing is cut off.
        EXPECT_TRUE(form()->rect().contains(clear->geometry())) << width;
        EXPECT_LE(form()->mapTo(section.get(), form()->rect().bottomLeft()).y(), section->height()) << width;
    }
}

TEST_F(ApiKeysSectionTest, Screenshots)
{
    for (const bool dark : {false, true}) {
        // Each theme is set before building, so the sections pick up its colours.
        context->setTheme(dark ? AppTheme::dark() : AppTheme::light());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        make(true, true, ConnectionState::connected);
        // adjustSize before the resize lets the folded section settle its hint.
        section->adjustSize();
        section->resize(560, section->sizeHint().height());
        test::saveScreenshot(*section, QStringLiteral("api_keys_folded_") + theme);

        make(false);
        section->resize(560, section->sizeHint().height());
        // The form starts open without keys, so the typed key and masked secret appear in the
        // shot.
        enterKeys();
        test::saveScreenshot(*section, QStringLiteral("api_keys_open_") + theme);

        make(true, false, ConnectionState::error, "Bybit error 10003: API key is invalid.");
        section->setExpanded(true);
        // The form fades in and the chevron turns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form()->graphicsEffect() == nullptr; }, 2000));
        section->resize(560, section->sizeHint().height());
        test::saveScreenshot(*section, QStringLiteral("api_keys_error_") + theme);

        // With the gate closed the reconnect or save stays running, so the shot shows the busy
        // state with the secret shown.
        commands.gate.close();
        enterKeys();
        QTest::mouseClick(find<IconButton>("apiSecretToggle"), Qt::LeftButton);
        pressTest();
        test::saveScreenshot(*section, QStringLiteral("api_keys_busy_") + theme);
        // Opening the gate and waiting leaves no command running before the next theme.
        commands.gate.open();
        waitIdle();
    }
    // Restores the light theme before the language shots.
    context->setTheme(AppTheme::light());

    // Long and CJK labels in a narrow card: the buttons wrap, the demo hint
    // gives way.
    for (const char* language : {"ru", "de", "zh"}) {
        context->setCatalog(lookupL(QString::fromLatin1(language)));
        make(true, false, ConnectionState::error, "Bybit error 10003: API key is invalid.");
        section->setExpanded(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form()->graphicsEffect() == nullptr; }, 2000));
        // 360 px is narrow enough for the longer labels to force wrapping.
        section->resize(360, section->heightForWidth(360));
        test::saveScreenshot(*section, QStringLiteral("api_keys_narrow_") + QString::fromLatin1(language));
    }
    // Restores the English catalogue after the language shots.
    context->setCatalog(lookupL(QStringLiteral("en")));
}

} // namespace
} // namespace stelmar::ui
