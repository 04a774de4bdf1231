/*
 * Builds the main window's content and keeps it in step with the providers: an optional version
 * banner, the accounts sidebar, a stack holding either the account pane or the settings pane, and
 * the status bar. The selected account id, the open section and the per-account limit drafts are
 * held here. Each change to them, like each accountsChanged signal, goes through rebuild(), which
 * pushes the current list and selection into the sidebar, the status bar, the section stack and
 * the card. The account pane shows an empty page with an add button when there are no accounts,
 * else one scrolled card that is reused while the same account id stays shown. Add, rename and
 * remove run as detached coroutines that open a dialog, call AccountCommands and check a QPointer
 * to the workspace after each await before touching it again.
 */
#include "ui/screens/workspace.h"
#include "ui/widgets/accessibility.h"

#include "app_state/accounts_notifier.h"
#include "runtime/detached_task.h"
#include "ui/format/formatters.h"
#include "ui/screens/account_card.h"
#include "ui/screens/settings_screen.h"
#include "ui/widgets/accounts_sidebar.h"
#include "ui/widgets/update_notice.h"
#include "ui/widgets/shared_widgets.h"

#include <QCoroSignal>
#include <QDebug>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace stelmar::ui {

namespace {

// Keeps the scrolled card page as tall as the card needs at its width.
// QScrollArea fits a resizable page only on its own resize and layout
// requests, and a card whose content grows or shrinks at the same width
// (a new event row, the keys form folding) sends it neither: the page kept
// its old height and the card's column took the difference out of its
// sections, squashing the limit fields. So each relayout of the card first
// has the scroll area fit the page again, before the card lays itself out
// in it. The card's cached height-for-width in the page's row is dropped
// first: the card refreshes it only once its own relayout has run.
class CardPageFit : public QObject {
public:
    // Parented to the scroll area, so the filter is destroyed with it; `row` is the layout that
    // holds the card between its two stretches.
    CardPageFit(QScrollArea* scroll, QLayout* row) : QObject(scroll), scroll_(scroll), row_(row) {}

