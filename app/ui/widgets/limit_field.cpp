#include "ui/widgets/limit_field.h"
#include "ui/widgets/accessibility.h"

#include "ui/format/formatters.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/text_block.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace stelmar::ui {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',');
}

bool isKept(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || isSeparator(c);
}

// True when `shorter` is `longer` with at most one run of characters taken
// out: a deletion, nothing added.
bool isDeletionFrom(const QString& shorter, const QString& longer)
{
    if (shorter.size() > longer.size()) {
        return false;
    }
    qsizetype head = 0;
    while (head < shorter.size() && shorter.at(head) == longer.at(head)) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < shorter.size() - head &&
           shorter.at(shorter.size() - 1 - tail) == longer.at(longer.size() - 1 - tail)) {
        ++tail;
    }
    return head + tail == shorter.size();
}

// Focus that goes to another widget of the window, as opposed to the window
// losing activation or a menu or popup opening over it (focus comes back
// to the field afterwards, and the user goes on typing).
bool movesToAnotherWidget(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

void styleLabel(QLabel* label, TextRole role, const QColor& color)
{
    label->setFont(textFont(role));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

QValidator::State LimitInputValidator::validate(QString& input, int& pos) const
{
    // Keep only digits and separators; the caret moves left by the number
    // of characters removed before it.
    QString kept;
    kept.reserve(input.size());
    int newPos = pos;
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (isKept(c)) {
            kept.append(c);
        } else if (i < pos) {
            --newPos;
        }
    }
    int separators = 0;
    for (const QChar c : kept) {
        separators += isSeparator(c) ? 1 : 0;
    }
    if (separators > 1) {
        return Invalid;  // the line edit keeps its previous text
    }
    if (kept.size() > kMaxLength && !isDeletionFrom(kept, accepted_)) {
        // A longer text can only come from the program; taking characters
        // out of it stays possible.
        if (accepted_.size() >= kMaxLength) {
            return Invalid;  // already full: the edit is refused
        }
        kept.truncate(kMaxLength);
    }
    input = kept;
    accepted_ = kept;
    pos = std::clamp(newPos, 0, static_cast<int>(input.size()));
    return Acceptable;
}

void LimitInputValidator::setAccepted(const QString& text)
{
    accepted_.clear();
    for (const QChar c : text) {
        if (isKept(c)) {
            accepted_.append(c);
        }
    }
}

LimitField::LimitField(UiContext& context, const QString& label, const QString& hint, std::optional<Decimal> value,
                       QWidget* parent)
    : QWidget(parent), context_(context), label_(label), hint_(hint), reported_(value),
      caption_(new ElidedLabel(context, TextRole::labelLarge, this)), input_(new InputDecoration(context, this)),
      suffix_(new QLabel(this)), statusIcon_(new IconGlyph(context, Icon::shieldMoon, 13, this)),
      statusLabel_(new ElidedLabel(context, TextRole::labelSmall, this)), hintLabel_(new TextBlock(context, TextRole::bodySmall, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    caption_->setObjectName(QStringLiteral("limitCaption"));
    column->addWidget(caption_);
    column->addSpacing(6);

    QLineEdit* line = input_->edit();
    line->setObjectName(QStringLiteral("limitEdit"));
    validator_ = new LimitInputValidator(line);
    line->setValidator(validator_);
    line->setPlaceholderText(QStringLiteral("0"));
    line->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
    putText(limitToInput(value));
    line->installEventFilter(this);
    suffix_->setObjectName(QStringLiteral("limitSuffix"));
    input_->setTrailing(suffix_);
    column->addWidget(input_);
    column->addSpacing(5);

    auto* statusRow = new QHBoxLayout();
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(5);
    statusIcon_->setObjectName(QStringLiteral("limitStatusIcon"));
    statusLabel_->setObjectName(QStringLiteral("limitStatus"));
    statusRow->addWidget(statusIcon_, 0, Qt::AlignVCenter);
    statusRow->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    column->addLayout(statusRow);
    column->addSpacing(3);

    hintLabel_->setObjectName(QStringLiteral("limitHint"));
    hintLabel_->setLineHeight(1.25);
    hintLabel_->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    column->addWidget(hintLabel_);

    connect(line, &QLineEdit::textChanged, this, [this](const QString& text) { onTextChanged(text); });
    connect(line, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    followContext(this, context_, [this] { restyle(); });
}

QLineEdit* LimitField::edit() const
{
    return input_->edit();
}

void LimitField::setTexts(const QString& label, const QString& hint)
{
    label_ = label;
    hint_ = hint;
    restyle();
}

void LimitField::setInputs(std::optional<Decimal> value, bool editable, bool changed)
{
    const bool restyleNeeded = editable != editable_ || changed != changed_;
    editable_ = editable;
    changed_ = changed;
    if (value != reported_) {
        // While the user types a pending amount the text stays theirs; once
        // the owner is back at the applied value (a discard) it follows.
        const bool typing = edit()->hasFocus() && changed;
        if (!typing) {
            reported_ = value;
            followingOwner_ = true;
            putText(limitToInput(value));
            followingOwner_ = false;
        }
    }
    if (restyleNeeded) {
        restyle();
    }
}

void LimitField::showParsedAmount()
{
    if (!typed_) {
        return;  // the owner's value, shown as it is stored
    }
    putText(limitToInput(parseLimitInput(edit()->text())));
}

void LimitField::putText(const QString& text)
{
    QLineEdit* line = edit();
    if (line->text() != text) {
        // The filters are for what the user types; a stored value shows
        // whole, whatever its sign or length.
        line->setValidator(nullptr);
        line->setText(text);
        line->setValidator(validator_);
    }
    validator_->setAccepted(text);
    typed_ = false;
}

void LimitField::onTextChanged(const QString& text)
{
    const std::optional<Decimal> parsed = parseLimitInput(text);
    restyle();
    if (followingOwner_ || parsed == reported_) {
        return;
    }
    reported_ = parsed;
    if (onChanged) {
        runGuarded("limit field change", [&] { onChanged(parsed); });
    }
}

bool LimitField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit()) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
                // Taken here, so the Enter binding around the field does not
                // apply a second time.
                if (editable_) {
                    showParsedAmount();
                    if (onSubmit) {
                        runGuarded("limit field submit", onSubmit);
                    }
                }
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            if (movesToAnotherWidget(static_cast<QFocusEvent*>(event)->reason())) {
                showParsedAmount();
            }
            restyle();
        } else if (event->type() == QEvent::FocusIn) {
            restyle();
        }
    }
    return QWidget::eventFilter(watched, event);
}

