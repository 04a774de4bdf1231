#pragma once

// How the interface tells about a newer release: a quiet status-bar entry
// when one is available, a danger banner when the running version is no
// longer supported, and the dialog the update button opens first.

#include "runtime/update_info.h"
#include "ui/state/ui_context.h"
#include "ui/state/ui_providers.h"
#include "ui/widgets/kit.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stelmar::ui {

enum class UpdatePrompt { none, available, unsupported };

/// What to show for the update information and the running version: the
/// unsupported banner before the available entry, nothing while either
/// input is unknown.
UpdatePrompt updatePromptFor(const std::optional<AppUpdateInfo>& info,
                             const std::optional<std::string>& runningVersion);

/// The danger banner across the top of the workspace for a running version
/// that is no longer supported.
class UnsupportedVersionBanner : public QWidget {
    Q_OBJECT
public:
    UnsupportedVersionBanner(UiContext& context, std::function<void()> onUpdate, QWidget* parent = nullptr);

    /// The version named in the text (empty when unknown).
    void setRunningVersion(const QString& version);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    UiContext& context_;
    QString version_;
    QLabel* title_;
    QLabel* body_;
    M3Button* button_;
};

/// The status-bar entry for an available update.
class UpdateStatusEntry : public QWidget {
    Q_OBJECT
public:
    UpdateStatusEntry(UiContext& context, std::function<void()> onUpdate, QWidget* parent = nullptr);

    void setInfo(const AppUpdateInfo& info);

private:
    void retranslate();

    UiContext& context_;
    QString latestVersion_;
    ElidedLabel* text_;
    M3Button* button_;
};

/// Asks whether to open the download page now: warns that the program will
/// close during the update and how many positions are open. Answers true
/// only when the user chose to open it (false when cancelled or
/// dismissed).
QCoro::Task<bool> showUpdateDialog(UiContext& context, QWidget* parent, int openPositions, AppUpdateInfo info);

/// The open positions over all accounts.
int openPositionsOf(const std::vector<AccountView>& accounts);

/// The update action of the banner and the status-bar entry: without
/// update information nothing happens; otherwise the dialog asks (with the
/// open positions of every account) and, on consent, the download page
/// opens in the browser. Only http and https addresses are opened. Nothing
/// escapes: a failure is logged. Run it with runDetached.
QCoro::Task<void> openUpdatePage(UiContext& context, QWidget* parent, UiProviders& providers);

} // namespace stelmar::ui
