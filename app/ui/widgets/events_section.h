#pragma once

#include "domain/models/enforcement_event.h"
#include "ui/state/ui_context.h"
#include "ui/theme/icons.h"
#include "ui/widgets/mini_table.h"

#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace stelmar::ui {

class BlockPanel;
class ElidedLabel;
class EmptyState;
class IconGlyph;
class SectionHeader;

/// The icon of an event's kind.
Icon eventIcon(EnforcementKind kind);
/// The colour of an event's icon: danger for errors and failed actions,
/// warning for what needs a look, success for a settled action.
CellTone eventTone(const EnforcementEvent& event);

/// Text wrapped over as many lines as it needs, with a fixed line height.
class WrappedText : public QWidget {
    Q_OBJECT
public:
    WrappedText(UiContext& context, TextRole role, double lineHeight, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setTone(CellTone tone);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lineCount(int width) const;

    UiContext& context_;
    TextRole role_;
    double lineHeight_;
    QString text_;
    CellTone tone_ = CellTone::plain;
    mutable int cachedWidth_ = -1;
    mutable int cachedLines_ = 1;
};

/// One journal event: icon by kind (the full date as its tooltip), time,
/// symbol when there is one, and the message.
class EventTile : public QWidget {
    Q_OBJECT
public:
    EventTile(UiContext& context, QWidget* parent = nullptr);

    void setEvent(const EnforcementEvent& event);
    const std::optional<EnforcementEvent>& event() const { return event_; }

private:
    UiContext& context_;
    std::optional<EnforcementEvent> event_;
    IconGlyph* icon_;
    ElidedLabel* time_;
    ElidedLabel* symbol_;
    QWidget* symbolGap_;
    WrappedText* message_;
};

/// The latest enforcement events of the account, newest first: a header
/// counting all of them, then at most `maxRows` rows; an empty state when
/// there are none. Rows are reused from one list to the next.
class EventsSection : public QWidget {
    Q_OBJECT
public:
    EventsSection(UiContext& context, QWidget* parent = nullptr);

    void setEvents(const std::vector<EnforcementEvent>& events, int maxRows = 20);

    /// The rows shown, in order.
    std::vector<EventTile*> tiles() const;

private:
    void retranslate();

    UiContext& context_;
    SectionHeader* header_;
    EmptyState* empty_;
    QWidget* list_;
    BlockPanel* panel_;
    QVBoxLayout* rows_;
    std::vector<EventTile*> tiles_;     // every row made so far
    std::vector<QWidget*> dividers_;    // dividers_[i] sits above tiles_[i + 1]
    int shown_ = 0;
    int count_ = 0;
};

} // namespace stelmar::ui
