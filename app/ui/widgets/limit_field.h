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

/// The filters of a limit amount's text, in this order: only digits, "."
/// and "," are kept; an edit that would hold a second separator (of either
/// kind) is refused; at most 15 characters are kept. An edit that adds to a
/// text already 15 long is refused, wherever the caret is, so a typed digit
/// never pushes the last one out.
class LimitInputValidator : public QValidator {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 15;

    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;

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
    /// user is not typing a pending amount in it.
    void setInputs(std::optional<Decimal> value, bool editable, bool changed);

    /// Rewrites the text to the amount it stands for ("1,000" is 1, so it
    /// becomes "1"), so what the field shows is what would be applied.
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
    void restyle();

    UiContext& context_;
    QString label_;
    QString hint_;
    bool editable_ = true;
    bool changed_ = false;
    std::optional<Decimal> reported_;
    ElidedLabel* caption_;
    InputDecoration* input_;
    QLabel* suffix_;
    IconGlyph* statusIcon_;
    ElidedLabel* statusLabel_;
    TextBlock* hintLabel_;
};

} // namespace stelmar::ui
