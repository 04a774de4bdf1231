#include "program_harness.h"
#include "window_helpers.h"

#include "app_state/settings_notifier.h"
#include "support/ui_screenshots.h"
#include "ui/l10n/app_localizations.h"
#include "ui/screens/account_card.h"
#include "ui/screens/workspace.h"
#include "ui/widgets/accounts_sidebar.h"
#include "ui/widgets/events_section.h"
#include "ui/widgets/text_block.h"
#include "ui/widgets/limit_field.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using namespace test;

constexpr const char* kKey = "LANGKEY001";
constexpr const char* kSecret = "lang-secret-1";

const char* const kLanguages[] = {"en", "ru", "uk", "de", "es", "pt", "fr", "it",
                                  "tr", "pl", "zh", "ja", "ko", "vi", "id", "hi"};

// Every text the user can read below `root` right now.
QStringList visibleTexts(const QWidget* root)
{
    QStringList texts;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            texts << label->text();
        } else if (const auto* elided = qobject_cast<const ui::ElidedLabel*>(widget)) {
            texts << elided->text();
        } else if (const auto* wrapped = qobject_cast<const ui::TextBlock*>(widget)) {
            texts << wrapped->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            texts << button->text();
        }
    }
    texts.removeAll(QString());
    return texts;
}

// The characters of `texts` that no installed font can draw.
QString undrawable(const QStringList& texts)
{
    const QFontMetrics metrics(QApplication::font());
    QString missing;
    for (const QString& text : texts) {
        for (const char32_t c : text.toUcs4()) {
            if (c > 0x20 && !metrics.inFontUcs4(c) && !missing.contains(QString::fromUcs4(&c, 1))) {
                missing += QString::fromUcs4(&c, 1);
            }
        }
    }
    return missing;
}

