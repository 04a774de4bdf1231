#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

namespace stelmar {

class LDelegate;

/// The message catalog: every text the interface shows, one member per key.
/// Each interface language is a subclass that supplies every member; widgets
/// get the catalog of the active language from the UI context and never hold
/// texts of their own. Catalogs are immutable: every member is a pure function
/// of the language and its arguments. Integers are written in plain digits.
class L {
public:
    virtual ~L();
    L(const L&) = delete;
    L& operator=(const L&) = delete;

    /// Canonical language code of this catalog ("de", "en", … "zh"); picks
    /// the plural forms.
    const QString& localeName() const { return localeName_; }

    /// The constant delegate that installs catalogs.
    static const LDelegate& delegate();

    virtual QString accountAdd() const = 0;
    virtual QString accountMenu() const = 0;
    virtual QString accountNameLabel() const = 0;
    virtual QString accountRemove() const = 0;
    virtual QString accountRemoveBody() const = 0;
    virtual QString accountRemoveTitle(const QString& name) const = 0;
    virtual QString accountRename() const = 0;
    virtual QString accountRenameTitle() const = 0;
    virtual QString accountsCount(int count) const = 0;
    virtual QString apiClear() const = 0;
    virtual QString apiConfigured() const = 0;
    virtual QString apiDemo() const = 0;
    virtual QString apiFailed() const = 0;
    virtual QString apiKey() const = 0;
    virtual QString apiNotConfigured() const = 0;
    virtual QString apiSecret() const = 0;
    /// What the eye button beside the secret does: hide it, show it.
    virtual QString apiSecretHide() const = 0;
    virtual QString apiSecretShow() const = 0;
    virtual QString apiSecurityNote() const = 0;
    virtual QString apiTest() const = 0;
    virtual QString apiTitle() const = 0;
    virtual QString appearanceSection() const = 0;
    virtual QString autoStart() const = 0;
    virtual QString autoStartHint() const = 0;
    virtual QString autoStartUnavailable() const = 0;
    virtual QString backToAccounts() const = 0;
    virtual QString basisHintMargin(const QString& amount, const QString& position) const = 0;
    virtual QString basisHintNotional(const QString& amount, const QString& margin) const = 0;
    virtual QString basisLabel() const = 0;
    virtual QString basisMargin() const = 0;
    virtual QString basisNotional() const = 0;
    virtual QString cancel() const = 0;
    virtual QString colPnl() const = 0;
    virtual QString colPrice() const = 0;
    virtual QString colSize() const = 0;
    virtual QString colSymbol() const = 0;
    virtual QString colValue() const = 0;
    virtual QString cutBody(int count, const QString& amount) const = 0;
    virtual QString cutOrders() const = 0;
    virtual QString cutTail() const = 0;
    virtual QString cutTitle() const = 0;
    /// The key "delete" (a C++ keyword).
    virtual QString delete_() const = 0;
    virtual QString equity() const = 0;
    virtual QString errorPrefix(const QString& message) const = 0;
    virtual QString eventsTitle() const = 0;
    virtual QString floatingPnl() const = 0;
    virtual QString hoursMore() const = 0;
    virtual QString language() const = 0;
    virtual QString languageMachine() const = 0;
    virtual QString languageMachineNote() const = 0;
    virtual QString languageSystem() const = 0;
    virtual QString limitActive() const = 0;
    virtual QString limitDisabled() const = 0;
    virtual QString limitOf(const QString& limit) const = 0;
    virtual QString limitsApply() const = 0;
    virtual QString limitsCancel() const = 0;
    virtual QString limitsDirty() const = 0;
    virtual QString limitsDirtyHint() const = 0;
    virtual QString limitsNotApplied() const = 0;
    virtual QString maxEntryHint() const = 0;
    virtual QString maxEntryValue() const = 0;
    virtual QString maxPositionHint() const = 0;
    virtual QString maxPositionValue() const = 0;
    virtual QString minimizeToTray() const = 0;
    virtual QString minimizeToTrayHint() const = 0;
    virtual QString minutesShort(int count) const = 0;
    virtual QString noAccounts() const = 0;
    virtual QString noAccountsHint() const = 0;
    virtual QString noEvents() const = 0;
    virtual QString noEventsHint() const = 0;
    virtual QString noOrders() const = 0;
    virtual QString noOrdersHint() const = 0;
    virtual QString noPositions() const = 0;
    virtual QString noPositionsHint() const = 0;
    virtual QString ofLimit() const = 0;
    virtual QString orderFilled() const = 0;
    virtual QString orderMarket() const = 0;
    virtual QString orderOverLimit() const = 0;
    virtual QString ordersTitle() const = 0;
    virtual QString positionsTitle() const = 0;
    virtual QString protConnecting() const = 0;
    virtual QString protDisconnected() const = 0;
    virtual QString protectionTitle() const = 0;
    virtual QString protError() const = 0;
    virtual QString protNoKeys() const = 0;
    virtual QString protNoLimits() const = 0;
    virtual QString protProtecting() const = 0;
    virtual QString protSwitchOff() const = 0;
    virtual QString retry() const = 0;
    virtual QString save() const = 0;
    virtual QString secondsShort(int count) const = 0;
    virtual QString settingsTitle() const = 0;
    virtual QString sideLong() const = 0;
    virtual QString sideShort() const = 0;
    virtual QString staleData() const = 0;
    virtual QString staleFor(const QString& age) const = 0;
    virtual QString staleTooltip(const QString& time) const = 0;
    virtual QString statusNoAccounts() const = 0;
    virtual QString statusProtectionFailed() const = 0;
    virtual QString statusProtectionOn() const = 0;
    virtual QString statusProtectionPartial(int protecting, int total) const = 0;
    virtual QString systemSection() const = 0;
    virtual QString theme() const = 0;
    virtual QString themeDark() const = 0;
    virtual QString themeLight() const = 0;
    virtual QString themeSystem() const = 0;
    virtual QString todayPnl() const = 0;
    virtual QString updateAction() const = 0;
    virtual QString updateAvailable(const QString& version) const = 0;
    virtual QString updateDialogBody() const = 0;
    virtual QString updateDialogOpen() const = 0;
    virtual QString updateDialogPositions(int count) const = 0;
    virtual QString updateDialogTitle() const = 0;
    virtual QString updateNotes() const = 0;
    virtual QString updateUnsupportedBody(const QString& version) const = 0;
    virtual QString updateUnsupportedTitle() const = 0;
    virtual QString worstUsage() const = 0;

