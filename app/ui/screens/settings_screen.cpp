/*
 * Shows the settings screen and sends each change the user makes to the settings commands. The
 * screen owns a scroll area with a centred Body, and Body holds the language picker, the theme
 * selector and two switches, grouped into rows. Each refresh calls Body::show with the providers'
 * current settings and the operating system's preferred locales. User input reaches the commands
 * through runCommand, or through runServiceChange for the two switches. The switches stay disabled
 * while their waiting flag is set, until the service answers. A settingsChanged signal or a change
 * of context then refreshes the screen in place.
 */
#include "ui/screens/settings_screen.h"
#include "ui/widgets/accessibility.h"

#include "app_state/settings_notifier.h"
#include "runtime/detached_task.h"
#include "ui/l10n/supported_locales.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/shared_widgets.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QScrollArea>
#include <QStyledItemDelegate>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace stelmar::ui {

namespace {

// Cap on the body's width; CentredColumn centres the body within any wider screen.
constexpr int kContentMaxWidth = 720;
// Compared with the row's width minus its 16 px left and right padding, not with the full width.
constexpr int kRowBreakpoint = 460;
constexpr int kPickerMaxWidth = 256;
// The segment order of the theme selector. show uses it to map the current mode to an index, and
// the click handler uses it to map an index back to a mode, so both sides must read this one
// array.
constexpr std::array kThemeSegments = {AppThemeMode::system, AppThemeMode::dark, AppThemeMode::light};

// Sets the colour through the palette's WindowText role, which is the role QLabel draws its text
// with.
void styleLabel(QLabel* label, const QFont& font, const QColor& color)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

std::vector<std::string> toStdList(const QStringList& list)
{
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const QString& item : list) {
        out.push_back(item.toStdString());
    }
    return out;
}

// Runs a settings command started by a control; nothing it throws goes on.
void runCommand(SettingsCommands* commands, std::function<QCoro::Task<void>(SettingsCommands&)> command)
{
    // A null target, for example once the screen is gone and the commands lambda yields null,
    // starts nothing.
    if (commands == nullptr) {
        return;
    }
    // The captureless lambda coroutine takes its arguments as parameters, so they are moved into
    // the coroutine frame. Captures would live in the lambda temporary, which dies before the task
    // resumes.
    runDetached([](SettingsCommands* target, std::function<QCoro::Task<void>(SettingsCommands&)> run)
                    -> QCoro::Task<void> { co_await run(*target); }(commands, std::move(command)),
                "Settings");
}

// Runs a change that goes through a host service and calls `done` once it
// has an answer (or failed), if the screen is still there.
void runServiceChange(SettingsCommands* commands, std::function<QCoro::Task<void>(SettingsCommands&)> command,
                      QPointer<QObject> screen, std::function<void()> done)
{
    // Same pattern as runCommand: the target, command, owner and callback are copied into the
    // coroutine frame as parameters.
    runDetached(
        [](SettingsCommands* target, std::function<QCoro::Task<void>(SettingsCommands&)> run,
           QPointer<QObject> owner, std::function<void()> finish) -> QCoro::Task<void> {
            // A failed change is only logged. `finish` still runs, so the waiting switch is
            // released either way.
            try {
                if (target != nullptr) {
                    co_await run(*target);
                }
            } catch (...) {
                qWarning("Settings: a change was not made: %s", currentErrorText().c_str());
            }
            // The QPointer turns null if the screen was deleted during the await; `finish` touches
            // the screen and so runs only while it exists.
            if (owner) {
                finish();
            }
        }(commands, std::move(command), std::move(screen), std::move(done)),
        "Settings");
}

// ---- Language picker ---------------------------------------------------------

constexpr int kValueRole = Qt::UserRole;
// kValueRole matches the default role that addItem stores its user data under, so each entry's
// code is read back from it. kMachineRole holds the bool set separately with setItemData.
constexpr int kMachineRole = Qt::UserRole + 1;

