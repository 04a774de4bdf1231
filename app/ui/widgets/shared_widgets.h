#pragma once

// Small display widgets the workspace screens share, and the one rule that
// decides whether an account is protected.

#include "domain/models/time_point.h"
#include "runtime/account_view.h"
#include "ui/state/ui_context.h"
#include "ui/widgets/kit.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace stelmar::ui {

enum class ProtectionStatus { protecting, error, idle };

/// An account's protection status with its colour and the reason shown.
struct ProtectionStatusInfo {
    ProtectionStatus status;
    QColor color;
    QString text;
};

/// Whether the account is protected, and why not. The status dot, the
/// protection section and the status bar all ask this one rule, so they
/// always agree. A stored error wins over everything else.
ProtectionStatusInfo protectionStatusOf(const UiContext& context, const AccountView& view);

/// A tool tip that shows `text` exactly as written. Tool tips guess their
/// format from the text, so an account label or an exchange error that
/// looks like markup would be drawn as markup; such text is handed over as
/// escaped rich text instead. Other text is returned as it is.
QString plainToolTip(const QString& text);

/// Gives `widget` the tooltip `text` (plain, as above) and tells assistive
/// technology the text itself as the description: left to itself it would
/// read the escaped tooltip. Nothing is set when nothing changed.
void setPlainToolTip(QWidget* widget, const QString& text);

/// A coloured circle with a soft glow; its tooltip is the status text.
class ProtectionDot : public QWidget {
    Q_OBJECT
public:
    ProtectionDot(UiContext& context, double size, QWidget* parent = nullptr);
    void setView(const AccountView& view);
    const ProtectionStatusInfo& status() const { return status_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    UiContext& context_;
    double size_;
    std::optional<AccountView> view_;
    ProtectionStatusInfo status_{ProtectionStatus::idle, QColor(), QString()};
};

/// A small pill of text: tinted fill when filled, outlined otherwise.
class MiniBadge : public QWidget {
    Q_OBJECT
public:
    MiniBadge(UiContext& context, QWidget* parent = nullptr);
    void setBadge(const QString& text, std::function<QColor(const Theme&)> color, bool filled);
    const QString& text() const { return text_; }
    QColor color() const { return color_(context_.theme()); }
    bool filled() const { return filled_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
    QString text_;
    std::function<QColor(const Theme&)> color_;
    bool filled_ = true;
};

/// DEMO or REAL, filled, in the warning or live colour.
class AccountModeBadge : public MiniBadge {
    Q_OBJECT
public:
    AccountModeBadge(UiContext& context, bool isDemo, QWidget* parent = nullptr);
    void setDemo(bool isDemo);

private:
    UiContext& context_;
    bool isDemo_;
};

/// A section title with a count pill.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(UiContext& context, QWidget* parent = nullptr);
    void setHeader(const QString& title, int count);

private:
    UiContext& context_;
    ElidedLabel* title_;
    QLabel* count_;
};

/// A panel with an icon, a title and a hint for a section with nothing in it.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(UiContext& context, Icon icon, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& hint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
    QLabel* title_;
    QLabel* hint_;
};

/// A red note with an error message and, when given, a retry button.
class ErrorNote : public QWidget {
    Q_OBJECT
public:
    ErrorNote(UiContext& context, std::function<void()> onRetry = {}, QWidget* parent = nullptr);
    void setMessage(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
    QLabel* message_;
    M3Button* retry_ = nullptr;
};

/// A 1 px line across the width in the theme's border colour.
class Divider : public QWidget {
    Q_OBJECT
public:
    Divider(UiContext& context, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
};

/// A bordered panel around one child widget.
class BlockPanel : public QWidget {
    Q_OBJECT
public:
    BlockPanel(UiContext& context, QWidget* child, QMargins padding,
               std::optional<std::function<QColor(const Theme&)>> borderColor = std::nullopt,
               QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
    std::optional<std::function<QColor(const Theme&)>> borderColor_;
};

/// How much of a limit is used, as a bar that turns warning at 70 % and
/// danger at 90 %.
class UsageBar : public QWidget {
    Q_OBJECT
public:
    UsageBar(UiContext& context, double height = 6, QWidget* parent = nullptr);
    void setValue(double value);
    /// The filled fraction drawn (0 to 1).
    double shown() const;
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
    double height_;
    double value_ = 0;
};

/// "Data is N s old" once the last synchronisation is older than the
/// threshold; nothing while it is fresh. Ticks every second and changes
/// only when the shown number of seconds would change.
class StaleDataNotice : public QWidget {
    Q_OBJECT
public:
    StaleDataNotice(UiContext& context, std::chrono::milliseconds threshold, Clock clock = systemClock(),
                    QWidget* parent = nullptr);

    void setLastSyncAt(std::optional<Timestamp> lastSyncAt);
    /// The age shown, or none while the data is fresh.
    std::optional<Duration> age() const { return age_; }
    /// The text shown (empty while fresh).
    QString text() const;
    /// Re-reads the clock; the timer calls it every second.
    void tick();

private:
    std::optional<Duration> currentAge() const;
    void render();

    UiContext& context_;
    std::chrono::milliseconds threshold_;
    Clock clock_;
    std::optional<Timestamp> lastSyncAt_;
    std::optional<Duration> age_;
    QTimer timer_;
    IconGlyph* icon_;
    ElidedLabel* label_;
};

} // namespace stelmar::ui