// The workspace with three accounts a user might have at once: one
// protected and busy (positions, orders, a cut and a shrunk order in its
// events), one whose keys the exchange refuses, and one just added, without
// keys. The exchange is the loopback fake.
class WindowInEveryLanguage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        ASSERT_TRUE(openOneAccountExchange(server, stream, kKey, kSecret, "12840.55"_d));
        server.setInstrument("ETHUSDT", "0.01"_d, "0.01"_d, "0.01"_d);
        FakeLeg btc;
        btc.symbol = "BTCUSDT";
        btc.size = "15"_d;  // 150 USDT of margin at 10x
        server.setLeg(btc);
        FakeLeg eth;
        eth.symbol = "ETHUSDT";
        eth.side = "Sell";
        eth.size = "30"_d;  // 300 USDT of margin: over the limit of 200
        eth.markPrice = "98.5"_d;
        server.setLeg(eth);
        FakeOrder small;
        small.symbol = "BTCUSDT";
        small.price = "95"_d;
        small.qty = "2"_d;
        server.addOrder(small);
        FakeOrder large;
        large.symbol = "ETHUSDT";
        large.side = "Sell";
        large.price = "104.5"_d;
        large.qty = "8"_d;  // 83.6 USDT of margin: over the entry limit of 50
        server.addOrder(large);

        program = std::make_unique<ProgramRun>(ProgramRun::Setup{directory.path().toStdString(), &vault, &server,
                                                                 &stream});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->window()));

        AccountCommands& commands = *program->providers().accountCommands();
        mainId = runTask(commands.addAccount("Bybit", "Main account"));
        RiskLimits limits = find(mainId)->limits();
        limits.maxPositionValue = "200"_d;
        limits.maxEntryValue = "50"_d;
        runTask(commands.updateLimits(mainId, limits));
        runTask(commands.saveCredentials(mainId, kKey, kSecret, false));
        refusedId = runTask(commands.addAccount("Bybit", "Scalping"));
        runTask(commands.saveCredentials(refusedId, "WRONGKEY01", "wrong-secret", true));
        freshId = runTask(commands.addAccount("Bybit", "Bybit 2"));

        ASSERT_TRUE(waitFor(
            [&] {
                const std::optional<AccountView> main = find(mainId);
                const std::optional<AccountView> refused = find(refusedId);
                return main && main->connection() == ConnectionState::connected && main->events().size() >= 2 &&
                       !main->openOrders().empty() && refused && refused->connection() == ConnectionState::error;
            },
            20000));
    }

    void TearDown() override
    {
        program.reset();
        EXPECT_TRUE(waitFor([this] { return stream.openConnections() == 0; }, 5000));
    }

    std::optional<AccountView> find(const std::string& id) const
    {
        for (const AccountView& account : program->providers().accounts()) {
            if (account.id() == id) {
                return account;
            }
        }
        return std::nullopt;
    }

    ui::Workspace* workspace() const { return program->window().findChild<ui::Workspace*>(); }

    // Clicks the account's row in the sidebar and waits for its card.
    void selectInSidebar(const std::string& id)
    {
        ui::AccountRow* row = nullptr;
        for (ui::AccountRow* candidate : workspace()->sidebar()->findChildren<ui::AccountRow*>()) {
            if (candidate->accountId() == id && candidate->isVisible()) {
                row = candidate;
            }
        }
        ASSERT_NE(row, nullptr) << id;
        click(row);
        ASSERT_TRUE(waitFor([&] {
            auto* card = qobject_cast<ui::AccountCard*>(workspace()->accountCard());
            return card && card->accountId() == id && card->isVisible();
        }));
        // The card from its top, as the user scrolls up to read it.
        if (auto* scroll = workspace()->findChild<QScrollArea*>(QStringLiteral("cardScroll"))) {
            scroll->verticalScrollBar()->setValue(0);
        }
    }

    // Saves a picture of the window and notes what is cut short on it.
    void picture(QWidget& widget, const QString& name)
    {
        // Row tints and switches move over 200 ms; the picture shows where
        // they come to rest. Nothing is asserted on the wait.
        QTest::qWait(250);
        EXPECT_FALSE(saveScreenshot(widget, name).isEmpty());
        const QStringList cut = elidedTexts(&widget);
        if (!cut.isEmpty()) {
            elisions << name + QStringLiteral(":\n    ") + cut.join(QStringLiteral("\n    "));
        }
        EXPECT_EQ(undrawable(visibleTexts(&widget)), QString()) << name.toStdString();
    }

    QTemporaryDir directory;
    TestVault vault;
    FakeBybitServer server;
    FakeBybitStream stream;
    std::unique_ptr<ProgramRun> program;
    std::string mainId;
    std::string refusedId;
    std::string freshId;
    QStringList elisions;
};