// One entry: its name on one line (cut with an ellipsis) and, for a
// machine-translated language, the muted mark after a gap of 8.
void paintEntry(QPainter& painter, UiContext& context, QRect box, const QString& text, bool machine,
                const QColor& color)
{
    // The mark and its 8 px gap come out of the text width first. For example, a 200 px box with a
    // 60 px mark leaves 132 px for the name. The width is clamped at 0 so a narrow box never gives
    // a negative width.
    const QFont font = textFont(TextRole::bodyMedium);
    const QFont markFont = textFont(TextRole::labelSmall);
    const QString mark = machine ? context.l10n().languageMachine() : QString();
    const int markWidth = machine ? QFontMetrics(markFont).horizontalAdvance(mark) : 0;
    const int textWidth = std::max(0, box.width() - (machine ? markWidth + 8 : 0));
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, textWidth);
    painter.drawText(QRect(box.left(), box.top(), textWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (machine) {
        painter.setFont(markFont);
        painter.setPen(context.semantics().muted);
        // QRect::right() is left + width - 1, so the +1 puts the mark's right edge exactly on the
        // box's right edge.
        painter.drawText(QRect(box.right() - markWidth + 1, box.top(), markWidth, box.height()),
                         Qt::AlignRight | Qt::AlignVCenter, mark);
    }
}

class LanguageDelegate : public QStyledItemDelegate {
public:
    LanguageDelegate(UiContext& context, QObject* parent) : QStyledItemDelegate(parent), context_(context) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // save and restore keep the font and pen changes from leaking to other items the view
        // paints.
        painter->save();
        const ColorScheme& s = context_.scheme();
        painter->fillRect(option.rect, s.surfaceContainer);
        // Hover and selection get the same 8% tint over the menu surface.
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            painter->fillRect(option.rect, withOpacity(s.onSurface, 0.08));
        }
        // Insets the entry by 12 px on each side, matching the 12 px text inset the closed picker
        // uses.
        paintEntry(*painter, context_, option.rect.adjusted(12, 0, -12, 0), index.data(Qt::DisplayRole).toString(),
                   index.data(kMachineRole).toBool(), s.onSurface);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Every popup row is 40 tall. The width adds 48 to the default so that the 12 px insets
        // taken in paint still leave room for the name.
        return {QStyledItemDelegate::sizeHint(option, index).width() + 48, 40};
    }

private:
    UiContext& context_;
};

