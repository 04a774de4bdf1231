#pragma once

// The input of one limit amount in USDT: a caption, a field that takes only
// a plain positive amount, a status line (active, off, not applied) and a
// hint.

#include "domain/models/decimal.h"
#include "ui/state/ui_context.h"
#include "ui/theme/icons.h"

#include <QValidator>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace stelmar::ui {

class ElidedLabel;
class IconGlyph;
class InputDecoration;
class TextBlock;

/// The filters of what the user types or pastes into a limit amount, in
/// this order: only digits, "." and "," are kept; an edit that would hold a
/// second separator (of either kind) is refused; at most 15 characters are
/// kept. An edit that adds to a text already 15 long is refused, wherever
/// the caret is, so a typed digit never pushes the last one out. A longer
/// text the program put in the field may still lose characters.
class LimitInputValidator : public QValidator {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 15;

    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;

    /// The text the program put in the field without these filters; the
    /// next edit counts from it.
    void setAccepted(const QString& text);

private:
    // The last text this validator accepted: the text before the edit.
    mutable QString accepted_;
};

class LimitField : public QWidget {
    Q_OBJECT
public:
    /// What the status line says.
    enum class Status { notApplied, active, disabled };

    LimitField(UiContext& context, const QString& label, const QString& hint, std::optional<Decimal> value,
               QWidget* parent = nullptr);

    /// Receives the amount the text stands for, each time it changes.
    std::function<void(std::optional<Decimal>)> onChanged;
    /// Runs when the user presses Enter in the field.
    std::function<void()> onSubmit;

    void setTexts(const QString& label, const QString& hint);
    /// The owner's settings. A new value replaces the text only while the
    /// user is not typing a pending amount in it. The value shows as it is,
    /// whatever its sign or length: the input filters are for typing only.
    void setInputs(std::optional<Decimal> value, bool editable, bool changed);

    /// Rewrites text the user typed to the amount it stands for ("1,000" is
    /// 1, so it becomes "1"), so what the field shows is what would be
    /// applied. A value the owner set stays as it is.
    void showParsedAmount();

    QLineEdit* edit() const;
    /// The last amount reported to the owner or taken from it.
    const std::optional<Decimal>& reported() const { return reported_; }
    Status status() const;
    QColor statusColor() const;
    QString statusText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTextChanged(const QString& text);
    /// Puts a text in the field past the input filters.
    void putText(const QString& text);
    void restyle();

    UiContext& context_;
    QString label_;
    QString hint_;
    bool editable_ = true;
    bool changed_ = false;
    std::optional<Decimal> reported_;
    LimitInputValidator* validator_ = nullptr;
    // The text is the user's: typed or pasted since the program last set it.
    bool typed_ = false;
    // The owner's value is being put in the field: it reports nothing back.
    bool followingOwner_ = false;
    ElidedLabel* caption_;
    InputDecoration* input_;
    QLabel* suffix_;
    IconGlyph* statusIcon_;
    ElidedLabel* statusLabel_;
    TextBlock* hintLabel_;
};

} // namespace stelmar::ui
