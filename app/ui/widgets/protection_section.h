#pragma once

// The editor of one account's risk limits. The user edits a draft copy in
// place; nothing reaches the account until the draft is applied (Apply, or
// Enter in a limit field), and Discard or Escape returns it to the applied
// limits. Limits
// that would cut open positions ask for confirmation first.

#include "domain/models/decimal.h"
#include "domain/models/risk_limits.h"
#include "runtime/account_view.h"
#include "ui/state/ui_context.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;

namespace stelmar::ui {

class BlockPanel;
class ElidedLabel;
class IconGlyph;
class LimitField;
class M3Button;
class M3Switch;
class MaterialDialog;
class MiniBadge;
class SegmentedButton;
class TextBlock;
class UsageBar;

/// A rough estimate of what a draft would do to the open positions and
/// orders (lot steps and the engine's exact rules are ignored).
struct LimitImpact {
    int positionsCut = 0;
    Decimal cutValue;
    int ordersAffected = 0;

    friend bool operator==(const LimitImpact&, const LimitImpact&) = default;
};

/// The positions the draft would cut, by how much in total, and how many
/// entry orders it would shrink or cancel. A disabled draft cuts nothing.
LimitImpact impactOf(const AccountView& view, const RiskLimits& draft);

/// The hint under the basis choice: what the amount means at 20x leverage.
QString basisHint(const L& l10n, LimitBasis basis, const std::optional<Decimal>& example);

class ProtectionSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 520;

    ProtectionSection(UiContext& context, const AccountView& view, std::optional<RiskLimits> draft,
                      bool editable, QWidget* parent = nullptr);
    ~ProtectionSection() override;

    /// Applies limits to the account.
    std::function<QCoro::Task<void>(RiskLimits)> onLimitsChanged;
    /// The current unsaved draft, or none when nothing is pending.
    std::function<void(std::optional<RiskLimits>)> onDraftChanged;

    /// A new view of the account. New applied limits replace the draft only
    /// when nothing was pending.
    void setView(const AccountView& view, bool editable);

    const RiskLimits& draft() const { return draft_; }
    const RiskLimits& applied() const { return view_.limits(); }
    bool isDirty() const { return !(draft_ == applied()); }
    bool isEditable() const { return editable_; }
    /// True while an apply waits on the cut warning or on the account.
    bool isApplying() const { return applying_; }

    /// Applies the draft (after the cut warning when positions would be
    /// cut); nothing when clean or not editable. Asked again while the
    /// account still takes an earlier draft, it applies the draft as it is
    /// once that has ended.
    void apply();
    /// Returns the draft to the applied limits.
    void discard();

    LimitField* positionField() const { return positionField_; }
    LimitField* entryField() const { return entryField_; }
    /// The cut warning while it is open.
    MaterialDialog* cutWarning() const { return cutWarning_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void edit(RiskLimits next);
    void refresh();
    void arrangeFields(int width);
    QColor tint(const Theme& theme) const;
    QCoro::Task<void> applyDrafts();
    /// The limits the account took, none when nothing was sent or the
    /// account failed.
    QCoro::Task<std::optional<RiskLimits>> applyDraft();
    /// True for Apply, false for Cancel, none when dismissed.
    QCoro::Task<std::optional<bool>> askCutWarning(LimitImpact impact);

    UiContext& context_;
    AccountView view_;
    RiskLimits draft_;
    bool editable_;
    bool applying_ = false;
    // An apply asked for while the account was busy with the previous one.
    bool applyAgain_ = false;
    std::shared_ptr<bool> alive_;
    QPointer<MaterialDialog> cutWarning_;

    BlockPanel* panel_;
    IconGlyph* statusIcon_;
    ElidedLabel* title_;
    TextBlock* statusText_;
    M3Switch* switch_;
    QWidget* fieldsBox_;
    QBoxLayout* fieldsLayout_;
    LimitField* positionField_;
    LimitField* entryField_;
    QLabel* basisCaption_;
    SegmentedButton* basisChoice_;
    MiniBadge* basisBadge_;
    TextBlock* basisHint_;
    QWidget* dirtyNote_;
    TextBlock* dirtyText_;
    M3Button* applyButton_;
    M3Button* cancelButton_;
    QWidget* usageBox_;
    ElidedLabel* usageCaption_;
    ElidedLabel* usageValue_;
    UsageBar* usageBar_;
};

} // namespace stelmar::ui