TEST_F(WindowInEveryLanguage, EveryScreenSwitchesInPlaceAndShowsItsTexts)
{
    const std::unique_ptr<L> english = lookupL(QStringLiteral("en"));
    ui::StelmarApp& window = program->window();
    SettingsCommands& settings = *program->providers().settingsCommands();
    const std::size_t ordersBefore = server.createdOrders().size();

    for (const char* code : kLanguages) {
        SCOPED_TRACE(code);
        const QString language = QString::fromLatin1(code);
        // The language is chosen the way the settings screen chooses it.
        runTask(settings.setLocale(code));
        ASSERT_TRUE(waitFor([&] { return window.language() == language; }));
        const L& l = window.context().l10n();
        window.resize(1280, 1180);
        if (workspace()->section() != ui::WorkspaceSection::accounts) {
            workspace()->toggleSection(ui::WorkspaceSection::settings);
        }

        selectInSidebar(mainId);
        // Texts of every part of the busy account's card, in this language
        // only: nothing is left over from the language before.
        const QStringList texts = visibleTexts(&window);
        const std::pair<QString, QString> keys[] = {
            {l.accountAdd(), english->accountAdd()},           {l.protectionTitle(), english->protectionTitle()},
            {l.maxPositionValue(), english->maxPositionValue()}, {l.basisLabel(), english->basisLabel()},
            {l.positionsTitle(), english->positionsTitle()},   {l.ordersTitle(), english->ordersTitle()},
            {l.eventsTitle(), english->eventsTitle()},         {l.apiTitle(), english->apiTitle()},
            {l.apiConfigured(), english->apiConfigured()},     {l.settingsTitle(), english->settingsTitle()},
        };
        for (const auto& [shown, before] : keys) {
            EXPECT_TRUE(texts.contains(shown)) << "missing: " << shown.toStdString();
            if (shown != before) {
                EXPECT_FALSE(texts.contains(before)) << "left in English: " << before.toStdString();
            }
        }
        picture(window, QStringLiteral("lang_%1_main").arg(language));

        selectInSidebar(refusedId);
        picture(window, QStringLiteral("lang_%1_refused").arg(language));
        selectInSidebar(freshId);
        // The key form of an account without keys, at the card's end, once
        // the opened form has made the card taller than the window.
        auto* scroll = workspace()->findChild<QScrollArea*>(QStringLiteral("cardScroll"));
        ASSERT_NE(scroll, nullptr);
        QWidget* freshCard = workspace()->accountCard();
        ASSERT_TRUE(waitFor([&] { return freshCard->height() >= freshCard->minimumSizeHint().height(); }, 3000));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        picture(window, QStringLiteral("lang_%1_nokeys").arg(language));

        workspace()->toggleSection(ui::WorkspaceSection::settings);
        window.resize(1280, 900);
        picture(window, QStringLiteral("lang_%1_settings").arg(language));
        workspace()->toggleSection(ui::WorkspaceSection::settings);

        // The narrow window, and the cut warning over it.
        window.resize(860, 900);
        ASSERT_TRUE(waitFor([&] { return workspace()->sidebar()->isCompact(); }));
        selectInSidebar(mainId);
        picture(window, QStringLiteral("lang_%1_compact").arg(language));
        auto* card = qobject_cast<ui::AccountCard*>(workspace()->accountCard());
        auto* field = card->findChild<ui::LimitField*>(QStringLiteral("positionLimitField"));
        click(field->edit());
        QTest::keyClick(field->edit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field->edit(), QStringLiteral("50"));
        click(visibleChild<QAbstractButton>(card, QStringLiteral("applyButton")));
        QWidget* warning = nullptr;
        ASSERT_TRUE(waitFor([&] {
            warning = visibleChild(&window, QStringLiteral("cutWarning"));
            return warning != nullptr;
        }));
        picture(*warning, QStringLiteral("lang_%1_cut_warning").arg(language));
        click(visibleChild<QAbstractButton>(warning, QStringLiteral("cutCancel")));
        // The warning and the shade over the window go.
        ASSERT_TRUE(waitFor([&] {
            return visibleChild(&window, QStringLiteral("cutWarning")) == nullptr &&
                   window.findChildren<QWidget*>(QStringLiteral("dialogBarrier")).isEmpty();
        }));
        click(visibleChild<QAbstractButton>(card, QStringLiteral("discardButton")));
        EXPECT_EQ(field->reported(), std::optional<Decimal>("200"_d));
    }
    // The light theme in the three scripts furthest from Latin.
    runTask(settings.setThemeMode(AppThemeMode::light));
    window.resize(1280, 1180);
    for (const char* code : {"ru", "ja", "hi"}) {
        SCOPED_TRACE(code);
        runTask(settings.setLocale(code));
        ASSERT_TRUE(waitFor([&] { return window.language() == QString::fromLatin1(code) && !window.isAnimatingTheme(); }));
        EXPECT_FALSE(window.targetTheme().isDark());
        selectInSidebar(mainId);
        picture(window, QStringLiteral("lang_%1_main_light").arg(QString::fromLatin1(code)));
    }
    EXPECT_EQ(server.createdOrders().size(), ordersBefore) << "no cut from looking around or cancelling the warning";

    // What was cut short, for people to check against the pictures.
    QFile report(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots/lang_elided.txt")));
    if (report.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream(&report) << elisions.join(QLatin1Char('\n')) << '\n';
    }
}

} // namespace
} // namespace stelmar
