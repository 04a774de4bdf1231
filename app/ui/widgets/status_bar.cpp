/*
 * Sums up the protection of a list of account views as one icon, colour and line, and draws the
 * bottom bar that shows it beside an optional update entry and a settings entry. setAccounts
 * stores the list and asks protectionSummary for the next summary; only when icon, colour or text
 * differ does render run, which recomputes summary_ and pushes it into the icon glyph and the
 * elided label. A click on the settings StatusEntry calls onToggleSection_ with the settings
 * section, and the owner reflects the open section back through setSection, which tints the entry
 * and bolds its label.
 */
#include "ui/widgets/status_bar.h"
#include "ui/widgets/accessibility.h"

#include "ui/widgets/shared_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace stelmar::ui {

// Counts error and protecting statuses over every account in one pass and keeps the first
// account's status for the all-idle case. For three accounts with one error and two protecting,
// the result is danger with the partial text for 2 of 3; with one error and none protecting it is
// the failed text; with no error and two protecting it is success with the count 2.
ProtectionSummary protectionSummary(const UiContext& context, const std::vector<AccountView>& accounts)
{
    const L& l = context.l10n();
    const AppSemantics colors = context.semantics();
    if (accounts.empty()) {
        return {Icon::shieldOutline, colors.muted, l.statusNoAccounts()};
    }
    int failed = 0;
    int protecting = 0;
    std::optional<ProtectionStatusInfo> first;
    for (const AccountView& view : accounts) {
        const ProtectionStatusInfo status = protectionStatusOf(context, view);
        if (!first) {
            first = status;
        }
        failed += status.status == ProtectionStatus::error ? 1 : 0;
        protecting += status.status == ProtectionStatus::protecting ? 1 : 0;
    }
    if (failed > 0) {
        const int total = static_cast<int>(accounts.size());
        return {Icon::shieldOutline, colors.danger,
                protecting > 0 ? l.statusProtectionPartial(protecting, total) : l.statusProtectionFailed()};
    }
    if (protecting > 0) {
        return {Icon::shield, colors.success,
                l.statusProtectionOn() + QStringLiteral(" \u00B7 ") + l.accountsCount(protecting)};
    }
    // Reached only with a non-empty list and no error or protecting status, so first is set and
    // every account is idle; the warning line is the first account's own reason.
    return {Icon::shieldOutline, colors.warning, first->text};
}

// ---- StatusEntry -----------------------------------------------------------

StatusEntry::StatusEntry(UiContext& context, Icon icon, QWidget* parent) : KitButton(context, parent), icon_(icon)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusEntry::setLabel(const QString& label)
{
    setText(label);
    setAccessibleNameOf(this, label);
    updateGeometry();
    update();
}

void StatusEntry::setSelected(bool selected)
{
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    updateGeometry();
    update();
}

// The weight goes from 500 to 700 when selected, which widens the label; that is why setSelected
// asks for a new geometry.
QFont StatusEntry::labelFont() const
{
    return textFont(TextRole::labelMedium, selected_ ? 700 : 500);
}

// With a label 60 px wide the hint is 2 + 10 + 15 + 6 + 60 + 1 + 10 + 2 = 106 px by 30 px; the
// extra pixel is the +1 the label rectangle gets in paintEvent.
QSize StatusEntry::sizeHint() const
{
    // 2 px margin and 10 px padding on each side; icon, 6 px gap, label.
    return {2 + 10 + 15 + 6 + QFontMetrics(labelFont()).horizontalAdvance(text()) + 1 + 10 + 2, 30};
}