    // Cards are watched one after another as they are created; the filter is never removed, and a
    // card deleted later simply stops sending it events.
    void watch(QWidget* card) { card->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only layout requests of widgets are acted on; every other event and object passes
        // through untouched.
        if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
            static_cast<QWidget*>(watched)->updateGeometry();
            row_->invalidate();
            // sendEvent delivers at once instead of queueing, which is what puts the refit ahead
            // of the card's own handling of the request being filtered here.
            QEvent fit(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(scroll_, &fit);
        }
        // Returning false lets the card still receive and handle its layout request after the page
        // has been refitted.
        return false;
    }

private:
    QScrollArea* scroll_;
    QLayout* row_;
};

// Length limit of the rename field, raised to the current label's length when that is longer: a
// 52-character label gets a limit of 52, "Main" gets 40.
constexpr int kNameMaxLength = 40;

// An already finished task, returned by card callbacks when no account commands exist, so every
// callback still yields a Task to await.
QCoro::Task<void> nothingToDo()
{
    co_return;
}

// The header of the settings pane: its title, the close button and a
// border line along the bottom.
class SectionPaneHeader : public QWidget {
public:
    SectionPaneHeader(UiContext& context, std::function<void()> onBack, QWidget* parent)
        : QWidget(parent), context_(context)
    {
        setObjectName(QStringLiteral("settingsPaneHeader"));
        auto* row = new QHBoxLayout(this);
        // The bottom margin is one pixel larger than the top so the content never overlaps the
        // border line painted in the last pixel row.
        row->setContentsMargins(20, 8, 8, 8 + 1);
        row->setSpacing(0);
        title_ = new ElidedLabel(context_, TextRole::titleSmall, this);
        title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        back_ = new IconButton(context_, Icon::close, QString(), this);
        back_->setObjectName(QStringLiteral("backToAccountsButton"));
        // Compact density: 32 px, an 18 px glyph.
        back_->setIconSize(18);
        back_->setFixedSize(Theme::buttonHeight, Theme::buttonHeight);
        row->addWidget(title_, 1, Qt::AlignVCenter);
        row->addWidget(back_, 0, Qt::AlignVCenter);
        // The back action runs through runGuarded, so an exception it throws is logged and stops
        // there instead of leaving the click handler.
        connect(back_, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] { runGuarded("back", onBack); });
        // followContext runs this once now and again on every theme or language change; update()
        // repaints the border in the new theme's colour.
        followContext(this, context_, [this] {
            title_->setText(context_.l10n().settingsTitle());
            back_->setToolTip(context_.l10n().backToAccounts());
            setAccessibleNameOf(back_, context_.l10n().backToAccounts());
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Only the last pixel row is painted; the rest of the header is left to its children and
        // styling.
        painter.fillRect(QRect(0, height() - 1, width(), 1), context_.semantics().border);
    }

private:
    UiContext& context_;
    ElidedLabel* title_;
    IconButton* back_;
};

// The settings pane: Escape anywhere in it that nothing else took returns
// to the accounts.
class SettingsPane : public QWidget {
public:
    explicit SettingsPane(std::function<void()> onEscape) : onEscape_(std::move(onEscape)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The keypad flag is masked out so only plain Escape counts; Shift+Escape, for example,
        // keeps Shift and goes on to the base class.
        if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Accepting stops the key from propagating to the parent widgets.
            event->accept();
            runGuarded("leave the settings", onEscape_);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> onEscape_;
};

// Centres `child` in a row, as wide as the row allows up to its maximum.
QHBoxLayout* centredRow(QWidget* child, int maxWidth)
{
    // The child's stretch of 1000 against 1 on each side gives it nearly all spare width until its
    // maximum; past that the two stretches split the rest. For a 1000 px row and a 420 px maximum:
    // 290, 420, 290.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    child->setMaximumWidth(maxWidth);
    row->addStretch(1);
    row->addWidget(child, 1000);
    row->addStretch(1);
    return row;
}

} // namespace

// Each candidate is checked against every account, and at most accounts.size() labels can be
// taken, so the loop ends by n = size + 2. Labels "Bybit" and "Bybit 2" give "Bybit 3"; a list
// holding only "Bybit 3" gives "Bybit".
QString nextAccountLabel(const std::vector<AccountView>& accounts)
{
    const auto taken = [&accounts](const std::string& label) {
        return std::any_of(accounts.begin(), accounts.end(),
                           [&label](const AccountView& v) { return v.label() == label; });
    };
    const std::string base = "Bybit";
    if (!taken(base)) {
        return QString::fromStdString(base);
    }
    for (int n = 2;; ++n) {
        const std::string candidate = base + " " + std::to_string(n);
        if (!taken(candidate)) {
            return QString::fromStdString(candidate);
        }
    }
}

QCoro::Task<std::optional<QString>> askAccountName(UiContext& context, QWidget* parent, QString current)
{
    const L& l = context.l10n();
    // Held through a QPointer because the dialog can be destroyed with its parent while the
    // coroutine waits; it is checked again after the await.
    QPointer<MaterialDialog> dialog = new MaterialDialog(context, parent);
    dialog->setObjectName(QStringLiteral("renameDialog"));
    dialog->setTitle(l.accountRenameTitle());

    auto* content = new QWidget();
    content->setFixedWidth(360);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* field = new InputDecoration(context, content);
    field->setObjectName(QStringLiteral("accountNameField"));
    field->setLabel(l.accountNameLabel());
    QLineEdit* edit = field->edit();
    // A longer stored label is shown whole, never cut behind the user's back.
    const int maxLength = std::max(kNameMaxLength, static_cast<int>(current.size()));
    edit->setMaxLength(maxLength);
    edit->setText(current);
    auto* counter = new QLabel(content);
    counter->setObjectName(QStringLiteral("accountNameCounter"));
    counter->setAlignment(Qt::AlignRight);
    counter->setFont(textFont(TextRole::bodySmall));
    column->addWidget(field);
    column->addWidget(counter);
    dialog->setContent(content);
    dialog->addAction(M3Button::Kind::text, l.cancel(), QDialog::Rejected)
        ->setObjectName(QStringLiteral("cancelButton"));
    M3Button* save = dialog->addAction(M3Button::Kind::filled, l.save(), QDialog::Accepted);
    save->setObjectName(QStringLiteral("saveButton"));

    // Save is enabled only when the text has a non-blank character, while the counter counts the
    // raw text: "  ab " shows 5/40 and enables Save.
    const auto follow = [edit, save, counter, maxLength] {
        save->setEnabled(!edit->text().trimmed().isEmpty());
        counter->setText(QStringLiteral("%1/%2").arg(edit->text().size()).arg(maxLength));
    };
    follow();
    // Connected with `save` as the context, so the slot is dropped once the button is destroyed.
    QObject::connect(edit, &QLineEdit::textChanged, save, follow);
    // Return accepts only what Save would accept; blank text makes it do nothing. The slot's
    // context is the dialog, so it goes away with it.
    QObject::connect(edit, &QLineEdit::returnPressed, dialog.data(), [edit, dialog = static_cast<QDialog*>(dialog.data())] {
        if (!edit->text().trimmed().isEmpty()) {
            dialog->done(QDialog::Accepted);
        }
    });
    // Shared so the answer outlives the slot. This finished slot is connected before the one that
    // co_await adds, and Qt calls slots in connection order, so the answer is already stored when
    // the coroutine resumes.
    auto answer = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [answer, edit](int result) {
        if (result == QDialog::Accepted) {
            *answer = edit->text();
        }
    });

