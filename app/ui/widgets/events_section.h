#pragma once

#include "domain/models/enforcement_event.h"
#include "ui/state/ui_context.h"
#include "ui/theme/icons.h"
#include "ui/widgets/mini_table.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace stelmar::ui {

class BlockPanel;
class ElidedLabel;
class EmptyState;
class IconGlyph;
class SectionHeader;
class TextBlock;

/// The icon of an event's kind.
Icon eventIcon(EnforcementKind kind);
/// The colour of an event's icon: danger for errors and failed actions,
/// warning for what needs a look, success for a settled action.
CellTone eventTone(const EnforcementEvent& event);

/// One journal event: icon by kind (the full date as its tooltip), time,
/// symbol when there is one, and the message.
class EventTile : public QWidget {
    Q_OBJECT
public:
    EventTile(UiContext& context, QWidget* parent = nullptr);

    /// Shows `event`; its times are formatted again even when it is the
    /// event already shown, in the time zone in force now.
    void setEvent(const EnforcementEvent& event);
    const std::optional<EnforcementEvent>& event() const { return event_; }
    /// Formats the time and the full date again, in the zone in force now.
    void showTimes();

private:
    UiContext& context_;
    std::optional<EnforcementEvent> event_;
    IconGlyph* icon_;
    ElidedLabel* time_;
    ElidedLabel* symbol_;
    QWidget* symbolGap_;
    TextBlock* message_;
};

/// The rows of the events list, one below the other with a 1 px divider
/// between neighbours. Placed by hand: the rows wrap, and a new event on top
/// moves rows rather than rewriting each one.
class EventRows : public QWidget {
    Q_OBJECT
public:
    EventRows(UiContext& context, QWidget* parent = nullptr);

    void setRows(std::vector<EventTile*> rows);
    const std::vector<EventTile*>& rows() const { return rows_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    UiContext& context_;
    std::vector<EventTile*> rows_;
};

/// The latest enforcement events of the account, newest first: a header
/// counting all of them, then at most `maxRows` rows; an empty state when
/// there are none. A row keeps showing its event while the event stays in
/// the shown part of the list; a new event on top takes the row of the one
/// that dropped out at the bottom.
class EventsSection : public QWidget {
    Q_OBJECT
public:
    EventsSection(UiContext& context, QWidget* parent = nullptr);

    void setEvents(const std::vector<EnforcementEvent>& events, int maxRows = 20);

    /// The rows shown, in order.
    std::vector<EventTile*> tiles() const { return rows_->rows(); }

protected:
    bool event(QEvent* event) override;

private:
    void retranslate();

    UiContext& context_;
    SectionHeader* header_;
    EmptyState* empty_;
    EventRows* rows_;
    BlockPanel* panel_;
    int count_ = 0;
};

} // namespace stelmar::ui
