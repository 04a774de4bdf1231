/*
 * Decides which update prompt a running version gets and builds the widgets for both cases: a
 * danger banner for an unsupported version and a compact status entry for a newer one, each
 * running onUpdate from its button. openUpdatePage runs the dialog flow: it reads the update info,
 * the open positions and the URL opener from the providers, awaits showUpdateDialog, and opens the
 * download page only on acceptance and only for an http or https address. showUpdateDialog builds
 * the content, attaches FitToWindow to keep the notes inside the window, and resumes when
 * DialogOutcome settles.
 */
#include "ui/widgets/update_notice.h"

#include "runtime/detached_task.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace stelmar::ui {

namespace {

// The colour goes through the palette's WindowText role, which a QLabel draws its text with; the
// label's other palette entries stay as they were.
void styleLabel(QLabel* label, const QFont& font, const QColor& color)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* wrappingLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Texts from outside (release notes) are shown as they are, never as
    // markup or links.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// Plain text shown with a line height of `percent`, escaped so that nothing
// in it is read as markup.
QString withLineHeight(const QString& text, int percent)
{
    // Escaping comes before the newline replacement; in the other order the inserted br tags would
    // be escaped too. For a<b, a newline and c the result is a&lt;b<br>c inside the paragraph.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"line-height:%1%;margin:0\">%2</p>").arg(percent).arg(escaped);
}

void setLineHeightText(QLabel* label, const QString& text, int percent)
{
    // This replaces the plain-text format wrappingLabel set; withLineHeight has escaped the text,
    // so only its own paragraph and line breaks are read as markup.
    label->setTextFormat(Qt::RichText);
    label->setText(withLineHeight(text, percent));
}

// A filled button recoloured to danger keeps the filled button's label
// colour, as the other danger buttons do.
QColor dangerForeground(const Theme& theme)
{
    return theme.scheme.onPrimary;
}

} // namespace

// No info or no known running version gives none. Unsupported is checked first, so a version that
// is both unsupported and outdated gets unsupported rather than available.
UpdatePrompt updatePromptFor(const std::optional<AppUpdateInfo>& info, const std::optional<std::string>& runningVersion)
{
    if (!info || !runningVersion) {
        return UpdatePrompt::none;
    }
    if (info->isUnsupported(*runningVersion)) {
        return UpdatePrompt::unsupported;
    }
    if (info->isOutdated(*runningVersion)) {
        return UpdatePrompt::available;
    }
    return UpdatePrompt::none;
}

// ---- UnsupportedVersionBanner ----------------------------------------------

UnsupportedVersionBanner::UnsupportedVersionBanner(UiContext& context, std::function<void()> onUpdate,
                                                   QWidget* parent)
    : QWidget(parent), context_(context), title_(new QLabel(this)), body_(wrappingLabel(QStringLiteral("bannerBody"), this)),
      button_(new M3Button(context, M3Button::Kind::filled, QString(), this))
{
    setObjectName(QStringLiteral("unsupportedBanner"));
    // The banner takes the full width but, with Maximum vertically, no more height than its
    // wrapped texts need.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(this);
    // The last pixel of the bottom padding is the danger line.
    row->setContentsMargins(20, 12, 20, 13);
    row->setSpacing(0);

    auto* glyph = new IconGlyph(context, Icon::gppMaybe, 22, this);
    // Colours are given as functions of the theme, so they are read from each new theme rather
    // than fixed now.
    glyph->setColorRole([](const Theme& t) { return AppSemantics::of(t).danger; });
    row->addWidget(glyph, 0, Qt::AlignTop);
    row->addSpacing(12);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_->setObjectName(QStringLiteral("bannerTitle"));
    title_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(body_);
    row->addLayout(texts, 1);
    row->addSpacing(16);

    button_->setObjectName(QStringLiteral("updateButton"));
    button_->setIcon(Icon::openInNew);
    button_->setFillRoles([](const Theme& t) { return AppSemantics::of(t).danger; }, &dangerForeground);
    // onUpdate is moved into the slot, which runs it under runGuarded with the label update;
    // UpdateStatusEntry wires its button the same way.
    connect(button_, &QAbstractButton::clicked, this,
            [onUpdate = std::move(onUpdate)] { runGuarded("update", onUpdate); });
    row->addWidget(button_, 0, Qt::AlignTop);

    followContext(this, context_, [this] { retranslate(); });
}