void StatusEntry::paintEvent(QPaintEvent*)
{
    const ColorScheme& s = context_.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 0, -2, 0);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    if (selected_) {
        painter.fillPath(path, withOpacity(s.primary, 0.16));
    }
    // Pressed gives a 10 % overlay, hover 6 %, otherwise none; it is painted over the selected
    // tint, so both can show at once.
    painter.fillPath(path, withOpacity(s.onSurface, isDown() ? 0.10 : hovered() ? 0.06 : 0.0));
    const QColor iconColor = selected_ ? s.primary : context_.semantics().muted;
    const QColor textColor = selected_ ? s.primary : s.onSurface;
    double x = box.left() + 10;
    painter.setFont(iconFont(15));
    painter.setPen(iconColor);
    painter.drawText(QRectF(x, (height() - 15) / 2.0, 15, 15), Qt::AlignCenter, glyphOf(icon_));
    x += 15 + 6;
    painter.setFont(labelFont());
    painter.setPen(textColor);
    // The label runs from after the icon to 10 px short of the box's right edge plus one pixel,
    // the width sizeHint reserved for it.
    painter.drawText(QRectF(x, 0, box.right() - 10 - x + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (showsFocusRing()) {
        paintFocusRing(painter, box, 6, s.secondary);
    }
}

// ---- StatusBar -------------------------------------------------------------

StatusBar::StatusBar(UiContext& context, std::function<void(WorkspaceSection)> onToggleSection, QWidget* parent)
    : QWidget(parent), context_(context), onToggleSection_(std::move(onToggleSection)),
      summary_{Icon::shieldOutline, QColor(), QString()}
{
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row_ = new QHBoxLayout(this);
    // 1 px at the top for the border line.
    row_->setContentsMargins(14, 1, 6, 0);
    row_->setSpacing(0);
    icon_ = new IconGlyph(context_, Icon::shieldOutline, 15, this);
    icon_->setObjectName(QStringLiteral("summaryIcon"));
    text_ = new ElidedLabel(context_, TextRole::labelMedium, this);
    text_->setObjectName(QStringLiteral("summaryText"));
    text_->setWeight(600);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateGap_ = new QWidget(this);
    updateGap_->setFixedWidth(12);
    updateGap_->hide();
    settings_ = new StatusEntry(context_, Icon::settings, this);
    settings_->setObjectName(QStringLiteral("settingsEntry"));
    // The click only reports the settings section; whether that opens or closes it is up to the
    // callback, and setSection later mirrors the result.
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        runGuarded("toggle settings", [this] {
            if (onToggleSection_) {
                onToggleSection_(WorkspaceSection::settings);
            }
        });
    });
    row_->addWidget(icon_, 0, Qt::AlignVCenter);
    row_->addSpacing(8);
    row_->addWidget(text_, 1, Qt::AlignVCenter);
    row_->addWidget(updateGap_);
    row_->addSpacing(12);
    row_->addWidget(settings_, 0, Qt::AlignVCenter);
    // render is handed to followContext, so the summary and the settings label are also rebuilt
    // through that hook, not only when the accounts change.
    followContext(this, context_, [this] { render(); });
}

void StatusBar::setAccounts(const std::vector<AccountView>& accounts)
{
    // The list is stored even when the summary reads the same, so a later render works from the
    // latest accounts.
    accounts_ = accounts;
    // Every poll of every account lands here; a summary that reads the same
    // is neither laid out nor painted again.
    const ProtectionSummary next = protectionSummary(context_, accounts_);
    if (next.icon == summary_.icon && next.color == summary_.color && next.text == summary_.text) {
        return;
    }
    render();
}

void StatusBar::setSection(WorkspaceSection section)
{
    settings_->setSelected(section == WorkspaceSection::settings);
}

// Passing the current entry again returns early, so it is not deleted; a different entry or null
// removes the old one, hides it at once and deletes it later from the event loop.
void StatusBar::setUpdateEntry(QWidget* entry)
{
    if (entry == updateEntry_) {
        return;
    }
    if (updateEntry_) {
        row_->removeWidget(updateEntry_);
        updateEntry_->hide();
        updateEntry_->deleteLater();
    }
    updateEntry_ = entry;
    updateGap_->setVisible(entry != nullptr);
    if (entry) {
        // Reparenting makes the bar the owner; the entry sits right after the 12 px gap, which is
        // visible only while there is an entry.
        entry->setParent(this);
        // The entry may shrink; the summary keeps what it needs first.
        entry->setSizePolicy(QSizePolicy::Preferred, entry->sizePolicy().verticalPolicy());
        row_->insertWidget(row_->indexOf(updateGap_) + 1, entry, 0, Qt::AlignVCenter);
        entry->show();
    }
}

void StatusBar::render()
{
    summary_ = protectionSummary(context_, accounts_);
    icon_->setIcon(summary_.icon);
    const QColor color = summary_.color;
    // The colour is captured as a value, so icon and label keep it until render runs again.
    icon_->setColorRole([color](const Theme&) { return color; });
    text_->setText(summary_.text);
    text_->setColorRole([color](const Theme&) { return color; });
    settings_->setLabel(context_.l10n().settingsTitle());
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), context_.semantics().panel);
    // The top pixel row is the border, the row the layout's 1 px top margin leaves free.
    painter.fillRect(QRect(0, 0, width(), 1), context_.semantics().border);
}

} // namespace stelmar::ui