    dialog->openOverParent();
    // Focus and a full selection let typing replace the whole old name at once.
    edit->setFocus();
    edit->selectAll();
    // Resumes on any result: saved, cancelled or dismissed.
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) {
        // Deferred deletion, since the coroutine resumes from inside the dialog's own finished
        // emission.
        dialog->deleteLater();
    }
    // Empty unless the dialog finished Accepted.
    co_return *answer;
}

QCoro::Task<bool> confirmAccountRemoval(UiContext& context, QWidget* parent, QString label)
{
    const L& l = context.l10n();
    QPointer<MaterialDialog> dialog = new MaterialDialog(context, parent);
    dialog->setObjectName(QStringLiteral("removeDialog"));
    dialog->setTitle(l.accountRemoveTitle(label));
    auto* body = new QLabel(l.accountRemoveBody());
    body->setObjectName(QStringLiteral("removeDialogBody"));
    body->setWordWrap(true);
    body->setFixedWidth(400);
    dialog->setContent(body);
    dialog->addAction(M3Button::Kind::text, l.cancel(), QDialog::Rejected)
        ->setObjectName(QStringLiteral("cancelButton"));
    M3Button* remove = dialog->addAction(M3Button::Kind::filled, l.delete_(), QDialog::Accepted);
    remove->setObjectName(QStringLiteral("deleteButton"));
    // The fill colours are given as functions of the theme rather than fixed colours: the danger
    // colour behind, the on-primary colour for the text.
    remove->setFillRoles([](const Theme& t) { return AppSemantics::of(t).danger; },
                         [](const Theme& t) { return t.scheme.onPrimary; });

    // Starts false, so any result other than Accepted, including closing the dialog, answers no.
    auto confirmed = std::make_shared<bool>(false);
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(),
                     [confirmed](int result) { *confirmed = result == QDialog::Accepted; });
    dialog->openOverParent();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) {
        dialog->deleteLater();
    }
    co_return *confirmed;
}

// ---- Workspace -------------------------------------------------------------