// An unchanged version returns early; any other value, empty included, rebuilds the texts, since
// the body names the version.
void UnsupportedVersionBanner::setRunningVersion(const QString& version)
{
    if (version == version_) {
        return;
    }
    version_ = version;
    retranslate();
}

// Fonts and colours are applied again with the texts because styleLabel stores fixed values, not
// theme roles. The body is shown at 130 % line height, and the button is fixed to its new size
// hint after its label changes.
void UnsupportedVersionBanner::retranslate()
{
    const L& l = context_.l10n();
    const AppSemantics sem = context_.semantics();
    title_->setText(l.updateUnsupportedTitle());
    styleLabel(title_, textFont(TextRole::titleSmall, 700), sem.danger);
    styleLabel(body_, textFont(TextRole::bodySmall), context_.scheme().onSurface);
    setLineHeightText(body_, l.updateUnsupportedBody(version_), 130);
    button_->setText(l.updateAction());
    button_->setFixedSize(button_->sizeHint());
    update();
}

void UnsupportedVersionBanner::paintEvent(QPaintEvent*)
{
    const QColor danger = context_.semantics().danger;
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(danger, 0.14));
    // The 1 px danger line is the last row, the pixel the 13 px bottom margin keeps clear of
    // content.
    painter.fillRect(QRect(0, height() - 1, width(), 1), danger);
}

// ---- UpdateStatusEntry -----------------------------------------------------

UpdateStatusEntry::UpdateStatusEntry(UiContext& context, std::function<void()> onUpdate, QWidget* parent)
    : QWidget(parent), context_(context), text_(new ElidedLabel(context, TextRole::labelMedium, this)),
      button_(new M3Button(context, M3Button::Kind::text, QString(), this))
{
    setObjectName(QStringLiteral("updateStatusEntry"));
    // Maximum lets the entry shrink below its hint but never grow past it;
    // StatusBar::setUpdateEntry replaces the horizontal part with Preferred when it takes the
    // entry in.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* glyph = new IconGlyph(context, Icon::downloadForOffline, 15, this);
    glyph->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    row->addSpacing(6);

    text_->setObjectName(QStringLiteral("updateAvailableText"));
    text_->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    row->addSpacing(4);

    button_->setObjectName(QStringLiteral("updateButton"));
    button_->setHorizontalPadding(8);
    connect(button_, &QAbstractButton::clicked, this,
            [onUpdate = std::move(onUpdate)] { runGuarded("update", onUpdate); });
    row->addWidget(button_, 0, Qt::AlignVCenter);

    followContext(this, context_, [this] { retranslate(); });
}

void UpdateStatusEntry::setInfo(const AppUpdateInfo& info)
{
    const QString version = QString::fromStdString(info.latestVersion);
    // Only the latest version is kept; info with the same version leaves the texts as they are.
    if (version == latestVersion_) {
        return;
    }
    latestVersion_ = version;
    retranslate();
}

void UpdateStatusEntry::retranslate()
{
    const L& l = context_.l10n();
    text_->setText(l.updateAvailable(latestVersion_));
    button_->setText(l.updateAction());
    // Compact: 26 high, 8 px either side of the label.
    button_->setFixedSize(button_->sizeHint().width(), 26);
    // The new text and fixed button size change the entry's hint, so its layout is told to place
    // it again.
    updateGeometry();
}

// ---- Update dialog ---------------------------------------------------------

namespace {

// Settles once with the dialog's result, or with "rejected" when the dialog
// goes away unanswered (its window closed under it). Delivered from the
// event loop, never from inside the dialog's own destruction.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    // Both signals lead to settle: finished brings the dialog's result, destroyed stands for
    // Rejected, and done_ lets only the first through.
    explicit DialogOutcome(QDialog* dialog)
    {
        connect(dialog, &QDialog::finished, this, [this](int result) { settle(result); });
        connect(dialog, &QObject::destroyed, this, [this] { settle(QDialog::Rejected); });
    }

Q_SIGNALS:
    void settled(int result);

private:
    void settle(int result)
    {
        if (done_) {
            return;
        }
        done_ = true;
        // The emission is queued on this object, so whoever awaits settled resumes from the event
        // loop and not inside the dialog's finish or destruction.
        QMetaObject::invokeMethod(this, [this, result] { Q_EMIT settled(result); }, Qt::QueuedConnection);
    }

    bool done_ = false;
};