LimitField::Status LimitField::status() const
{
    if (changed_) {
        return Status::notApplied;
    }
    return parseLimitInput(edit()->text()) ? Status::active : Status::disabled;
}

QColor LimitField::statusColor() const
{
    const AppSemantics colors = context_.semantics();
    if (!editable_) {
        return colors.muted;
    }
    switch (status()) {
    case Status::notApplied:
        return colors.warning;
    case Status::active:
        return colors.success;
    case Status::disabled:
        break;
    }
    return colors.muted;
}

QString LimitField::statusText() const
{
    const L& l = context_.l10n();
    switch (status()) {
    case Status::notApplied:
        return l.limitsNotApplied();
    case Status::active:
        return l.limitActive();
    case Status::disabled:
        break;
    }
    return l.limitDisabled();
}

void LimitField::restyle()
{
    const AppSemantics colors = context_.semantics();
    const ColorScheme& scheme = context_.scheme();

    caption_->setText(label_);
    setAccessibleNameOf(edit(), label_);
    caption_->setColorRole([editable = editable_](const Theme& t) {
        return editable ? t.scheme.onSurface : AppSemantics::of(t).muted;
    });

    QFont editFont = textFont(TextRole::titleMedium, 600);
    edit()->setFont(editFont);
    edit()->setEnabled(editable_);
    // A pending amount is outlined in the warning colour while the field
    // can be edited; a disabled field keeps the theme's border.
    constexpr double kPendingWidth = 1.4;
    constexpr double kPendingFocusedWidth = 1.8;
    input_->setWarning(changed_ && editable_ ? std::optional<QColor>(colors.warning) : std::nullopt, kPendingWidth,
                       kPendingFocusedWidth);
    suffix_->setText(context_.l10n().usdt());
    styleLabel(suffix_, TextRole::labelMedium, colors.muted);
    (void)scheme;

    const Status current = status();
    statusIcon_->setIcon(current == Status::notApplied ? Icon::editNote
                         : current == Status::active   ? Icon::shieldOutline
                                                       : Icon::shieldMoon);
    const QColor accent = statusColor();
    statusIcon_->setColorRole([accent](const Theme&) { return accent; });
    statusLabel_->setText(statusText());
    statusLabel_->setColorRole([accent](const Theme&) { return accent; });

    hintLabel_->setText(hint_);
}

} // namespace stelmar::ui
