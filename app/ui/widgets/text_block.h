#pragma once

// Running text over lines of a set height, optionally cut to a number of
// lines with an ellipsis.

#include "ui/state/ui_context.h"
#include "ui/theme/text_styles.h"

#include <QWidget>

#include <array>
#include <cstddef>
#include <functional>

namespace stelmar::ui {

/// Text wrapped at word boundaries (anywhere when a word does not fit).
/// Each line takes the line height: a factor of the font's pixel size, or
/// the type scale's own line height of the role when no factor is set.
/// With a line limit, the last line shown ends in an ellipsis when the text
/// goes on.
class TextBlock : public QWidget {
    Q_OBJECT
public:
    TextBlock(UiContext& context, TextRole role, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    /// The colour as a function of the theme, so it follows theme changes.
    void setColorRole(std::function<QColor(const Theme&)> role);
    /// Line height as a factor of the font size (1.3 for a 12 px font is
    /// 15.6 px); 0 keeps the role's own line height.
    void setLineHeight(double factor);
    /// At most this many lines; 0 for as many as the text needs.
    void setMaxLines(int lines);
    /// Takes all the width a layout offers and hints at the width it has
    /// (at least 120 px) rather than at the text's own width: for text that
    /// fills the rest of a row.
    void setFillsWidth(bool fills);

    /// The height of one line in pixels.
    double lineHeight() const;
    /// The lines the whole text takes at `width`, before any limit.
    int lineCountAt(int width) const;
    /// True when the line limit cuts the text at the current width.
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    int shownLines(int width) const;
    void forgetLineCounts();

    UiContext& context_;
    TextRole role_;
    double factor_ = 0;
    int maxLines_ = 0;
    bool fillsWidth_ = false;
    QString text_;
    std::function<QColor(const Theme&)> color_;
    // Layouts ask for the height at a few widths over and over: the line
    // counts of the last few widths asked, so the text is shaped once each.
    struct CachedLines {
        int width = -1;
        int lines = 1;
    };
    mutable int naturalWidth_ = -1;  // the whole text on one line; -1 until measured
    mutable std::array<CachedLines, 4> cache_{};
    mutable std::size_t nextCacheSlot_ = 0;
};

} // namespace stelmar::ui
