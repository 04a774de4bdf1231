#pragma once

#include "ui/state/ui_providers.h"

#include <string>
#include <vector>

namespace stelmar::test {

/// UI providers whose state a test sets directly; every change is
/// announced like the real ones do.
class FakeUiProviders : public ui::UiProviders {
public:
    ui::AppearanceSettings appearance() const override { return appearance_; }
    std::vector<AccountView> accounts() const override { return accounts_; }
    std::optional<std::string> selectedAccountId() const override { return selected_; }
    void setSelectedAccountId(std::optional<std::string> id) override
    {
        selected_ = std::move(id);
        Q_EMIT selectedAccountIdChanged();
    }
    AccountCommands* accountCommands() const override { return nullptr; }
    SettingsCommands* settingsCommands() const override { return nullptr; }
    UrlOpener urlOpener() const override
    {
        return [this](std::string address) -> QCoro::Task<void> {
            openedUrls.push_back(std::move(address));
            co_return;
        };
    }

    void setAppearance(ui::AppearanceSettings appearance)
    {
        appearance_ = std::move(appearance);
        Q_EMIT settingsChanged();
    }
    void setAccounts(std::vector<AccountView> accounts)
    {
        accounts_ = std::move(accounts);
        Q_EMIT accountsChanged();
    }

    mutable std::vector<std::string> openedUrls;

private:
    ui::AppearanceSettings appearance_;
    std::vector<AccountView> accounts_;
    std::optional<std::string> selected_;
};

} // namespace stelmar::test