    // The same in every language, so they live here once.
    QString badgeDemo() const;
    QString badgeReal() const;
    QString reduceOnly() const;
    QString usdt() const;
    /// Host name of the exchange's demo-trading REST address.
    QString apiDemoHint() const;

protected:
    explicit L(QString localeName);

    /// The forms of one text with a count; a form left out falls back to
    /// `other`. Forms are written with %1 for the count.
    struct PluralForms {
        const char16_t* zero = nullptr;
        const char16_t* one = nullptr;
        const char16_t* two = nullptr;
        const char16_t* few = nullptr;
        const char16_t* many = nullptr;
        const char16_t* other = u"";
    };

    /// The form that the language's CLDR cardinal rule picks for `count`.
    QString plural(int count, const PluralForms& forms) const;

private:
    struct Rules;
    QString localeName_;
    std::unique_ptr<const Rules> rules_;
};

/// Raised by `lookupL` for a language that has no catalog.
class UnsupportedLocaleError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// The language code of a locale tag ("in_ID", "pt-BR", "zh-Hans-CN"), with
/// deprecated codes replaced by their current ones ("in" → "id", "iw" → "he").
QString canonicalLanguageCode(const QString& localeTag);

/// A new catalog for the locale's language (country and script ignored).
/// Throws UnsupportedLocaleError for a language outside the supported ones.
std::unique_ptr<L> lookupL(const QString& localeTag);

/// Installs catalogs for the interface: which locales it can serve and the
/// catalog for one. Stateless; catalogs never reload.
class LDelegate {
public:
    bool isSupported(const QString& localeTag) const;
    /// Ready at once: the catalog is available in the same frame.
    std::unique_ptr<L> load(const QString& localeTag) const { return lookupL(localeTag); }
    bool shouldReload(const LDelegate& /*old*/) const { return false; }
};


}  // namespace stelmar
