/*
 * Supplies the hand-written English interface texts by overriding each text method of L with a
 * fixed string. Values are put into %1 and %2 markers with QString::arg, and count-dependent texts
 * pass .one and .other forms to plural in the base class. LEn is in an unnamed namespace, so other
 * files can reach it only through makeEn, which returns a new, caller-owned instance behind the L
 * interface.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// English, written by hand.
class LEn final : public L {
public:
    // Passes the tag "en" to the L constructor. Every text below is a Qt::StringLiterals literal,
    // built as a QString from UTF-16 data, which keeps the curly quotes and symbols intact.
    LEn() : L(u"en"_s) {}

    // Parameterless overrides return constant text and touch no member state, so they give the
    // same result on every call.
    QString accountAdd() const override { return u"Add account"_s; }
    QString accountMenu() const override { return u"Account actions"_s; }
    QString accountNameLabel() const override { return u"Card name"_s; }
    QString accountRemove() const override { return u"Remove account"_s; }
    QString accountRemoveBody() const override { return u"The stored API keys and limits are removed with the card, and protection for this account stops working. Open positions on the exchange are left untouched."_s; }
    // The curly quotes belong to the literal around %1; with name "Main" the title reads Remove
    // “Main”?
    QString accountRemoveTitle(const QString& name) const override { return u"Remove “%1”?"_s.arg(name); }
    QString accountRename() const override { return u"Rename"_s; }
    QString accountRenameTitle() const override { return u"Rename the card"_s; }
    // English has exactly two forms here, so .one covers 1 account and .other covers 0, 2 or 5
    // accounts; the choice among them is made by plural in L.
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 account", .other = u"%1 accounts"}); }
    QString apiClear() const override { return u"Remove keys"_s; }
    // The ✓ and the ✗ in the failure text are characters of the string, not icons, and they match
    // the other catalogs.
    QString apiConfigured() const override { return u"Configured ✓"_s; }
    QString apiDemo() const override { return u"Demo account"_s; }
    QString apiFailed() const override { return u"Failed ✗"_s; }
    QString apiKey() const override { return u"API key"_s; }
    QString apiNotConfigured() const override { return u"Not configured"_s; }
    QString apiSecret() const override { return u"API secret"_s; }
    QString apiSecretHide() const override { return u"Hide secret"_s; }
    QString apiSecretShow() const override { return u"Show secret"_s; }
    // Names the macOS Keychain and the Windows Credential Manager as the place where keys are
    // kept.
    QString apiSecurityNote() const override { return u"Keys are stored in the system vault (Keychain / Credential Manager) and never touch settings files or logs."_s; }
    QString apiTest() const override { return u"Test connection"_s; }
    QString apiTitle() const override { return u"API keys"_s; }
    QString appearanceSection() const override { return u"Appearance"_s; }
    QString autoStart() const override { return u"Launch at login"_s; }
    QString autoStartHint() const override { return u"Protection is on before you open the terminal"_s; }
    QString autoStartUnavailable() const override { return u"Not available on this system — missing permissions. Add the app to startup manually."_s; }
    QString backToAccounts() const override { return u"Back to accounts"_s; }
    // The single two-argument arg fills %1 and %2 at once, so a substituted value is never scanned
    // for markers again. The 20x is literal text, so position should equal amount × 20, for
    // example 100 and 2000.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"I risk at most %1 of my own money — with any leverage. At 20x that is a %2 position."_s.arg(amount, position); }
    // Mirror of basisHintMargin: margin should equal amount ÷ 20, for example 2000 of size with
    // 100 of own money.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"I enter at most %1 of position size — leverage included. At 20x that is %2 of my own money."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"Limit applies to"_s; }
    QString basisMargin() const override { return u"Your own money"_s; }
    QString basisNotional() const override { return u"Position size"_s; }
    QString cancel() const override { return u"Cancel"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Price"_s; }
    QString colSize() const override { return u"Size"_s; }
    QString colSymbol() const override { return u"Symbol"_s; }
    QString colValue() const override { return u"Value"_s; }
    // After plural returns the chosen form, arg replaces the lowest marker still present. amount
    // fills %2 only when plural has already put count into %1, giving "It will cut 2 positions at
    // market by about 150 USDT." for count 2 and amount 150.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"It will cut %1 position at market by about %2 USDT.", .other = u"It will cut %1 positions at market by about %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"Active orders will also be shrunk or cancelled."_s; }
    // States that the figures are estimates, in line with the word "about" in cutBody.
    QString cutTail() const override { return u"Part of the volume closes at market — the loss gets realized. The numbers are approximate: the engine computes the exact size with lot-step rounding."_s; }
    QString cutTitle() const override { return u"The new limit will cut open positions"_s; }
    // Named with a trailing underscore because delete is a reserved word in C++.
    QString delete_() const override { return u"Delete"_s; }
    QString equity() const override { return u"Equity"_s; }
    // message is placed after "Error: ", so "timeout" becomes "Error: timeout".
    QString errorPrefix(const QString& message) const override { return u"Error: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"What protection did"_s; }
    QString floatingPnl() const override { return u"Floating"_s; }
    QString hoursMore() const override { return u"over an hour"_s; }
    QString language() const override { return u"Interface language"_s; }
    QString languageMachine() const override { return u"machine"_s; }
    QString languageMachineNote() const override { return u"Machine-translated, not reviewed by a native speaker. English and Russian are written by hand."_s; }
    QString languageSystem() const override { return u"Same as system"_s; }
    QString limitActive() const override { return u"Limit active"_s; }
    // Tells the user that clearing the field turns the limit off; the wording must agree with how
    // the limit fields treat an empty value.
    QString limitDisabled() const override { return u"Empty — limit is off"_s; }
    QString limitOf(const QString& limit) const override { return u"of %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Apply"_s; }
    QString limitsCancel() const override { return u"Discard"_s; }
    QString limitsDirty() const override { return u"Changes are not applied"_s; }
    // The escaped straight quotes surround the label from limitsApply, so both strings change
    // together.
    QString limitsDirtyHint() const override { return u"Protection still runs on the previous values. Press \"Apply\"."_s; }
    QString limitsNotApplied() const override { return u"Not applied"_s; }
    QString maxEntryHint() const override { return u"Cap on a single entry (order) value"_s; }
    QString maxEntryValue() const override { return u"Max entry value"_s; }
    QString maxPositionHint() const override { return u"Cap on the total position value per symbol"_s; }
    QString maxPositionValue() const override { return u"Max position value"_s; }
    QString minimizeToTray() const override { return u"Minimize to tray"_s; }
    QString minimizeToTrayHint() const override { return u"Closing hides the window — protection keeps running"_s; }
    // Short units use one form for any count, so only .other is set; unnamed initializer fields
    // keep their defaults.
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 min"}); }
    QString noAccounts() const override { return u"No accounts yet"_s; }
    QString noAccountsHint() const override { return u"Add an exchange to turn protection on"_s; }
    QString noEvents() const override { return u"No events yet"_s; }
    QString noEventsHint() const override { return u"Every action shows up here: position reduced, order shrunk or cancelled"_s; }
    QString noOrders() const override { return u"No active orders"_s; }
    QString noOrdersHint() const override { return u"Orders that have not filled yet appear here"_s; }
    QString noPositions() const override { return u"No open positions"_s; }
    QString noPositionsHint() const override { return u"Positions show up here as soon as you enter the market"_s; }
    QString ofLimit() const override { return u"of limit"_s; }
    QString orderFilled() const override { return u"filled"_s; }
    QString orderMarket() const override { return u"market"_s; }
    QString orderOverLimit() const override { return u"Over the entry limit"_s; }
    QString ordersTitle() const override { return u"Active orders"_s; }
    QString positionsTitle() const override { return u"Open positions"_s; }
    QString protConnecting() const override { return u"Connecting…"_s; }
    QString protDisconnected() const override { return u"Not connected to the exchange"_s; }
    QString protectionTitle() const override { return u"Protection"_s; }
    QString protError() const override { return u"Connection error"_s; }
    QString protNoKeys() const override { return u"No API keys"_s; }
    QString protNoLimits() const override { return u"No limits set"_s; }
    QString protProtecting() const override { return u"Protection is working"_s; }
    QString protSwitchOff() const override { return u"Protection switch is off"_s; }
    QString retry() const override { return u"Retry"_s; }
    QString save() const override { return u"Save"_s; }
    // Same single-form pattern as minutesShort: 1 and 30 are both meant to read "%1 s".
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 s"}); }
    QString settingsTitle() const override { return u"Settings"_s; }
    QString sideLong() const override { return u"Long"_s; }
    QString sideShort() const override { return u"Short"_s; }
    QString staleData() const override { return u"Data is stale"_s; }
    // age comes in formatted; with "3 min" this reads "Data is stale — no update for 3 min".
    QString staleFor(const QString& age) const override { return u"Data is stale — no update for %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Last update: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"No accounts"_s; }
    QString statusProtectionFailed() const override { return u"Protection is not working — error"_s; }
    QString statusProtectionOn() const override { return u"Protection is on"_s; }
    // Chained arg fills %1 with protecting and then %2 with total, since each call takes the
    // lowest marker left; 2 and 3 give "Protection is partial · 2 of 3".
    QString statusProtectionPartial(int protecting, int total) const override { return u"Protection is partial · %1 of %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"System"_s; }
    QString theme() const override { return u"Theme"_s; }
    QString themeDark() const override { return u"Dark"_s; }
    QString themeLight() const override { return u"Light"_s; }
    QString themeSystem() const override { return u"System"_s; }
    QString todayPnl() const override { return u"P&L today"_s; }
    QString updateAction() const override { return u"Update"_s; }
    // The version string is inserted as given, so "2.1" becomes "Version 2.1 is available".
    QString updateAvailable(const QString& version) const override { return u"Version %1 is available"_s.arg(version); }
    QString updateDialogBody() const override { return u"While you install the new version the app is not running: limits are not checked and positions are not reduced. Pick a moment when that is acceptable."_s; }
    QString updateDialogOpen() const override { return u"Open the download page"_s; }
    // Two-form plural on the number of open positions: 1 gives "1 open position", 4 gives "4 open
    // positions".
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"You have %1 open position right now.", .other = u"You have %1 open positions right now."}); }
    QString updateDialogTitle() const override { return u"The app will close during the update"_s; }
    QString updateNotes() const override { return u"What is new"_s; }
    // version names the build the warning is about, so it is inserted into the first sentence.
    QString updateUnsupportedBody(const QString& version) const override { return u"Version %1 has a known defect: limits may fail to fire while the app still looks healthy. Update before you open new positions."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"This version may not protect you"_s; }
    QString worstUsage() const override { return u"Closest position to the limit"_s; }
};

}  // namespace

// Builds a fresh LEn on every call and hands it back as a unique_ptr to L, so ownership passes to
// the caller.
std::unique_ptr<L> catalogs::makeEn() { return std::make_unique<LEn>(); }

}  // namespace stelmar
