#pragma once

// The whole content of the main window: the accounts sidebar, the pane of
// the selected account (or the settings), the status bar and, when the
// running version is no longer supported, a banner above everything.

#include "domain/models/risk_limits.h"
#include "runtime/account_view.h"
#include "ui/state/ui_context.h"
#include "ui/state/ui_providers.h"
#include "ui/widgets/status_bar.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QHBoxLayout;

namespace stelmar::ui {

class AccountsSidebar;
class AccountCard;

/// The label a new account gets: "Bybit", or "Bybit N" with the smallest
/// N from 2 that no account carries. Labels compare exactly as stored.
QString nextAccountLabel(const std::vector<AccountView>& accounts);

/// Asks for a new name of an account (pre-filled with `current`); answers
/// the text when saved, none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> askAccountName(UiContext& context, QWidget* parent, QString current);
/// Asks whether to remove the account labelled `label`; true only when
/// confirmed.
QCoro::Task<bool> confirmAccountRemoval(UiContext& context, QWidget* parent, QString label);

/// The workspace. Owns what the interface keeps in memory only: the
/// selected account, the open section and the unsaved limit drafts per
/// account. Updates in place from every new account list.
class Workspace : public QWidget {
    Q_OBJECT
public:
    /// Narrower than this, the sidebar takes its compact form.
    static constexpr int kCompactBelow = 900;

    Workspace(UiContext& context, UiProviders& providers, QWidget* parent = nullptr);
    ~Workspace() override;

    /// The account shown: the selected one while it exists, else the first.
    std::optional<AccountView> selected() const;
    const std::optional<std::string>& selectedId() const { return selectedId_; }
    WorkspaceSection section() const { return section_; }
    const std::map<std::string, RiskLimits>& drafts() const { return drafts_; }

    void select(const AccountView& account);
    /// Opens `section`, or returns to the accounts when it is already open.
    void toggleSection(WorkspaceSection section);

    /// Adds an account with the next free label and selects it.
    QCoro::Task<void> addAccount();
    /// Asks for a new name and renames the account when it changed.
    QCoro::Task<void> renameAccount(AccountView account);
    /// Asks for confirmation and removes the account.
    QCoro::Task<void> removeAccount(AccountView account);
    /// Warns that the program will close, then opens the download page.
    QCoro::Task<void> openUpdatePage();

    AccountsSidebar* sidebar() const { return sidebar_; }
    StatusBar* statusBar() const { return statusBar_; }
    /// The card of the account shown, or null.
    QWidget* accountCard() const { return card_; }
    QWidget* settingsPane() const { return settingsPane_; }
    /// The banner of an unsupported version, or null while none is shown.
    QWidget* banner() const { return banner_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void selectionFromProviders();
    void showAccountPane(const std::optional<AccountView>& account);
    QWidget* buildEmptyPage();
    QWidget* buildSettingsPane();
    QWidget* createCard(const AccountView& account);
    void updateCard(const AccountView& account);
    void refreshUpdatePrompt();

    UiContext& context_;
    UiProviders& providers_;

    std::optional<std::string> selectedId_;
    // The provider's selection last seen: only a change of it moves ours.
    std::optional<std::string> providerSelectedId_;
    WorkspaceSection section_ = WorkspaceSection::accounts;
    std::map<std::string, RiskLimits> drafts_;

    QWidget* bannerSlot_;
    QWidget* banner_ = nullptr;
    AccountsSidebar* sidebar_;
    QStackedWidget* sections_;
    QStackedLayout* accountPane_;
    QWidget* emptyPage_;
    QScrollArea* cardScroll_;
    QHBoxLayout* cardRow_;
    // Refits the card page when the card relayouts (see workspace.cpp).
    QObject* cardFit_;
    QPointer<QWidget> card_;
    std::string cardId_;
    QWidget* settingsPane_;
    StatusBar* statusBar_;
};

} // namespace stelmar::ui
