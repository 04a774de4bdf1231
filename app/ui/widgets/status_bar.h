#pragma once

// The strip along the bottom of the workspace: how well all accounts are
// protected, a newer version when there is one, and the settings entry.

#include "runtime/account_view.h"
#include "ui/state/ui_context.h"
#include "ui/widgets/kit.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace stelmar::ui {

/// What the right-hand side of the workspace shows.
enum class WorkspaceSection { accounts, settings };

/// One line summing up the protection of all accounts.
struct ProtectionSummary {
    Icon icon;
    QColor color;
    QString text;
};

/// Any failed account makes the summary danger (partial when others still
/// protect); otherwise it counts the protecting accounts; with every account
/// idle it tells the first account's own reason.
ProtectionSummary protectionSummary(const UiContext& context, const std::vector<AccountView>& accounts);

/// An icon and a label that toggle a section; tinted while selected.
class StatusEntry : public KitButton {
    Q_OBJECT
public:
    StatusEntry(UiContext& context, Icon icon, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    Icon icon_;
    bool selected_ = false;
};

/// The status bar. Updated in place from the account list and the open
/// section; the update entry is a slot filled by the workspace.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 38;

    StatusBar(UiContext& context, std::function<void(WorkspaceSection)> onToggleSection, QWidget* parent = nullptr);

    void setAccounts(const std::vector<AccountView>& accounts);
    void setSection(WorkspaceSection section);
    /// Shows `entry` (owned by the bar) between the summary and the settings
    /// entry, or nothing when null.
    void setUpdateEntry(QWidget* entry);
    QWidget* updateEntry() const { return updateEntry_; }

    const ProtectionSummary& summary() const { return summary_; }
    StatusEntry* settingsEntry() const { return settings_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    UiContext& context_;
    std::function<void(WorkspaceSection)> onToggleSection_;
    std::vector<AccountView> accounts_;
    ProtectionSummary summary_;
    IconGlyph* icon_;
    ElidedLabel* text_;
    QWidget* updateGap_;
    QWidget* updateEntry_ = nullptr;
    StatusEntry* settings_;
    class QHBoxLayout* row_;
};

} // namespace stelmar::ui
