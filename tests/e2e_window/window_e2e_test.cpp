#include "one_account_program_test.h"
#include "program_harness.h"
#include "window_helpers.h"

#include "runtime/account_runtime.h"
#include "support/ui_screenshots.h"
#include "ui/format/formatters.h"
#include "ui/screens/account_card.h"
#include "ui/widgets/api_keys_section.h"
#include "ui/widgets/events_section.h"
#include "ui/widgets/text_block.h"
#include "ui/widgets/limit_field.h"
#include "ui/widgets/positions_section.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace stelmar {
namespace {

using namespace test;

constexpr const char* kKey = "WINKEY0001";
constexpr const char* kSecret = "window-secret-1";

class WindowEndToEnd : public OneAccountProgramTest {
protected:
    WindowEndToEnd() : OneAccountProgramTest(kKey, kSecret) {}

    void startProgram()
    {
        program = std::make_unique<ProgramRun>(ProgramRun::Setup{directory.path().toStdString(), &vault, &server,
                                                                 &stream});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->window()));
    }

    void quitProgram()
    {
        program.reset();
        ASSERT_TRUE(waitFor([this] { return stream.openConnections() == 0; }, 5000));
    }

    ui::Workspace* workspace() const { return program->window().findChild<ui::Workspace*>(); }
    QWidget* card() const { return workspace() ? workspace()->accountCard() : nullptr; }
    const L& l() { return program->window().context().l10n(); }

    std::optional<AccountView> onlyAccount() const
    {
        const std::vector<AccountView> accounts = program->providers().accounts();
        if (accounts.size() != 1) {
            return std::nullopt;
        }
        return accounts.front();
    }

    std::vector<ui::EventTile*> eventTiles() const
    {
        std::vector<ui::EventTile*> shown;
        if (QWidget* c = card()) {
            for (ui::EventTile* tile : c->findChildren<ui::EventTile*>()) {
                if (tile->isVisible()) {
                    shown.push_back(tile);
                }
            }
        }
        return shown;
    }

    static QString messageOf(ui::EventTile* tile)
    {
        auto* message = tile->findChild<ui::TextBlock*>(QStringLiteral("eventMessage"));
        return message ? message->text() : QString();
    }

    // The position limit of the only account in a settings file's text.
    static std::optional<Decimal> storedPositionLimit(const std::string& settingsText)
    {
        const nlohmann::json document = nlohmann::json::parse(settingsText, nullptr, false);
        if (!document.is_object() || !document.contains("accounts")) {
            return std::nullopt;
        }
        const nlohmann::json accounts = nlohmann::json::parse(document["accounts"].get<std::string>(), nullptr, false);
        if (!accounts.is_array() || accounts.size() != 1) {
            return std::nullopt;
        }
        return RiskLimits::fromJson(accounts[0]["limits"]).maxPositionValue;
    }

    // Waits until the account has synchronised `polls` poll periods from
    // now: the regular polls in between have each been followed by an
    // evaluation of the limits.
    bool waitForPolls(int polls)
    {
        const Timestamp until = systemNow() + polls * kRuntimeConfig.pollInterval + std::chrono::milliseconds(300);
        return waitFor(
            [&] {
                const std::optional<AccountView> account = onlyAccount();
                return account && account->lastSyncAt() && *account->lastSyncAt() >= until;
            },
            (polls + 3) * 3000);
    }
};