// A dropdown field of the language setting: "system" (naming the language
// it means now), then every language. A stored code that no language has
// is shown as it is, as an extra entry, until the user picks another.
class LanguagePicker : public QComboBox {
public:
    LanguagePicker(UiContext& context, QWidget* parent) : QComboBox(parent), context_(context)
    {
        setObjectName(QStringLiteral("languagePicker"));
        // Parented to the picker, so the delegate is deleted with it.
        setItemDelegate(new LanguageDelegate(context, this));
        setMaximumWidth(kPickerMaxWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(40);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override { return {kPickerMaxWidth, 40}; }

    // The popup in the theme's menu colours, whatever window it opens in.
    void restyle()
    {
        const ColorScheme& s = context_.scheme();
        // Both the list view and its parent widget are recoloured. A null parent is skipped.
        for (QWidget* widget : {static_cast<QWidget*>(view()), view()->parentWidget()}) {
            if (widget == nullptr) {
                continue;
            }
            QPalette palette = widget->palette();
            palette.setColor(QPalette::Base, s.surfaceContainer);
            palette.setColor(QPalette::Window, s.surfaceContainer);
            palette.setColor(QPalette::Text, s.onSurface);
            palette.setColor(QPalette::WindowText, s.onSurface);
            widget->setPalette(palette);
        }
        update();
    }
    QSize minimumSizeHint() const override { return {120, 40}; }

    // Rebuilds the entries only when they change, so an open popup and the
    // focus survive an unrelated settings change.
    void setInputs(const std::string& value, const AppLanguage& systemLanguage)
    {
        struct Entry {
            QString text;
            std::string value;
            bool machine;
        };
        std::vector<Entry> entries;
        // The first entry is "system" followed by the native name of the language it resolves to
        // now. Its text therefore changes when the system language does, and that change rebuilds
        // the list.
        entries.push_back({context_.l10n().languageSystem() + QStringLiteral(" · ") +
                               QString::fromStdString(systemLanguage.nativeName),
                           "system", false});
        // A stored code counts as known if it is "system" or the code of some listed language.
        bool known = value == "system";
        for (const AppLanguage& language : appLanguages()) {
            entries.push_back({QString::fromStdString(language.nativeName), language.code, language.machineTranslated});
            known = known || language.code == value;
        }
        // An unknown code, such as one left by an older list, is shown as its raw code with no
        // machine mark. This keeps findData below able to find the stored value.
        if (!known) {
            entries.push_back({QString::fromStdString(value), value, false});
        }

        // The list is the same only if the count and each entry's text, value and machine flag all
        // match. Any difference rebuilds the whole list.
        bool same = count() == static_cast<int>(entries.size());
        for (int i = 0; same && i < count(); ++i) {
            same = itemText(i) == entries[i].text &&
                   itemData(i, kValueRole).toString().toStdString() == entries[i].value &&
                   itemData(i, kMachineRole).toBool() == entries[i].machine;
        }
        if (!same) {
            // Blocks the combo's signals so that clearing and refilling the list do not report
            // index changes.
            const QSignalBlocker quiet(this);
            clear();
            for (const Entry& entry : entries) {
                addItem(entry.text, QString::fromStdString(entry.value));
                setItemData(count() - 1, entry.machine, kMachineRole);
            }
        }
        // The stored value is always among the entries (the unknown case added it above). The
        // current index moves only when it differs, and with signals blocked.
        const int index = findData(QString::fromStdString(value), kValueRole);
        if (index != currentIndex()) {
            const QSignalBlocker quiet(this);
            setCurrentIndex(index);
        }
    }

protected:
    // The wheel scrolls the page; it never changes the language on the way.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

    // Closed, the picker changes nothing from the keyboard: a change of
    // language redraws the whole window, so the arrows, the paging keys and
    // typed letters open the list instead, where the user moves freely and
    // Enter picks (Escape leaves it as it was).
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            event->accept();
            // The key is still accepted, but an auto-repeat does not open the popup again while it
            // is already showing.
            if (!event->isAutoRepeat()) {
                showPopup();
            }
            return;
        default:
            break;
        }
        // A printable character other than Space, typed with no modifier except Shift or the
        // keypad flag, counts as typing. Ctrl and Alt combinations therefore still reach the base
        // class.
        const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                           event->key() != Qt::Key_Space &&
                           (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
        if (typed) {
            event->accept();
            showPopup();
            return;
        }
        // Every other key, including Space, Enter and Tab, keeps the stock combo box handling.
        QComboBox::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const AppSemantics sem = context_.semantics();
        const ColorScheme& s = context_.scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = hasFocus();
        // The border is thicker when focused. The box is inset by half the pen so the stroke stays
        // inside the widget: with a 1.6 pen the path runs from 0.8 to width - 0.8.
        const double pen = focused ? 1.6 : 1.0;
        const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        painter.fillPath(path, sem.panel);
        painter.setPen(QPen(focused ? s.primary : sem.border, pen));
        painter.drawPath(path);

        // A 24 px arrow, 12 px from the right edge and centred vertically. On a 256 px picker it
        // starts at x = 220.
        const QRect arrow(width() - 12 - 24, (height() - 24) / 2, 24, 24);
        painter.setFont(iconFont(24));
        painter.setPen(s.onSurfaceVariant);
        painter.drawText(arrow, Qt::AlignCenter, glyphOf(Icon::expandMore));
        // An empty combo has index -1 and shows only the arrow. Otherwise the text runs from x =
        // 12 to 8 px before the arrow: 200 px on a 256 px picker.
        if (currentIndex() >= 0) {
            paintEntry(painter, context_, QRect(12, 0, arrow.left() - 8 - 12, height()), currentText(),
                       itemData(currentIndex(), kMachineRole).toBool(), s.onSurface);
        }
    }

private:
    UiContext& context_;
};

// ---- Rows and groups -----------------------------------------------------

// A label with an optional hint and a control: side by side when the row
// is at least 460 wide inside its padding, otherwise the control under the
// texts, aligned left.
class SettingsRow : public QWidget {
public:
    SettingsRow(UiContext& context, const QString& objectName, QWidget* control, QWidget* parent)
        : QWidget(parent), context_(context), label_(new QLabel(this)), hint_(new QLabel(this)), control_(control),
          box_(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        setObjectName(objectName);
        label_->setObjectName(QStringLiteral("rowLabel"));
        label_->setWordWrap(true);
        hint_->setObjectName(QStringLiteral("rowHint"));
        hint_->setWordWrap(true);
        auto* texts = new QVBoxLayout();
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        texts->addWidget(label_);
        texts->addWidget(hint_);
        box_->setContentsMargins(16, 14, 16, 14);
        box_->addLayout(texts, 1);
        // The row takes ownership of the control, which was created without a parent.
        control_->setParent(this);
        // Assistive technology reads the label as the control's label.
        label_->setBuddy(control_);
        box_->addWidget(control_, 0, Qt::AlignVCenter);
        // Arranges once at construction, so the row has a direction and spacing before its first
        // resize.
        arrange(width());
    }