Workspace::Workspace(UiContext& context, UiProviders& providers, QWidget* parent)
    : QWidget(parent), context_(context), providers_(providers)
{
    setObjectName(QStringLiteral("workspace"));
    // Both ids start from the provider's selection, so the first selectedAccountIdChanged with the
    // same id changes nothing.
    selectedId_ = providers_.selectedAccountId();
    providerSelectedId_ = selectedId_;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bannerSlot_ = new QWidget(this);
    bannerSlot_->setObjectName(QStringLiteral("bannerSlot"));
    auto* bannerBox = new QVBoxLayout(bannerSlot_);
    bannerBox->setContentsMargins(0, 0, 0, 0);
    // Stays hidden until refreshUpdatePrompt puts a banner into it.
    bannerSlot_->hide();
    column->addWidget(bannerSlot_);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // The coroutine actions run detached; reordering does nothing while no account commands exist.
    AccountsSidebar::Actions sidebarActions{
        [this](const AccountView& account) { select(account); },
        [this] { runDetached(addAccount(), "Workspace"); },
        [this](const AccountView& account) { runDetached(renameAccount(account), "Workspace"); },
        [this](const AccountView& account) { runDetached(removeAccount(account), "Workspace"); },
        [this](std::vector<std::string> ids) {
            if (AccountCommands* commands = providers_.accountCommands()) {
                runDetached(commands->reorderAccounts(std::move(ids)), "Workspace");
            }
        },
    };
    sidebar_ = new AccountsSidebar(context_, std::move(sidebarActions), this);
    body->addWidget(sidebar_);

    sections_ = new QStackedWidget(this);
    sections_->setObjectName(QStringLiteral("workspaceSections"));
    auto* accountPane = new QWidget(sections_);
    accountPane->setObjectName(QStringLiteral("accountPane"));
    // Index 0 is the empty page, index 1 the card scroll area; showAccountPane switches between
    // them.
    accountPane_ = new QStackedLayout(accountPane);
    emptyPage_ = buildEmptyPage();
    accountPane_->addWidget(emptyPage_);
    cardScroll_ = new QScrollArea(accountPane);
    cardScroll_->setObjectName(QStringLiteral("cardScroll"));
    cardScroll_->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width and the horizontal bar is off, so the card only ever
    // scrolls vertically.
    cardScroll_->setWidgetResizable(true);
    cardScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardScroll_->viewport()->setAutoFillBackground(false);
    auto* cardPage = new QWidget();
    cardPage->setAutoFillBackground(false);
    auto* cardColumn = new QVBoxLayout(cardPage);
    cardColumn->setContentsMargins(24, 20, 24, 32);
    cardColumn->setSpacing(0);
    cardRow_ = new QHBoxLayout();
    cardRow_->setContentsMargins(0, 0, 0, 0);
    // The card goes between these two stretches, at index 1, which centres it.
    cardRow_->addStretch(1);
    cardRow_->addStretch(1);
    cardColumn->addLayout(cardRow_);
    // The stretch under the row keeps a short card at the top of the page.
    cardColumn->addStretch(1);
    cardScroll_->setWidget(cardPage);
    cardFit_ = new CardPageFit(cardScroll_, cardRow_);
    // Whatever takes the focus in the card is scrolled into view: Tab, a
    // section handing the focus on, a dialog giving it back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus moved by a mouse press does not scroll, and nothing scrolls while the card pane is
        // hidden (settings open or no accounts).
        if (now == nullptr || !cardScroll_->isVisible() || QApplication::mouseButtons() != Qt::NoButton) {
            return;
        }
        if (card_ && card_->isAncestorOf(now)) {
            // The 24 px margins match the page's side margins, so a focused field lands clear of
            // the edges.
            cardScroll_->ensureWidgetVisible(now, 24, 24);
        }
    });
    accountPane_->addWidget(cardScroll_);
    // Section index 0 is the account pane and 1 the settings pane; rebuild relies on this order.
    sections_->addWidget(accountPane);
    settingsPane_ = buildSettingsPane();
    sections_->addWidget(settingsPane_);
    body->addWidget(sections_, 1);
    column->addLayout(body, 1);

    column->addWidget(new Divider(context_, this));
    statusBar_ = new StatusBar(context_, [this](WorkspaceSection section) { toggleSection(section); }, this);
    column->addWidget(statusBar_);

    // Each provider signal is handled through runGuarded, so an exception while refreshing is
    // logged instead of leaving the signal emission.
    connect(&providers_, &UiProviders::accountsChanged, this,
            [this] { runGuarded("show the accounts", [this] { rebuild(); }); });
    connect(&providers_, &UiProviders::selectedAccountIdChanged, this,
            [this] { runGuarded("show the selected account", [this] { selectionFromProviders(); }); });
    connect(&providers_, &UiProviders::updateInfoChanged, this,
            [this] { runGuarded("show the update information", [this] { refreshUpdatePrompt(); }); });
    // The first fill of every part from the current provider state.
    rebuild();
}

Workspace::~Workspace() = default;

std::optional<AccountView> Workspace::selected() const
{
    // The list is read fresh each time, so a selected id whose account was removed elsewhere falls
    // back to the first account.
    const std::vector<AccountView> accounts = providers_.accounts();
    if (accounts.empty()) {
        return std::nullopt;
    }
    if (selectedId_) {
        for (const AccountView& account : accounts) {
            if (account.id() == *selectedId_) {
                return account;
            }
        }
    }
    return accounts.front();
}

