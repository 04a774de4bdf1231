/*
 * Edits the account's risk limits as a draft held beside the applied ones. User edits go through
 * edit(), which replaces draft_, redraws through refresh() and reports the pending draft via
 * onDraftChanged; Escape or Discard restore the applied limits. apply() runs one detached
 * applyDrafts coroutine at a time. Each applyDraft round first asks through a warning dialog if
 * impactOf finds positions above the new position limit, then hands the draft to onLimitsChanged.
 * A shared alive_ flag lets the coroutines and the dialog outlive the section without touching it.
 * setView takes new account views and adopts their limits only while nothing is pending.
 */
#include "ui/widgets/protection_section.h"
#include "ui/widgets/accessibility.h"

#include "runtime/detached_task.h"
#include "ui/format/formatters.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/limit_field.h"
#include "ui/widgets/shared_widgets.h"
#include "ui/widgets/text_block.h"

#include <QCoroSignal>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace stelmar::ui {

namespace {

// Examples of the basis hint: the amount when no limit is set, and the
// leverage the hint speaks of.
const Decimal kDefaultExample(100);
const Decimal kLeverageExample(20);
// Line height of the small explanatory notes, as a factor of the font size.
constexpr double kNoteLineHeight = 1.3;

// Sets the font and the WindowText palette colour of a plain QLabel.
void styleLabel(QLabel* label, const QFont& font, const QColor& color)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

bool isEscapeKey(const QKeyEvent* event)
{
    // Keypad Escape counts as Escape; any other modifier, such as Shift, means the key is not
    // taken as Escape.
    return event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QString usdtAmount(const Decimal& amount)
{
    return formatMoney(amount) + QStringLiteral(" USDT");
}

} // namespace

// Returns a zero impact for a disabled draft. Otherwise it counts the positions above the draft's
// position limit and adds up how far they exceed it, and counts the orders that are not
// reduce-only and are worth more than the entry limit. Example: with a limit of 1000 and positions
// worth 1500 and 800, positionsCut is 1 and cutValue is 500.
LimitImpact impactOf(const AccountView& view, const RiskLimits& draft)
{
    LimitImpact impact;
    if (!draft.enabled) {
        return impact;
    }
    AccountView::Changes changes;
    changes.limits = draft;
    // Order values follow the draft's basis.
    const AccountView preview = view.copyWith(std::move(changes));
    if (draft.hasPositionLimit()) {
        const Decimal& limit = *draft.maxPositionValue;
        for (const Position& position : preview.positions()) {
            // On a margin basis a position is measured by its initial margin, otherwise by its
            // notional value.
            const Decimal value =
                draft.basis == LimitBasis::margin ? position.initialMargin() : position.notional;
            if (value > limit) {
                ++impact.positionsCut;
                impact.cutValue += value - limit;
            }
        }
    }
    if (draft.hasEntryLimit()) {
        const Decimal& limit = *draft.maxEntryValue;
        for (const OpenOrder& order : preview.openOrders()) {
            if (!order.reduceOnly && preview.orderValueOf(order) > limit) {
                ++impact.ordersAffected;
            }
        }
    }
    return impact;
}

QString basisHint(const L& l10n, LimitBasis basis, const std::optional<Decimal>& example)
{
    // A missing or non-positive example falls back to 100. Example: with 500, the margin hint
    // pairs 500 with 10000 (500 × 20), and the notional hint pairs 500 with 25.00.
    const Decimal amount = example && example->isPositive() ? *example : kDefaultExample;
    if (basis == LimitBasis::margin) {
        return l10n.basisHintMargin(usdtAmount(amount), usdtAmount(amount * kLeverageExample));
    }
    // A division by 20 always ends; formatMoney shows two places.
    return l10n.basisHintNotional(usdtAmount(amount), usdtAmount(amount.divide(kLeverageExample)));
}

// The draft starts from the one passed in, else from the view's limits. alive_ is shared with the
// coroutines so they can tell when the section is gone.
ProtectionSection::ProtectionSection(UiContext& context, const AccountView& view, std::optional<RiskLimits> draft,
                                     bool editable, QWidget* parent)
    : QWidget(parent), context_(context), view_(view), draft_(draft.value_or(view.limits())), editable_(editable),
      alive_(std::make_shared<bool>(true))
{
    // Clicking anywhere in the section puts focus inside it, so Enter and
    // Escape reach it; it never takes focus by itself.
    setFocusPolicy(Qt::ClickFocus);

    // Everything below sits in this widget, which the BlockPanel later wraps in 16 px padding.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: state icon, title with the status, the protection switch.
    auto* header = new QHBoxLayout();
    header->setSpacing(0);
    statusIcon_ = new IconGlyph(context, Icon::shield, 20, content);
    statusIcon_->setObjectName(QStringLiteral("protectionIcon"));
    header->addWidget(statusIcon_, 0, Qt::AlignVCenter);
    header->addSpacing(8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    title_ = new ElidedLabel(context, TextRole::titleMedium, content);
    title_->setWeight(700);
    titles->addWidget(title_);
    statusText_ = new TextBlock(context, TextRole::bodySmall, content);
    statusText_->setObjectName(QStringLiteral("protectionStatus"));
    statusText_->setMaxLines(2);
    titles->addWidget(statusText_);
    header->addLayout(titles, 1);
    switch_ = new M3Switch(context, content);
    switch_->setObjectName(QStringLiteral("protectionSwitch"));
    header->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(16);

    // The two limit fields.
    const L& l = context.l10n();
    positionField_ = new LimitField(context, l.maxPositionValue(), l.maxPositionHint(), draft_.maxPositionValue);
    positionField_->setObjectName(QStringLiteral("positionLimitField"));
    entryField_ = new LimitField(context, l.maxEntryValue(), l.maxEntryHint(), draft_.maxEntryValue);
    entryField_->setObjectName(QStringLiteral("entryLimitField"));
    // arrangeFields switches this box between a row and a column depending on the width.
    fieldsBox_ = new QWidget(content);
    fieldsLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, fieldsBox_);
    fieldsLayout_->setContentsMargins(0, 0, 0, 0);
    fieldsLayout_->setSpacing(16);
    positionField_->setParent(fieldsBox_);
    entryField_->setParent(fieldsBox_);
    fieldsLayout_->addWidget(positionField_, 1, Qt::AlignTop);
    fieldsLayout_->addWidget(entryField_, 1, Qt::AlignTop);
    column->addWidget(fieldsBox_);
    column->addSpacing(16);
    column->addWidget(new Divider(context, content));
    column->addSpacing(14);

    // Basis choice with its hint.
    auto* basisRow = new QWidget(content);
    basisRow->setObjectName(QStringLiteral("basisRow"));
    WrapLayout::Options wrapOptions;
    wrapOptions.spacing = 12;
    wrapOptions.runSpacing = 8;
    wrapOptions.centreRuns = true;
    wrapOptions.clampToWidth = true;
    auto* wrap = new WrapLayout(wrapOptions, basisRow);
    basisCaption_ = new QLabel(basisRow);
    wrap->addWidget(basisCaption_);
    basisChoice_ = new SegmentedButton(context, basisRow);
    basisChoice_->setObjectName(QStringLiteral("basisChoice"));
    basisChoice_->setShowsCheckMark(false);
    basisChoice_->setTextRole(TextRole::labelMedium);
    // Compact: as high as the compact buttons.
    basisChoice_->setFixedHeight(Theme::buttonHeight);
    // Long segment names are cut rather than widening the card.
    basisChoice_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Together with the Maximum policy, the segments stay at least 160 px wide while never growing
    // past their hint.
    basisChoice_->setMinimumWidth(160);
    wrap->addWidget(basisChoice_);
    basisBadge_ = new MiniBadge(context, basisRow);
    basisBadge_->setObjectName(QStringLiteral("basisBadge"));
    wrap->addWidget(basisBadge_);
    column->addWidget(basisRow);
    column->addSpacing(8);
    basisHint_ = new TextBlock(context, TextRole::bodySmall, content);
    basisHint_->setObjectName(QStringLiteral("basisHint"));
    basisHint_->setLineHeight(kNoteLineHeight);
    basisHint_->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    column->addWidget(basisHint_);
    column->addSpacing(16);

    // Apply bar: the pending note, then Apply and Discard.
    dirtyNote_ = new QWidget(content);
    dirtyNote_->setObjectName(QStringLiteral("dirtyNote"));
    auto* noteRow = new QHBoxLayout(dirtyNote_);
    noteRow->setContentsMargins(0, 0, 0, 10);
    noteRow->setSpacing(6);
    auto* noteIcon = new IconGlyph(context, Icon::editNote, 16, dirtyNote_);
    noteIcon->setColorRole([](const Theme& t) { return AppSemantics::of(t).warning; });
    noteRow->addWidget(noteIcon, 0, Qt::AlignTop);
    dirtyText_ = new TextBlock(context, TextRole::bodySmall, dirtyNote_);
    dirtyText_->setObjectName(QStringLiteral("dirtyText"));
    dirtyText_->setLineHeight(kNoteLineHeight);
    dirtyText_->setColorRole([](const Theme& t) { return AppSemantics::of(t).warning; });
    noteRow->addWidget(dirtyText_, 1, Qt::AlignTop);
    column->addWidget(dirtyNote_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    applyButton_ = new M3Button(context, M3Button::Kind::filled, QString(), content);
    applyButton_->setObjectName(QStringLiteral("applyButton"));
    applyButton_->setIcon(Icon::check);
    // The Apply button has a success-coloured fill with black text.
    applyButton_->setFillRoles([](const Theme& t) { return AppSemantics::of(t).success; },
                               [](const Theme&) { return QColor(Qt::black); });
    buttons->addWidget(applyButton_, 0, Qt::AlignVCenter);
    cancelButton_ = new M3Button(context, M3Button::Kind::text, QString(), content);
    cancelButton_->setObjectName(QStringLiteral("discardButton"));
    buttons->addWidget(cancelButton_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The largest use of the position limit, while nothing is pending.
    usageBox_ = new QWidget(content);
    usageBox_->setObjectName(QStringLiteral("worstUsage"));
    auto* usageColumn = new QVBoxLayout(usageBox_);
    usageColumn->setContentsMargins(0, 16, 0, 0);
    usageColumn->setSpacing(6);
    auto* usageRow = new QHBoxLayout();
    usageRow->setSpacing(8);
    usageCaption_ = new ElidedLabel(context, TextRole::labelMedium, usageBox_);
    usageCaption_->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    usageRow->addWidget(usageCaption_, 1, Qt::AlignVCenter);
    usageValue_ = new ElidedLabel(context, TextRole::labelLarge, usageBox_);
    usageValue_->setObjectName(QStringLiteral("worstUsageValue"));
    usageValue_->setWeight(700);
    usageValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    usageRow->addWidget(usageValue_, 0, Qt::AlignVCenter);
    usageColumn->addLayout(usageRow);
    usageBar_ = new UsageBar(context, 6, usageBox_);
    usageColumn->addWidget(usageBar_);
    column->addWidget(usageBox_);

    // The tint is asked for on each paint, so it follows isDirty and the protection status;
    // refresh calls panel_->update for this reason.
    panel_ = new BlockPanel(context, content, QMargins(16, 16, 16, 16),
                            std::function<QColor(const Theme&)>([this](const Theme& t) { return tint(t); }), this);
    panel_->setObjectName(QStringLiteral("protectionPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel_);

    // The user's edits.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        RiskLimits::Changes changes;
        changes.enabled = on;
        edit(draft_.copyWith(changes));
    });
    // An emptied field sends no value together with the clear flag for this limit.
    positionField_->onChanged = [this](std::optional<Decimal> value) {
        RiskLimits::Changes changes;
        changes.maxPositionValue = value;
        changes.clearPositionLimit = !value.has_value();
        edit(draft_.copyWith(changes));
    };
    entryField_->onChanged = [this](std::optional<Decimal> value) {
        RiskLimits::Changes changes;
        changes.maxEntryValue = value;
        changes.clearEntryLimit = !value.has_value();
        edit(draft_.copyWith(changes));
    };
    // Enter inside a limit field applies the draft.
    positionField_->onSubmit = [this] { apply(); };
    entryField_->onSubmit = [this] { apply(); };
    connect(basisChoice_, &SegmentedButton::selectionChanged, this, [this](int index) {
        RiskLimits::Changes changes;
        // Index 0 is notional and 1 is margin, matching the order of the segments in refresh.
        changes.basis = index == 0 ? LimitBasis::notional : LimitBasis::margin;
        edit(draft_.copyWith(changes));
    });
    connect(applyButton_, &QAbstractButton::clicked, this, [this] { apply(); });
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { discard(); });

    // Texts and colours are rebuilt on each change that followContext reports.
    followContext(this, context_, [this] { refresh(); });
}

ProtectionSection::~ProtectionSection()
{
    *alive_ = false;
    // Rejecting the open dialog ends askCutWarning's wait, which then finds alive_ false and
    // leaves the members alone.
    if (cutWarning_) {
        // Settles a pending apply as dismissed; it sees the section is gone
        // and the dialog deletes itself.
        cutWarning_->reject();
    }
}

void ProtectionSection::setView(const AccountView& view, bool editable)
{
    const RiskLimits previous = view_.limits();
    view_ = view;
    editable_ = editable;
    // Adopts the new limits only when the draft still matched the old ones. A pending edit stays
    // as it was.
    if (!(view.limits() == previous) && draft_ == previous) {
        // Nothing was pending: the new limits show at once.
        draft_ = view.limits();
    }
    refresh();
}

void ProtectionSection::edit(RiskLimits next)
{
    draft_ = std::move(next);
    refresh();
    if (onDraftChanged) {
        // An edit that brings the draft back to the applied limits reports no pending draft.
        const std::optional<RiskLimits> pending = isDirty() ? std::optional<RiskLimits>(draft_) : std::nullopt;
        runGuarded("limits draft", [&] { onDraftChanged(pending); });
    }
}

void ProtectionSection::discard()
{
    // With nothing pending, Escape or Discard has no effect.
    if (!isDirty()) {
        return;
    }
    draft_ = applied();
    refresh();
    if (onDraftChanged) {
        runGuarded("limits draft", [&] { onDraftChanged(std::nullopt); });
    }
}

void ProtectionSection::apply()
{
    if (applying_) {
        // One apply at a time. An open warning is already the answer to
        // this draft; while the account is busy, the draft goes next.
        if (!cutWarning_ || !cutWarning_->isVisible()) {
            // The running applyDrafts loop sees this flag and sends the draft again after its
            // current round.
            applyAgain_ = true;
        }
        return;
    }
    runDetached(applyDrafts(), "protection section");
}

QCoro::Task<void> ProtectionSection::applyDrafts()
{
    // A copy of the flag stays valid after the section is deleted.
    const std::shared_ptr<bool> alive = alive_;
    applying_ = true;
    // The destructor runs however the coroutine ends and clears both flags, but only while the
    // section still exists.
    struct Done {
        ProtectionSection* section;
        std::shared_ptr<bool> alive;
        ~Done()
        {
            if (*alive) {
                section->applying_ = false;
                section->applyAgain_ = false;
            }
        }
    } done{this, alive};

    std::optional<RiskLimits> sent = co_await applyDraft();
    // Runs one more round per request that arrived during the last one. It stops early when the
    // draft is exactly what the account already took.
    while (*alive && applyAgain_) {
        applyAgain_ = false;
        if (sent && draft_ == *sent) {
            break;  // nothing new since the account took it
        }
        sent = co_await applyDraft();
    }
}

QCoro::Task<std::optional<RiskLimits>> ProtectionSection::applyDraft()
{
    // What the fields show is what gets applied.
    positionField_->showParsedAmount();
    entryField_->showParsedAmount();
    // Sends nothing when there is no pending change, the view is not editable or no handler is
    // set; an empty result means nothing was sent.
    if (!isDirty() || !editable_ || !onLimitsChanged) {
        co_return std::optional<RiskLimits>();
    }
    // The copy is what gets sent, so edits made while the dialog is open do not change it.
    const RiskLimits taken = draft_;
    const LimitImpact impact = impactOf(view_, taken);
    const std::shared_ptr<bool> alive = alive_;

    // Only positions over the new limit trigger the dialog; affected orders alone do not.
    if (impact.positionsCut > 0) {
        const std::optional<bool> answer = co_await askCutWarning(impact);
        // A closed dialog without an answer (nullopt) counts the same as Cancel.
        if (!*alive || answer != true) {
            co_return std::optional<RiskLimits>();  // the draft stays pending, the account untouched
        }
    }
    // Copies: the section may be gone by the time the account answers.
    const auto applyLimits = onLimitsChanged;
    const auto draftChanged = onDraftChanged;
    // The request starts before the pending draft is cleared to nothing.
    QCoro::Task<void> applying = applyLimits(taken);
    if (draftChanged) {
        runGuarded("limits draft", [&] { draftChanged(std::nullopt); });
    }
    try {
        co_await applying;
    } catch (...) {
        // The account's view shows what came of it; the draft stays pending
        // and is kept for the account again.
        qWarning().noquote() << "applying limits failed:" << QString::fromStdString(currentErrorText());
        // After a failure the draft is reported as pending again, provided the section still
        // exists and the draft still differs.
        if (*alive && isDirty() && onDraftChanged) {
            runGuarded("limits draft", [this] { onDraftChanged(draft_); });
        }
        co_return std::optional<RiskLimits>();
    }
    // The sent draft lets applyDrafts tell whether later edits brought anything new.
    co_return std::optional<RiskLimits>(taken);
}

// Yields true for the apply action, false for cancel, and nullopt for any other close or when the
// section is gone by then.
QCoro::Task<std::optional<bool>> ProtectionSection::askCutWarning(LimitImpact impact)
{
    const L& l = context_.l10n();
    const AppSemantics colors = context_.semantics();
    // Owned by the window, not the section: the dialog must outlive a section
    // removed while it is open, to settle this wait (see the destructor).
    auto* dialog = new MaterialDialog(context_, window());
    dialog->setObjectName(QStringLiteral("cutWarning"));
    dialog->setIcon(Icon::warningAmber);
    // The icon is recoloured to danger only if the dialog has a child named dialogIcon.
    if (auto* icon = dialog->findChild<IconGlyph*>(QStringLiteral("dialogIcon"))) {
        icon->setColorRole([](const Theme& t) { return AppSemantics::of(t).danger; });
    }
    dialog->setTitle(l.cutTitle());

    auto* content = new QWidget();
    content->setFixedWidth(420);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* body = new QLabel(l.cutBody(impact.positionsCut, formatMoney(impact.cutValue)), content);
    body->setObjectName(QStringLiteral("cutBody"));
    body->setWordWrap(true);
    styleLabel(body, textFont(TextRole::bodyLarge), context_.scheme().onSurface);
    column->addWidget(body);
    column->addSpacing(10);
    auto* tail = new TextBlock(context_, TextRole::bodySmall, content);
    tail->setObjectName(QStringLiteral("cutTail"));
    tail->setText(l.cutTail());
    tail->setLineHeight(kNoteLineHeight);
    tail->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    column->addWidget(tail);
    // The line about orders appears only when the entry limit affects some orders.
    if (impact.ordersAffected > 0) {
        column->addSpacing(8);
        auto* orders = new QLabel(l.cutOrders(), content);
        orders->setObjectName(QStringLiteral("cutOrders"));
        orders->setWordWrap(true);
        styleLabel(orders, textFont(TextRole::bodySmall), colors.muted);
        column->addWidget(orders);
    }
    dialog->setContent(content);

    // These codes come back as the result of QDialog::finished.
    constexpr int applyAnswer = 1;
    constexpr int cancelAnswer = 2;
    dialog->addAction(M3Button::Kind::text, l.cancel(), cancelAnswer)->setObjectName(QStringLiteral("cutCancel"));
    M3Button* confirm = dialog->addAction(M3Button::Kind::filled, l.limitsApply(), applyAnswer);
    confirm->setObjectName(QStringLiteral("cutApply"));
    // Only the background turns red; the label keeps the filled button's
    // own colour.
    confirm->setFillRoles([](const Theme& t) { return AppSemantics::of(t).danger; },
                          [](const Theme& t) { return t.scheme.onPrimary; });

    // Kept so that apply() and the destructor can see an open warning.
    cutWarning_ = dialog;
    const std::shared_ptr<bool> alive = alive_;
    QPointer<MaterialDialog> guard = dialog;
    dialog->openOverParent();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    // The guard skips deleteLater if the dialog is already gone.
    if (guard) {
        guard->deleteLater();
    }
    // Once the section is gone, no member may be touched, cutWarning_ included.
    if (!*alive) {
        co_return std::nullopt;
    }
    cutWarning_ = nullptr;
    if (result == applyAnswer) {
        co_return true;
    }
    if (result == cancelAnswer) {
        co_return false;
    }
    co_return std::nullopt;
}

void ProtectionSection::keyPressEvent(QKeyEvent* event)
{
    // Enter applies only from the limit fields (they take it themselves): a
    // focused button takes its own Enter, and on the switch or the basis
    // choice an Enter meant for them must not store a draft.
    if (isEscapeKey(event)) {
        discard();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProtectionSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // 32 is the panel's 16 px padding on both sides.
    arrangeFields(width() - 32);
}

void ProtectionSection::arrangeFields(int width)
{
    // The panel's 16 px padding on either side is not the fields' to use.
    const bool wide = width >= kWideFrom;
    const auto direction = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (fieldsLayout_->direction() != direction) {
        fieldsLayout_->setDirection(direction);
        // Wide rows use 20 px between the fields, stacked ones 16 px; the spacing changes only
        // when the direction does.
        fieldsLayout_->setSpacing(wide ? 20 : 16);
    }
}

// A pending draft wins over everything, then an active protection; otherwise the plain border
// colour is used.
QColor ProtectionSection::tint(const Theme& theme) const
{
    const AppSemantics colors = AppSemantics::of(theme);
    if (isDirty()) {
        return withOpacity(colors.warning, 0.55);
    }
    if (protectionStatusOf(context_, view_).status == ProtectionStatus::protecting) {
        return withOpacity(colors.success, 0.35);
    }
    return colors.border;
}

void ProtectionSection::refresh()
{
    const L& l = context_.l10n();
    const RiskLimits& appliedLimits = applied();
    const bool dirty = isDirty();
    const ProtectionStatusInfo status = protectionStatusOf(context_, view_);

    // The shield outline follows the draft's switch, while the colour follows the status computed
    // from the view.
    statusIcon_->setIcon(draft_.enabled ? Icon::shield : Icon::shieldOutline);
    statusIcon_->setColorRole([color = status.color](const Theme&) { return color; });
    title_->setText(l.protectionTitle());
    statusText_->setText(status.text);
    statusText_->setColorRole([color = status.color](const Theme&) { return color; });
    switch_->setChecked(draft_.enabled);
    switch_->setEnabled(editable_);
    setAccessibleNameOf(switch_, l.protectionTitle());
    // The section takes the focus on a click (so Enter and Escape reach it):
    // a focusable region has a name.
    setAccessibleNameOf(this, l.protectionTitle());

    positionField_->setTexts(l.maxPositionValue(), l.maxPositionHint());
    // The last argument marks the field as changed when the draft differs from the applied value.
    positionField_->setInputs(draft_.maxPositionValue, editable_,
                              draft_.maxPositionValue != appliedLimits.maxPositionValue);
    entryField_->setTexts(l.maxEntryValue(), l.maxEntryHint());
    entryField_->setInputs(draft_.maxEntryValue, editable_, draft_.maxEntryValue != appliedLimits.maxEntryValue);

    basisCaption_->setText(l.basisLabel());
    styleLabel(basisCaption_, textFont(TextRole::labelLarge), context_.scheme().onSurface);
    basisChoice_->setSegments({l.basisNotional(), l.basisMargin()});
    basisChoice_->setSelected(draft_.basis == LimitBasis::notional ? 0 : 1);
    basisChoice_->setEnabled(editable_);
    setAccessibleNameOf(basisChoice_, l.basisLabel());
    basisBadge_->setBadge(l.limitsNotApplied(), [](const Theme& t) { return AppSemantics::of(t).warning; }, false);
    // The "not applied" badge shows only while the draft's basis differs from the applied one.
    basisBadge_->setVisible(draft_.basis != appliedLimits.basis);
    // The hint's example uses the position limit if set, else the entry limit, else nothing (in
    // which case basisHint uses 100).
    const std::optional<Decimal> example =
        draft_.maxPositionValue ? draft_.maxPositionValue : draft_.maxEntryValue;
    basisHint_->setText(basisHint(l, draft_.basis, example));

    dirtyNote_->setVisible(dirty);
    dirtyText_->setText(l.limitsDirty() + QStringLiteral(" · ") + l.limitsDirtyHint());
    applyButton_->setText(l.limitsApply());
    cancelButton_->setText(l.limitsCancel());
    // Both buttons work only while a draft is pending and the view is editable.
    applyButton_->setEnabled(dirty && editable_);
    cancelButton_->setEnabled(dirty && editable_);

    const std::optional<double> usage = view_.worstPositionUsage();
    // The largest limit use is hidden while a draft is pending, and also when the view reports
    // none.
    usageBox_->setVisible(!dirty && usage.has_value());
    if (usage) {
        usageCaption_->setText(l.worstUsage());
        usageValue_->setText(formatPercent(*usage));
        const double value = *usage;
        usageValue_->setColorRole([value](const Theme& t) {
            const AppSemantics c = AppSemantics::of(t);
            // Same thresholds as the tiles: 0.9 or more is danger, 0.7 or more is warning.
            return value >= 0.9 ? c.danger : value >= 0.7 ? c.warning : t.scheme.onSurface;
        });
        usageBar_->setValue(value);
    }
    panel_->update();
}

} // namespace stelmar::ui