TEST_F(WindowEndToEnd, AddKeysLimitCutAndRestartAsAUserDoes)
{
    startProgram();

    // An empty start: the add button of the sidebar creates "Bybit".
    ASSERT_TRUE(waitFor([&] { return visibleChild(workspace(), QStringLiteral("emptyAccountsPage")) != nullptr; }));
    auto* add = visibleChild<QAbstractButton>(workspace(), QStringLiteral("addAccountButton"));
    ASSERT_NE(add, nullptr);
    click(add);
    ASSERT_TRUE(waitFor([&] { return card() != nullptr && card()->isVisible(); }));
    ASSERT_TRUE(onlyAccount().has_value());
    const std::string id = onlyAccount()->id();
    EXPECT_EQ(onlyAccount()->label(), "Bybit");
    EXPECT_FALSE(onlyAccount()->hasCredentials());

    // The key form is open on a new account; key, secret, test.
    auto* keys = visibleChild<ui::ApiKeysSection>(card(), QStringLiteral("apiKeysSection"));
    ASSERT_NE(keys, nullptr) << "the card shows no API keys section";
    ASSERT_TRUE(keys->isExpanded());
    typeInto(visibleChild<QLineEdit>(keys, QStringLiteral("apiKeyEdit")), QString::fromLatin1(kKey));
    typeInto(visibleChild<QLineEdit>(keys, QStringLiteral("apiSecretEdit")), QString::fromLatin1(kSecret));
    click(visibleChild<QAbstractButton>(keys, QStringLiteral("apiTestButton")));

    // Connected: the status says so, the form folds away, the leg shows.
    auto* status = keys->findChild<ui::ElidedLabel*>(QStringLiteral("apiStatusText"));
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(waitFor([&] { return status->text() == l().apiConfigured() && !keys->isExpanded(); }, 15000))
        << "status: " << status->text().toStdString();
    EXPECT_EQ(onlyAccount()->connection(), ConnectionState::connected);
    EXPECT_EQ(vault.stored(apiKeyEntry(id)), kKey);
    EXPECT_EQ(vault.stored(apiSecretEntry(id)), kSecret);
    auto* positions = card()->findChild<ui::PositionsSection*>(QStringLiteral("positionsSection"));
    ASSERT_NE(positions, nullptr);
    ASSERT_TRUE(waitFor([&] { return positions->tiles().size() == 1 && positions->tiles()[0]->isVisible(); }));
    EXPECT_TRUE(server.createdOrders().empty());

    // A new account limits by margin: the leg ties up 150 USDT at 10x. A
    // position limit of 100 is below it, so the cut warning asks first.
    auto* field = card()->findChild<ui::LimitField*>(QStringLiteral("positionLimitField"));
    ASSERT_NE(field, nullptr);
    typeInto(field->edit(), QStringLiteral("100"));
    auto* apply = visibleChild<QAbstractButton>(card(), QStringLiteral("applyButton"));
    ASSERT_NE(apply, nullptr);
    click(apply);
    QWidget* warning = nullptr;
    ASSERT_TRUE(waitFor([&] {
        warning = visibleChild(&program->window(), QStringLiteral("cutWarning"));
        return warning != nullptr;
    }));
    auto* body = warning->findChild<QLabel*>(QStringLiteral("cutBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), l().cutBody(1, ui::formatMoney("50"_d)));
    EXPECT_TRUE(server.createdOrders().empty()) << "nothing is sent before the user confirms";
    test::saveScreenshot(*warning, QStringLiteral("e2e_cut_warning"));
    click(visibleChild<QAbstractButton>(warning, QStringLiteral("cutApply")));

    // Exactly one reduce-only market sell of 5 reaches the exchange.
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    const nlohmann::json order = nlohmann::json::parse(server.requestsTo("/v5/order/create").at(0).body);
    EXPECT_EQ(order.value("symbol", ""), "BTCUSDT");
    EXPECT_EQ(order.value("side", ""), "Sell");
    EXPECT_EQ(order.value("orderType", ""), "Market");
    EXPECT_EQ(order.value("reduceOnly", false), true);
    EXPECT_EQ(Decimal::fromString(order.value("qty", "")), "5"_d);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    // The events list shows the cut.
    ASSERT_TRUE(waitFor([&] { return eventTiles().size() == 1; }));
    ASSERT_EQ(onlyAccount()->events().size(), 1u);
    const EnforcementEvent cut = onlyAccount()->events().front();
    EXPECT_EQ(cut.kind, EnforcementKind::positionReduced);
    EXPECT_EQ(cut.symbol, "BTCUSDT");
    EXPECT_EQ(messageOf(eventTiles().front()), QString::fromStdString(cut.message));
    test::saveScreenshot(program->window(), QStringLiteral("e2e_after_cut"));
    // The new event row made the card taller; the scrolled page grew with
    // it instead of pressing the limit fields.
    for (auto* limit : card()->findChildren<ui::LimitField*>()) {
        EXPECT_GE(limit->height(), limit->heightForWidth(limit->width())) << limit->objectName().toStdString();
    }

    // A few more polls at the new size send nothing more.
    ASSERT_TRUE(waitForPolls(2));
    EXPECT_EQ(server.createdOrders().size(), 1u);

    // What the next start reads: limits in the settings file, the cut in the
    // journal, and the keys nowhere but in the vault.
    ASSERT_TRUE(waitFor([&] { return program->fileText("events.jsonl").find("BTCUSDT") != std::string::npos; }));
    const std::string settings = program->fileText("settings.json");
    EXPECT_EQ(storedPositionLimit(settings), std::optional<Decimal>("100"_d)) << settings;
    EXPECT_EQ(settings.find(kSecret), std::string::npos);
    EXPECT_EQ(settings.find(kKey), std::string::npos);

    quitProgram();
    vault.backend->calls.clear();
    startProgram();

    // The account, its limit and its event come back; its keys come from the vault.
    ASSERT_TRUE(waitFor([&] { return card() != nullptr && card()->isVisible(); }));
    ASSERT_TRUE(onlyAccount().has_value());
    EXPECT_EQ(onlyAccount()->id(), id);
    EXPECT_EQ(onlyAccount()->label(), "Bybit");
    auto* restoredField = card()->findChild<ui::LimitField*>(QStringLiteral("positionLimitField"));
    ASSERT_NE(restoredField, nullptr);
    EXPECT_EQ(restoredField->reported(), std::optional<Decimal>("100"_d));
    EXPECT_EQ(Decimal::fromString(restoredField->edit()->text().toStdString()), "100"_d);
    ASSERT_TRUE(waitFor([&] { return eventTiles().size() == 1; }));
    EXPECT_EQ(messageOf(eventTiles().front()), QString::fromStdString(cut.message));
    auto* restoredKeys = visibleChild<ui::ApiKeysSection>(card(), QStringLiteral("apiKeysSection"));
    ASSERT_NE(restoredKeys, nullptr);
    EXPECT_FALSE(restoredKeys->isExpanded());
    ASSERT_TRUE(waitFor([&] { return onlyAccount()->connection() == ConnectionState::connected; }, 15000));
    const auto readOf = [](const std::string& key) {
        return MemoryVaultBackend::Call{MemoryVaultBackend::Operation::read, QString::fromStdString(key), true};
    };
    EXPECT_NE(std::find(vault.backend->calls.begin(), vault.backend->calls.end(), readOf(apiKeyEntry(id))),
              vault.backend->calls.end());
    EXPECT_NE(std::find(vault.backend->calls.begin(), vault.backend->calls.end(), readOf(apiSecretEntry(id))),
              vault.backend->calls.end());

    // Connected and polling at the size already cut: no second order.
    ASSERT_TRUE(waitForPolls(2));
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_EQ(onlyAccount()->events().size(), 1u);
}

} // namespace
} // namespace stelmar