void Workspace::select(const AccountView& account)
{
    // Picking an account also leaves the settings, since the card is what the user asked to see.
    selectedId_ = account.id();
    section_ = WorkspaceSection::accounts;
    rebuild();
}

void Workspace::toggleSection(WorkspaceSection section)
{
    // With settings open, toggling settings returns to the accounts; from the accounts it opens
    // them.
    section_ = section_ == section ? WorkspaceSection::accounts : section;
    rebuild();
}

void Workspace::selectionFromProviders()
{
    const std::optional<std::string> id = providers_.selectedAccountId();
    // Only a change in the provider's id moves the selection: if it stays "a" while the user
    // picked "b" here, a repeated signal with "a" leaves "b" shown.
    if (id == providerSelectedId_) {
        return;
    }
    providerSelectedId_ = id;
    selectedId_ = id;
    rebuild();
}

void Workspace::rebuild()
{
    // The one place that writes the current state into the widgets; each state change ends by
    // calling it.
    const std::vector<AccountView> accounts = providers_.accounts();
    const std::optional<AccountView> shown = selected();
    // The account shown becomes the selection, so that the first account
    // shown while nothing was picked stays shown when the list is reordered.
    if (shown) {
        selectedId_ = shown->id();
    }
    sidebar_->setAccounts(accounts, shown ? std::optional<std::string>(shown->id()) : std::nullopt);
    statusBar_->setAccounts(accounts);
    statusBar_->setSection(section_);
    // Maps the section to the stack's index: 1 for settings, 0 otherwise.
    sections_->setCurrentIndex(section_ == WorkspaceSection::settings ? 1 : 0);
    showAccountPane(shown);
    refreshUpdatePrompt();
}

void Workspace::showAccountPane(const std::optional<AccountView>& account)
{
    if (!account) {
        // With no account to show, the card is taken out and deleted later, and cardId_ is cleared
        // so the next account builds a fresh card.
        if (card_) {
            cardRow_->removeWidget(card_);
            card_->hide();
            card_->deleteLater();
            card_ = nullptr;
            cardId_.clear();
        }
        accountPane_->setCurrentWidget(emptyPage_);
        return;
    }
    // A stop in the Tab order (the keys scroll the card): named after the account.
    setAccessibleNameOf(cardScroll_, displayLabel(account->label()));
    // The same account id keeps its card and only refreshes its view, which keeps the card's own
    // edit state; a different id replaces the card.
    if (card_ && cardId_ == account->id()) {
        updateCard(*account);
    } else {
        if (card_) {
            cardRow_->removeWidget(card_);
            card_->hide();
            card_->deleteLater();
        }
        card_ = createCard(*account);
        cardId_ = account->id();
        // A 1100 px maximum with stretch 1000 between the two stretches of 1 centres the card once
        // the page is wider than that.
        card_->setMaximumWidth(1100);
        cardRow_->insertWidget(1, card_, 1000);
        // Watched so that each relayout of the card refits the scrolled page first.
        static_cast<CardPageFit*>(cardFit_)->watch(card_);
        card_->show();
        // A new account starts at the top of the pane.
        cardScroll_->verticalScrollBar()->setValue(0);
    }
    accountPane_->setCurrentWidget(cardScroll_);
}

QWidget* Workspace::buildEmptyPage()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("emptyAccountsPage"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    // Stretches above and below centre the block vertically, and centredRow centres it
    // horizontally up to 420 px.
    outer->addStretch(1);
    auto* block = new QWidget(page);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* empty = new EmptyState(context_, Icon::wallet, block);
    empty->setObjectName(QStringLiteral("noAccountsState"));
    auto* add = new M3Button(context_, M3Button::Kind::filled, QString(), block);
    add->setObjectName(QStringLiteral("emptyAddAccountButton"));
    add->setIcon(Icon::add);
    connect(add, &QAbstractButton::clicked, this, [this] { runDetached(addAccount(), "Workspace"); });
    column->addWidget(empty);
    column->addSpacing(16);
    column->addWidget(add, 0, Qt::AlignHCenter);
    outer->addLayout(centredRow(block, 420));
    outer->addStretch(1);
    followContext(page, context_, [this, empty, add] {
        empty->setTexts(context_.l10n().noAccounts(), context_.l10n().noAccountsHint());
        add->setText(context_.l10n().accountAdd());
        // The button's width follows its text, so a language change must recompute its size.
        add->updateGeometry();
    });
    return page;
}

