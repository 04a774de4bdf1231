/*
 * Wraps a string into lines of a set height and paints them, cutting to a line limit with an
 * ellipsis on the last line shown. Height requests go from heightForWidth through shownLines to
 * lineCountAt, which skips shaping when the whole text fits on one line and otherwise keeps the
 * line counts of the last four widths asked. A new text or a context change clears those counts
 * through forgetLineCounts; line height and line limit leave them, since neither changes how the
 * text wraps.
 */
#include "ui/widgets/text_block.h"
#include "ui/widgets/accessibility.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace stelmar::ui {

namespace {

// The direction is passed in so right-to-left text wraps and aligns as the widget's layout
// direction says.
QTextOption wrapOption(Qt::LayoutDirection direction)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    return option;
}

// Width a widget without a given width offers in its size hint: the text on
// one line, but no wider than a short paragraph.
constexpr int kHintWidth = 240;
// The least width a text that fills its row hints at.
constexpr int kFillHintWidth = 120;

} // namespace

TextBlock::TextBlock(UiContext& context, TextRole role, QWidget* parent)
    : QWidget(parent), context_(context), role_(role)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    followContext(this, context_, [this] {
        forgetLineCounts();
        updateGeometry();
        update();
    });
}

void TextBlock::setText(const QString& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    forgetLineCounts();
    setAccessibleNameOf(this, text);
    updateGeometry();
    update();
}

void TextBlock::setColorRole(std::function<QColor(const Theme&)> role)
{
    color_ = std::move(role);
    update();
}

void TextBlock::setLineHeight(double factor)
{
    factor_ = std::max(0.0, factor);
    updateGeometry();
    update();
}

void TextBlock::setMaxLines(int lines)
{
    maxLines_ = std::max(0, lines);
    updateGeometry();
    update();
}

void TextBlock::setFillsWidth(bool fills)
{
    fillsWidth_ = fills;
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    setSizePolicy(policy);
    updateGeometry();
}

void TextBlock::forgetLineCounts()
{
    naturalWidth_ = -1;
    cache_.fill(CachedLines{});
}

QFont TextBlock::font() const
{
    return textFont(role_);
}

double TextBlock::lineHeight() const
{
    if (factor_ > 0) {
        return factor_ * font().pixelSize();
    }
    return lineHeightOf(role_);
}

// An empty text or a width of zero or less counts as one line, so the widget keeps at least one
// line of height.
int TextBlock::lineCountAt(int width) const
{
    if (text_.isEmpty()) {
        return 1;
    }
    if (width <= 0) {
        return 1;
    }
    if (naturalWidth_ < 0) {
        naturalWidth_ = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
    }
    // The natural width is measured once per text and rounded up; any width at least that wide is
    // one line with no shaping.
    if (width >= naturalWidth_) {
        return 1;
    }
    for (const CachedLines& cached : cache_) {
        if (cached.width == width) {
            return cached.lines;
        }
    }
    QTextLayout layout(text_, font());
    layout.setTextOption(wrapOption(layoutDirection()));
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    lines = std::max(1, lines);
    // The cache is a ring of four: a fifth new width overwrites the oldest, so a layout that keeps
    // asking at a few widths shapes each of them once.
    cache_[nextCacheSlot_] = CachedLines{width, lines};
    nextCacheSlot_ = (nextCacheSlot_ + 1) % cache_.size();
    return lines;
}

int TextBlock::shownLines(int width) const
{
    const int lines = lineCountAt(width);
    return maxLines_ > 0 ? std::min(lines, maxLines_) : lines;
}

bool TextBlock::isElided() const
{
    return maxLines_ > 0 && lineCountAt(width()) > maxLines_;
}

int TextBlock::heightForWidth(int width) const
{
    // For 3 lines at a line height of 15.6 px this is ceil(46.8) = 47; with a limit of 2 it is
    // ceil(31.2) = 32.
    return static_cast<int>(std::ceil(shownLines(width) * lineHeight()));
}

QSize TextBlock::sizeHint() const
{
    if (fillsWidth_) {
        const int width = std::max(kFillHintWidth, this->width());
        return {width, heightForWidth(width)};
    }
    // Without fill, a text 300 px wide hints at 240 px with its wrapped height there; an empty
    // text hints at width 0 and, asked at 1 px, one line.
    const int natural = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
    const int width = std::min(natural, kHintWidth);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize TextBlock::minimumSizeHint() const
{
    // Zero width lets layouts squeeze it; the height never drops below one line.
    return {0, static_cast<int>(std::ceil(lineHeight()))};
}

void TextBlock::paintEvent(QPaintEvent*)
{
    if (text_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    const QFont textFont = font();
    painter.setFont(textFont);
    painter.setPen(color_ ? color_(context_.theme()) : context_.scheme().onSurface);
    const double slot = lineHeight();
    const int limit = maxLines_ > 0 ? maxLines_ : INT_MAX;
    const bool rtl = layoutDirection() == Qt::RightToLeft;

    QTextLayout layout(text_, textFont);
    layout.setTextOption(wrapOption(layoutDirection()));
    layout.beginLayout();
    int index = 0;
    // Lines past the limit are never laid out, so layout.lineCount cannot tell whether text
    // remains; cut below asks lineCountAt instead. A 14 px line in a 15.6 px slot starts 0.8 px
    // into the slot.
    for (QTextLine line = layout.createLine(); line.isValid() && index < limit; line = layout.createLine(), ++index) {
        line.setLineWidth(width());
        // Each line centred in its slot of the line height.
        line.setPosition(QPointF(0, index * slot + (slot - line.height()) / 2));
    }
    layout.endLayout();

    const int shown = std::min(layout.lineCount(), limit);
    const bool cut = maxLines_ > 0 && lineCountAt(width()) > maxLines_;
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (cut && i == shown - 1) {
            // The rest of the text, cut to the width with an ellipsis.
            const QString rest = text_.mid(line.textStart());
            // elidedText puts the whole remainder on one line cut to the widget width; in
            // right-to-left layout it is drawn against the right edge instead of at 0.
            const QFontMetricsF metrics(textFont);
            const QString elided = metrics.elidedText(rest, Qt::ElideRight, width());
            const double x = rtl ? width() - metrics.horizontalAdvance(elided) : 0;
            painter.drawText(QPointF(x, line.y() + line.ascent()), elided);
        } else {
            line.draw(&painter, QPointF(0, 0));
        }
    }
}

} // namespace stelmar::ui