    void setTexts(const QString& label, const std::optional<QString>& hint, bool marked)
    {
        const AppSemantics sem = context_.semantics();
        label_->setText(label);
        // A marked row shows a muted label and a hint in the warning colour. This is how the
        // unavailable autostart is shown.
        styleLabel(label_, textFont(TextRole::bodyLarge), marked ? sem.muted : context_.scheme().onSurface);
        // With no hint, the hint label is hidden so it takes no space in the text column.
        hint_->setVisible(hint.has_value());
        hint_->setText(hint.value_or(QString()));
        styleLabel(hint_, textFont(TextRole::bodySmall), marked ? sem.warning : sem.muted);
    }

    bool isStacked() const { return box_->direction() == QBoxLayout::TopToBottom; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        arrange(event->size().width());
        QWidget::resizeEvent(event);
    }

private:
    void arrange(int width)
    {
        // For example, a 500 px row leaves 468 px and stays side by side, while a 480 px row
        // leaves 448 px and stacks.
        const bool side = width - 32 >= kRowBreakpoint;
        const auto direction = side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Returns early when nothing would change; `arranged_` makes sure the first call always
        // applies direction, spacing and alignment.
        if (box_->direction() == direction && box_->spacing() >= 0 && arranged_) {
            return;
        }
        arranged_ = true;
        box_->setDirection(direction);
        box_->setSpacing(side ? 16 : 10);
        // Stacked, the control sits at the top left under the texts rather than centred beside
        // them.
        box_->setAlignment(control_, side ? Qt::AlignVCenter : (Qt::AlignLeft | Qt::AlignTop));
    }

    UiContext& context_;
    QLabel* label_;
    QLabel* hint_;
    QWidget* control_;
    QBoxLayout* box_;
    bool arranged_ = false;
};

// A group title above a panel holding its rows.
class SettingsGroup : public QWidget {
public:
    // The rows go into one inner widget, which a BlockPanel wraps, so the group shows as a single
    // panel beneath the title.
    SettingsGroup(UiContext& context, const QString& objectName, std::vector<QWidget*> children, QWidget* parent)
        : QWidget(parent), title_(new QLabel(this))
    {
        setObjectName(objectName);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        title_->setObjectName(QStringLiteral("groupTitle"));
        title_->setContentsMargins(4, 0, 0, 8);
        column->addWidget(title_);
        auto* rows = new QWidget();
        auto* rowsBox = new QVBoxLayout(rows);
        rowsBox->setContentsMargins(0, 0, 0, 0);
        rowsBox->setSpacing(0);
        for (QWidget* child : children) {
            rowsBox->addWidget(child);
        }
        column->addWidget(new BlockPanel(context, rows, QMargins(), std::nullopt, this));
    }

    void setTitle(const QString& title, const QColor& color)
    {
        // The title is shown in upper case with 0.8 px of absolute letter spacing, whatever case
        // the text arrives in.
        title_->setText(title.toUpper());
        QFont font = textFont(TextRole::labelSmall);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        styleLabel(title_, font, color);
    }

private:
    QLabel* title_;
};

} // namespace

// ---- Body --------------------------------------------------------------------