QWidget* Workspace::buildSettingsPane()
{
    auto* pane = new SettingsPane([this] {
        // Escape only acts while the settings are shown.
        if (section_ != WorkspaceSection::settings) {
            return;
        }
        // Toggling settings while they are open returns to the accounts.
        toggleSection(WorkspaceSection::settings);
        // Back where the settings were opened from.
        statusBar_->settingsEntry()->setFocus(Qt::ShortcutFocusReason);
    });
    pane->setObjectName(QStringLiteral("settingsPane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header's close button toggles the same section as Escape, without moving the focus.
    column->addWidget(new SectionPaneHeader(context_, [this] { toggleSection(WorkspaceSection::settings); }, pane));
    column->addWidget(new SettingsScreen(context_, providers_, pane), 1);
    return pane;
}

QWidget* Workspace::createCard(const AccountView& account)
{
    // The commands pointer is read once and captured by every callback; with none, each callback
    // returns an empty finished task.
    AccountCommands* commands = providers_.accountCommands();
    // The id is copied into each callback, so a callback keeps naming its own account.
    const std::string id = account.id();
    AccountCardCallbacks callbacks;
    // The commands outlive every screen; a card without them does nothing.
    callbacks.onLimitsChanged = [commands, id](RiskLimits limits) -> QCoro::Task<void> {
        return commands ? commands->updateLimits(id, std::move(limits)) : nothingToDo();
    };
    callbacks.onSaveCredentials = [commands, id](std::string key, std::string secret, bool isDemo) {
        return commands ? commands->saveCredentials(id, std::move(key), std::move(secret), isDemo) : nothingToDo();
    };
    callbacks.onReconnect = [commands, id] { return commands ? commands->reconnect(id) : nothingToDo(); };
    callbacks.onClearCredentials = [commands, id] {
        return commands ? commands->clearCredentials(id) : nothingToDo();
    };
    // Held as a QPointer because the card can report a draft after the workspace is gone; a draft
    // of none erases the stored one.
    callbacks.onDraftChanged = [self = QPointer<Workspace>(this), id](std::optional<RiskLimits> draft) {
        if (!self) {
            return;
        }
        if (draft) {
            self->drafts_.insert_or_assign(id, std::move(*draft));
        } else {
            self->drafts_.erase(id);
        }
    };
    // A draft stored earlier is handed to the new card, so unsaved limits survive switching to
    // another account and back.
    std::optional<RiskLimits> draft;
    if (const auto it = drafts_.find(id); it != drafts_.end()) {
        draft = it->second;
    }
    auto* card = new AccountCard(context_, account, std::move(draft), std::move(callbacks));
    card->setObjectName(QStringLiteral("accountCard"));
    return card;
}

void Workspace::updateCard(const AccountView& account)
{
    // Null when card_ is gone or not an AccountCard; then nothing is updated.
    if (auto* card = qobject_cast<AccountCard*>(card_.data())) {
        card->setView(account);
    }
}

void Workspace::refreshUpdatePrompt()
{
    const std::optional<AppUpdateInfo> info = providers_.updateInfo();
    const std::optional<std::string> version = providers_.appVersion();
    const UpdatePrompt prompt = updatePromptFor(info, version);

    if (prompt == UpdatePrompt::unsupported) {
        // The banner is created once and reused while the prompt stays unsupported.
        if (!banner_) {
            auto* banner = new UnsupportedVersionBanner(
                context_, [this] { runDetached(openUpdatePage(), "Workspace"); }, bannerSlot_);
            banner->setObjectName(QStringLiteral("unsupportedVersionBanner"));
            bannerSlot_->layout()->addWidget(banner);
            banner_ = banner;
        }
        // The running version is refreshed on every call; an unknown version shows as an empty
        // string.
        static_cast<UnsupportedVersionBanner*>(banner_)->setRunningVersion(
            QString::fromStdString(version.value_or(std::string())));
        bannerSlot_->show();
    } else if (banner_) {
        // Any other prompt hides the slot and deletes a banner that was shown.
        bannerSlot_->hide();
        banner_->hide();
        banner_->deleteLater();
        banner_ = nullptr;
    }

    if (prompt == UpdatePrompt::available && info) {
        // An entry the status bar already holds is reused; otherwise one is created and handed
        // over.
        auto* entry = qobject_cast<UpdateStatusEntry*>(statusBar_->updateEntry());
        if (!entry) {
            entry = new UpdateStatusEntry(context_, [this] { runDetached(openUpdatePage(), "Workspace"); });
            entry->setObjectName(QStringLiteral("updateStatusEntry"));
            statusBar_->setUpdateEntry(entry);
        }
        entry->setInfo(*info);
    } else {
        // Without an available update, or without its info, the status bar drops its update entry.
        statusBar_->setUpdateEntry(nullptr);
    }
}

void Workspace::resizeEvent(QResizeEvent* event)
{
    // A width of 899 gives the compact sidebar; 900 gives the full one.
    sidebar_->setCompact(event->size().width() < kCompactBelow);
    QWidget::resizeEvent(event);
}

QCoro::Task<void> Workspace::addAccount()
{
    // The workspace can be destroyed while the coroutine waits, so every await is followed by a
    // check of this pointer.
    QPointer<Workspace> self(this);
    try {
        AccountCommands* commands = providers_.accountCommands();
        if (!commands) {
            co_return;
        }
        std::string exchange = "Bybit";
        // The label is chosen from the list as it stands before the await.
        std::string label = nextAccountLabel(providers_.accounts()).toStdString();
        const std::string id = co_await commands->addAccount(std::move(exchange), std::move(label));
        if (!self) {
            co_return;
        }
        // The new account is selected and the settings left, so its card appears at once.
        selectedId_ = id;
        section_ = WorkspaceSection::accounts;
        rebuild();
    } catch (const std::exception& error) {
        qWarning("Workspace: adding an account failed: %s", error.what());
    } catch (...) {
        qWarning("Workspace: adding an account failed");
    }
}

QCoro::Task<void> Workspace::renameAccount(AccountView account)
{
    QPointer<Workspace> self(this);
    try {
        const QString current = QString::fromStdString(account.label());
        const std::optional<QString> answer = co_await askAccountName(context_, this, current);
        if (!self) {
            co_return;
        }
        // The answer is trimmed and compared with the current label: " Main " over "Main" calls
        // nothing, and neither does a cancelled dialog.
        const QString name = answer.value_or(QString()).trimmed();
        if (name.isEmpty() || name == current) {
            co_return;
        }
        AccountCommands* commands = providers_.accountCommands();
        if (!commands) {
            co_return;
        }
        std::string id = account.id();
        std::string label = name.toStdString();
        co_await commands->renameAccount(std::move(id), std::move(label));
    } catch (const std::exception& error) {
        qWarning("Workspace: renaming an account failed: %s", error.what());
    } catch (...) {
        qWarning("Workspace: renaming an account failed");
    }
}

QCoro::Task<void> Workspace::removeAccount(AccountView account)
{
    QPointer<Workspace> self(this);
    try {
        const QString label = displayLabel(account.label());
        const bool confirmed = co_await confirmAccountRemoval(context_, this, label);
        // Nothing is removed when the dialog was cancelled or the workspace is gone.
        if (!self || !confirmed) {
            co_return;
        }
        AccountCommands* commands = providers_.accountCommands();
        if (!commands) {
            co_return;
        }
        std::string id = account.id();
        co_await commands->removeAccount(id);
        if (!self) {
            co_return;
        }
        // Only when the removed account was the selected one is the selection cleared, so
        // selected() falls back to the first account; any other selection stays.
        if (selectedId_ == account.id()) {
            selectedId_.reset();
            rebuild();
        }
    } catch (const std::exception& error) {
        qWarning("Workspace: removing an account failed: %s", error.what());
    } catch (...) {
        qWarning("Workspace: removing an account failed");
    }
}

QCoro::Task<void> Workspace::openUpdatePage()
{
    // Counts the open positions of every account, catches what it meets and
    // touches nothing of the workspace afterwards.
    return ui::openUpdatePage(context_, this, providers_);
}

} // namespace stelmar::ui