QWidget* updateDialogContent(UiContext& context, int openPositions, const AppUpdateInfo& info)
{
    const L& l = context.l10n();
    const AppSemantics sem = context.semantics();
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("updateDialogContent"));
    // Fixed at 440 px, which is also the width FitToWindow measures the notes' wrapped height at,
    // since the notes area's parent is this widget.
    content->setFixedWidth(440);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* body = wrappingLabel(QStringLiteral("updateDialogBody"), content);
    body->setText(l.updateDialogBody());
    styleLabel(body, textFont(TextRole::bodyMedium), context.scheme().onSurfaceVariant);
    column->addWidget(body);

    // The warning line about open positions appears only when at least one is open; the count goes
    // into the translated text.
    if (openPositions > 0) {
        column->addSpacing(12);
        auto* line = new QWidget(content);
        line->setObjectName(QStringLiteral("updatePositionsLine"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* glyph = new IconGlyph(context, Icon::warningAmber, 18, line);
        glyph->setColorRole([](const Theme& t) { return AppSemantics::of(t).warning; });
        row->addWidget(glyph, 0, Qt::AlignTop);
        auto* text = wrappingLabel(QStringLiteral("updatePositionsText"), line);
        text->setText(l.updateDialogPositions(openPositions));
        styleLabel(text, textFont(TextRole::bodyMedium, 600), sem.warning);
        row->addWidget(text, 1, Qt::AlignTop);
        column->addWidget(line);
    }

    // Notes that are missing or empty leave out the heading and the scroll area, and with them the
    // fitting, which looks this area up by name.
    if (info.notes && !info.notes->empty()) {
        column->addSpacing(16);
        auto* heading = new QLabel(l.updateNotes(), content);
        heading->setObjectName(QStringLiteral("updateNotesHeading"));
        styleLabel(heading, textFont(TextRole::labelSmall), sem.muted);
        column->addWidget(heading);
        column->addSpacing(2);
        // The notes scroll inside the dialog; how tall they may be is set
        // when the dialog is fitted into its window.
        auto* scroll = new QScrollArea(content);
        scroll->setObjectName(QStringLiteral("updateNotesScroll"));
        // A stop in the Tab order (the arrows scroll the notes), named after its heading.
        scroll->setAccessibleName(l.updateNotes());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        auto* notes = wrappingLabel(QStringLiteral("updateNotes"), scroll);
        notes->setAutoFillBackground(false);
        styleLabel(notes, textFont(TextRole::bodySmall), context.scheme().onSurfaceVariant);
        // Release notes are escaped and shown at 130 % line height; their newlines become line
        // breaks.
        setLineHeightText(notes, QString::fromStdString(*info.notes), 130);
        scroll->setWidget(notes);
        column->addWidget(scroll);
    }
    return content;
}

// Keeps the dialog inside its window, 24 px clear of each edge: the notes
// get the height that the rest of the dialog leaves and scroll within it, so
// the buttons below them stay in view. Fitted again when the dialog is shown
// (its wrapped texts then have their real width) and whenever the window
// changes size.
class FitToWindow : public QObject {
public:
    // Parented to the dialog, so it is deleted with it. The window is held as a QPointer, so once
    // the window is destroyed fit does nothing.
    FitToWindow(QDialog* dialog, QScrollArea* notes, QWidget* window)
        : QObject(dialog), dialog_(dialog), notes_(notes), window_(window)
    {
        // The size is set here, from the window's; the layout only places.
        dialog->layout()->setSizeConstraint(QLayout::SetNoConstraint);
        window->installEventFilter(this);
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Window resizes count only while the dialog is visible; the dialog's own show event
        // triggers the first fit. False is returned so both objects still receive every event.
        if ((watched == window_ && event->type() == QEvent::Resize && dialog_->isVisible()) ||
            (watched == dialog_ && event->type() == QEvent::Show)) {
            fit();
        }
        return false;
    }

private:
    static constexpr int kWindowMargin = 24;
    static constexpr int kLeastNotesHeight = 48;

    void fit()
    {
        // fitting_ keeps a fit from starting inside another.
        if (!window_ || fitting_) {
            return;
        }
        fitting_ = true;
        QWidget* text = notes_->widget();
        // The full height of the notes at the content's width, the height they would need with no
        // scrolling.
        const int full = text->heightForWidth(notes_->parentWidget()->width());
        // The rest of the dialog, as it is laid out now.
        QLayout* layout = dialog_->layout();
        layout->activate();
        const int width = dialog_->width();
        const int rest = dialog_->height() - notes_->height();
        // For a 700 px window, 300 px for the rest of the dialog and notes needing 500 px, room is
        // 700 - 48 - 300 = 352, so the notes get 352 px with a scroll bar and the dialog 652 px.
        // Notes needing 200 px get exactly 200 and no scroll bar; in a 300 px window room is
        // negative and the notes keep the 48 px minimum.
        const int room = window_->height() - 2 * kWindowMargin - rest;
        const int height = std::max(kLeastNotesHeight, std::min(full, room));
        notes_->setFixedHeight(height);
        notes_->setVerticalScrollBarPolicy(full > height ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        dialog_->resize(width, rest + height);
        const QPoint centre = window_->mapToGlobal(window_->rect().center());
        // Centred on the window's centre in global coordinates, after the resize, so the half size
        // used is the new one.
        dialog_->move(centre - QPoint(dialog_->width() / 2, dialog_->height() / 2));
        fitting_ = false;
    }

    QDialog* dialog_;
    QScrollArea* notes_;
    QPointer<QWidget> window_;
    bool fitting_ = false;
};

} // namespace

QCoro::Task<bool> showUpdateDialog(UiContext& context, QWidget* parent, int openPositions, AppUpdateInfo info)
{
    const L& l = context.l10n();
    auto* dialog = new MaterialDialog(context, parent);
    dialog->setObjectName(QStringLiteral("updateDialog"));
    // The dialog deletes itself on close; if finished has not settled the outcome by then, the
    // destroyed signal settles it as Rejected.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(Icon::powerSettings);
    // The icon child is looked up by name; when none is found it keeps its default colour.
    if (auto* icon = dialog->findChild<IconGlyph*>(QStringLiteral("dialogIcon"))) {
        icon->setColorRole([](const Theme& t) { return AppSemantics::of(t).warning; });
    }
    dialog->setTitle(l.updateDialogTitle());
    dialog->setContent(updateDialogContent(context, openPositions, info));
    dialog->addAction(M3Button::Kind::text, l.cancel(), QDialog::Rejected)
        ->setObjectName(QStringLiteral("updateCancel"));
    M3Button* open = dialog->addAction(M3Button::Kind::filled, l.updateDialogOpen(), QDialog::Accepted);
    open->setObjectName(QStringLiteral("updateOpen"));
    open->setIcon(Icon::openInNew);
    // Fixed to its size hint now that its text and icon are set.
    open->setFixedSize(open->sizeHint());

    QWidget* window = parent ? parent->window() : nullptr;
    // Fitting is attached only when the notes area exists and the parent has a window to fit into.
    if (auto* notes = dialog->findChild<QScrollArea*>(QStringLiteral("updateNotesScroll")); notes && window) {
        new FitToWindow(dialog, notes, window);
    }

    // The outcome lives in this coroutine frame and is connected before the dialog opens, so no
    // result is missed.
    DialogOutcome outcome(dialog);
    dialog->openOverParent();
    const int result = co_await qCoro(&outcome, &DialogOutcome::settled);
    // True only for Accepted; cancelling, closing and destruction all give false.
    co_return result == QDialog::Accepted;
}

// Sums positions over every account in a size_t and casts to int at the end; an empty list gives
// 0.
int openPositionsOf(const std::vector<AccountView>& accounts)
{
    std::size_t count = 0;
    for (const AccountView& account : accounts) {
        count += account.positions().size();
    }
    return static_cast<int>(count);
}

// Does nothing without update info. Any exception from the providers, the dialog or the opener is
// caught and logged, so the coroutine never ends with an exception.
QCoro::Task<void> openUpdatePage(UiContext& context, QWidget* parent, UiProviders& providers)
{
    try {
        const std::optional<AppUpdateInfo> info = providers.updateInfo();
        if (!info) {
            co_return;
        }
        const int positions = openPositionsOf(providers.accounts());
        // Taken now: the providers are not touched once the dialog is open.
        UrlOpener openUrl = providers.urlOpener();
        const bool open = co_await showUpdateDialog(context, parent, positions, *info);
        if (!open) {
            co_return;
        }
        // StrictMode makes an address with characters it does not accept invalid instead of
        // repairing it; the scheme is compared in lower case, so HTTPS passes too.
        const QUrl address(QString::fromStdString(info->downloadUrl), QUrl::StrictMode);
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
            qWarning("Update: not an http or https address, not opened: %s", info->downloadUrl.c_str());
            co_return;
        }
        // The opener is awaited so its exceptions reach the catch below.
        co_await openUrl(info->downloadUrl);
    } catch (...) {
        qWarning("Update: the download page was not opened: %s", currentErrorText().c_str());
    }
}

} // namespace stelmar::ui

#include "update_notice.moc"