class SettingsScreen::Body : public QWidget {
public:
    Body(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
    {
        setObjectName(QStringLiteral("settingsBody"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        title_ = new QLabel(this);
        title_->setObjectName(QStringLiteral("settingsTitle"));
        column->addWidget(title_);
        column->addSpacing(20);

        // The controls are created without parents; each SettingsRow below reparents its control
        // to itself.
        picker_ = new LanguagePicker(context, nullptr);
        theme_ = new SegmentedButton(context, nullptr);
        theme_->setObjectName(QStringLiteral("themeSelector"));
        theme_->setShowsCheckMark(false);
        // Both go through a host service: they show what it reached, not
        // what was clicked.
        tray_ = new M3Switch(context, nullptr);
        tray_->setObjectName(QStringLiteral("minimizeToTraySwitch"));
        // The switch does not flip itself on a click. It only reports turnRequested, and show sets
        // what it displays.
        tray_->setFlipsOnClick(false);
        autostart_ = new M3Switch(context, nullptr);
        autostart_->setObjectName(QStringLiteral("autostartSwitch"));
        autostart_->setFlipsOnClick(false);

        languageRow_ = new SettingsRow(context, QStringLiteral("languageRow"), picker_, nullptr);
        themeRow_ = new SettingsRow(context, QStringLiteral("themeRow"), theme_, nullptr);
        trayRow_ = new SettingsRow(context, QStringLiteral("minimizeToTrayRow"), tray_, nullptr);
        autostartRow_ = new SettingsRow(context, QStringLiteral("autostartRow"), autostart_, nullptr);

        // A Divider sits between the two rows of each group.
        appearance_ = new SettingsGroup(context, QStringLiteral("appearanceGroup"),
                                        {languageRow_, new Divider(context, nullptr), themeRow_}, this);
        column->addWidget(appearance_);
        column->addSpacing(18);
        system_ = new SettingsGroup(context, QStringLiteral("systemGroup"),
                                    {trayRow_, new Divider(context, nullptr), autostartRow_}, this);
        column->addWidget(system_);
        column->addStretch(1);
    }

    LanguagePicker* picker_;
    SegmentedButton* theme_;
    M3Switch* tray_;
    M3Switch* autostart_;
    // A change of that switch waits for the service's answer.
    bool trayWaiting_ = false;
    bool autostartWaiting_ = false;

    // Runs on every refresh. All texts are set again here because a change of language or context
    // must reach every label.
    void show(const SettingsView& settings, const std::vector<std::string>& preferred)
    {
        const L& l = context_.l10n();
        const AppSemantics sem = context_.semantics();
        styleLabel(title_, textFont(TextRole::headlineSmall, 700), context_.scheme().onSurface);
        title_->setText(l.settingsTitle());
        appearance_->setTitle(l.appearanceSection(), sem.muted);
        system_->setTitle(l.systemSection(), sem.muted);

        // The machine-translation note appears under the language label only when
        // isMachineTranslated says so for these settings and preferred locales.
        const bool machine = isMachineTranslated(settings, preferred);
        languageRow_->setTexts(l.language(), machine ? std::optional(l.languageMachineNote()) : std::nullopt, false);
        // Each control carries the label of its row.
        setAccessibleNameOf(picker_, l.language());
        setAccessibleNameOf(theme_, l.theme());
        setAccessibleNameOf(tray_, l.minimizeToTray());
        setAccessibleNameOf(autostart_, l.autoStart());
        // The picker gets the stored locale and the language "system" resolves to now, then takes
        // the current menu colours.
        picker_->setInputs(settings.locale, resolveSystemLanguage(preferred));
        picker_->restyle();

        themeRow_->setTexts(l.theme(), std::nullopt, false);
        theme_->setSegments({l.themeSystem(), l.themeDark(), l.themeLight()});
        // Selects the segment whose mode matches. A mode not in kThemeSegments leaves the
        // selection as it was.
        for (std::size_t i = 0; i < kThemeSegments.size(); ++i) {
            if (kThemeSegments[i] == settings.themeMode) {
                theme_->setSelected(static_cast<int>(i));
            }
        }

        // While a change waits, the switch keeps what it showed: the state
        // may already say the new value before the service has taken it.
        trayRow_->setTexts(l.minimizeToTray(), l.minimizeToTrayHint(), false);
        // While a change is waiting, the switch keeps what it showed. It shows the waiting state
        // until runServiceChange's callback clears the flag.
        if (!trayWaiting_) {
            tray_->setChecked(settings.minimizeToTray);
        }
        tray_->setWaiting(trayWaiting_);

        // When autostart is unavailable, the switch is disabled and the hint is replaced by the
        // unavailable text, shown as a marked row.
        const bool available = settings.autostartAvailable;
        autostartRow_->setTexts(l.autoStart(), available ? l.autoStartHint() : l.autoStartUnavailable(), !available);
        if (!autostartWaiting_) {
            autostart_->setChecked(settings.autostart);
        }
        autostart_->setEnabled(available);
        autostart_->setWaiting(autostartWaiting_);
    }

private:
    UiContext& context_;
    QLabel* title_;
    SettingsRow* languageRow_;
    SettingsRow* themeRow_;
    SettingsRow* trayRow_;
    SettingsRow* autostartRow_;
    SettingsGroup* appearance_;
    SettingsGroup* system_;
};

// ---- SettingsScreen ---------------------------------------------------------

namespace {

// Centres its one child and keeps it at most `maxWidth` wide.
class CentredColumn : public QWidget {
public:
    // Zero-stretch spacers on both sides with a stretch-1 child: the child fills the width up to
    // maxWidth, and the spacers share what is left.
    CentredColumn(QWidget* child, int maxWidth, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 20, 24, 32);
        row->addStretch(0);
        child->setMaximumWidth(maxWidth);
        row->addWidget(child, 1);
        row->addStretch(0);
    }
};

} // namespace

// By default the preferred locales come from QLocale().uiLanguages() each time the screen
// refreshes.
SettingsScreen::SettingsScreen(UiContext& context, UiProviders& providers, QWidget* parent)
    : SettingsScreen(context, providers, [] { return QLocale().uiLanguages(); }, parent)
{
}

SettingsScreen::SettingsScreen(UiContext& context, UiProviders& providers,
                               std::function<QStringList()> preferredLocales, QWidget* parent)
    : QWidget(parent), context_(context), providers_(providers), preferredLocales_(std::move(preferredLocales))
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    // Kept so refresh can give the scroll area an accessible name.
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    body_ = new Body(context, nullptr);
    auto* centred = new CentredColumn(body_, kContentMaxWidth, nullptr);
    scroll->setWidget(centred);
    // setWidget turns the fill on; the screen paints the page colour itself.
    centred->setAutoFillBackground(false);
    box->addWidget(scroll);

    // Because `self` is a QPointer, commands() yields null once the screen is gone, and runCommand
    // then starts nothing.
    QPointer<SettingsScreen> self(this);
    const auto commands = [self]() -> SettingsCommands* {
        return self ? self->providers_.settingsCommands() : nullptr;
    };
    // activated fires only on the user's pick. An empty value, or the locale already stored, sends
    // no command.
    connect(body_->picker_, QOverload<int>::of(&QComboBox::activated), this, [this, commands](int index) {
        const QString value = body_->picker_->itemData(index, Qt::UserRole).toString();
        const std::string code = value.toStdString();
        if (value.isEmpty() || code == providers_.settings().locale) {
            return;
        }
        runCommand(commands(), [code](SettingsCommands& c) { return c.setLocale(code); });
    });
    // Indices outside the three segments, such as -1 for no selection, are ignored.
    connect(body_->theme_, &SegmentedButton::selectionChanged, this, [commands](int index) {
        if (index < 0 || index >= static_cast<int>(kThemeSegments.size())) {
            return;
        }
        const AppThemeMode mode = kThemeSegments[static_cast<std::size_t>(index)];
        runCommand(commands(), [mode](SettingsCommands& c) { return c.setThemeMode(mode); });
    });
    // A switch that goes through a service asks once, then waits disabled
    // for the answer.
    const auto turnThroughService = [this, commands](bool Body::*waiting,
                                                     std::function<QCoro::Task<void>(SettingsCommands&)> command) {
        if (body_->*waiting) {
            return;
        }
        body_->*waiting = true;
        refresh();
        // `this` becomes the QPointer owner, so the completion callback is skipped if the screen
        // has been deleted by then.
        runServiceChange(commands(), std::move(command), this, [this, waiting] {
            body_->*waiting = false;
            refresh();
        });
    };
    connect(body_->tray_, &M3Switch::turnRequested, this, [turnThroughService](bool on) {
        turnThroughService(&Body::trayWaiting_, [on](SettingsCommands& c) { return c.setMinimizeToTray(on); });
    });
    connect(body_->autostart_, &M3Switch::turnRequested, this, [this, turnThroughService](bool on) {
        // The autostart switch is disabled when unavailable. This check also drops a request that
        // arrives after availability went away.
        if (!providers_.settings().autostartAvailable) {
            return;
        }
        turnThroughService(&Body::autostartWaiting_, [on](SettingsCommands& c) { return c.setAutostart(on); });
    });

    // A settings change or a context change (such as language or theme) refreshes the screen in
    // place; a context change also repaints the page colour.
    connect(&providers_, &UiProviders::settingsChanged, this, [this] { refresh(); });
    followContext(this, context_, [this] {
        refresh();
        update();
    });
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::paintEvent(QPaintEvent*)
{
    // Fills the whole screen with the surface colour, because the scroll viewport and the centred
    // column have their own fill turned off.
    QPainter(this).fillRect(rect(), context_.scheme().surface);
}

void SettingsScreen::refresh()
{
    try {
        // With no preferred-locales function, an empty list is passed.
        const QStringList preferred = preferredLocales_ ? preferredLocales_() : QStringList();
        body_->show(providers_.settings(), toStdList(preferred));
        // A stop in the Tab order (the keys scroll the page): named after it.
        setAccessibleNameOf(scroll_, context_.l10n().settingsTitle());
    } catch (...) {
        // A failing refresh is only logged. The screen keeps showing whatever it showed before.
        qWarning("Settings: the screen was not refreshed: %s", currentErrorText().c_str());
    }
}

} // namespace stelmar::ui
