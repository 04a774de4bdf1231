/*
 * Supplies the Polish text catalog: a subclass of L, hidden in an anonymous namespace, whose const
 * overrides each return one fixed Polish QString. A factory hands out a fresh instance. Strings
 * that depend on a count go through plural with one/few/many/other variants. Strings that take
 * parameters insert caller-formatted values with QString::arg. The class keeps no state of its own
 * beyond what it passes to its base constructor, so its methods can be called in any order and
 * give the same text for the same arguments.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Polish. The language picker marks it as machine-translated.
class LPl final : public L {
public:
    // Passes the literal tag "pl" to the L constructor, so every instance carries the same tag.
    // The _s suffix from Qt::StringLiterals builds a QString from a UTF-16 literal, which is why
    // letters such as ą, ł and ż can sit directly in the source.
    LPl() : L(u"pl"_s) {}

    QString accountAdd() const override { return u"Dodaj konto"_s; }
    QString accountMenu() const override { return u"Działania konta"_s; }
    QString accountNameLabel() const override { return u"Nazwa karty"_s; }
    QString accountRemove() const override { return u"Usuń konto"_s; }
    QString accountRemoveBody() const override { return u"Zapisane klucze API i limity zostaną usunięte razem z kartą, a ochrona tego konta przestanie działać. Otwarte pozycje na giełdzie pozostaną nietknięte."_s; }
    // The name is spliced into Polish low-high quotes „…” by a single arg call. The inserted text
    // is not scanned again, so a name that itself contains %1 is shown as typed.
    QString accountRemoveTitle(const QString& name) const override { return u"Usunąć „%1”?"_s.arg(name); }
    QString accountRename() const override { return u"Zmień nazwę"_s; }
    QString accountRenameTitle() const override { return u"Zmień nazwę karty"_s; }
    // Designated initializers fill the four plural slots. By the CLDR rules for Polish, which
    // these key names mirror, 1 is one ("1 konto"), counts ending in 2–4 except 12–14 are few (22
    // → "22 konta"), and other integers such as 5, 12 or 25 are many ("25 kont"). The other slot
    // repeats the few wording.
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 konto", .few = u"%1 konta", .many = u"%1 kont", .other = u"%1 konta"}); }
    QString apiClear() const override { return u"Usuń klucze"_s; }
    QString apiConfigured() const override { return u"Skonfigurowane ✓"_s; }
    QString apiDemo() const override { return u"Konto demo"_s; }
    QString apiFailed() const override { return u"Niepowodzenie ✗"_s; }
    QString apiKey() const override { return u"Klucz API"_s; }
    QString apiNotConfigured() const override { return u"Nieskonfigurowane"_s; }
    QString apiSecret() const override { return u"Sekret API"_s; }
    QString apiSecretHide() const override { return u"Ukryj sekret"_s; }
    QString apiSecretShow() const override { return u"Pokaż sekret"_s; }
    QString apiSecurityNote() const override { return u"Klucze są przechowywane w systemowym sejfie (Pęk kluczy / Menedżer poświadczeń) i nigdy nie trafiają do plików ustawień ani do logów."_s; }
    QString apiTest() const override { return u"Sprawdź połączenie"_s; }
    QString apiTitle() const override { return u"Klucze API"_s; }
    QString appearanceSection() const override { return u"Wygląd"_s; }
    QString autoStart() const override { return u"Uruchamiaj po zalogowaniu"_s; }
    QString autoStartHint() const override { return u"Ochrona działa, zanim otworzysz terminal"_s; }
    QString autoStartUnavailable() const override { return u"Niedostępne w tym systemie — brak uprawnień. Dodaj aplikację do autostartu ręcznie."_s; }
    QString backToAccounts() const override { return u"Wróć do kont"_s; }
    // The two-argument arg overload substitutes %1 and %2 in one pass, so an amount that happened
    // to contain "%2" is not replaced again by position. The sentence fixes the leverage at 20x,
    // so it reads correctly only when position is twenty times amount, for example 50 and 1000.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Ryzykuję najwyżej %1 własnych środków — przy dowolnej dźwigni. Przy 20x to pozycja o wartości %2."_s.arg(amount, position); }
    // This is the mirror of the margin hint: here margin should be amount divided by 20, so a 1000
    // position limit pairs with 50 of own funds.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"Wchodzę najwyżej na %1 wielkości pozycji — z dźwignią. Przy 20x to %2 własnych środków."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"Limit dotyczy"_s; }
    QString basisMargin() const override { return u"Własne środki"_s; }
    QString basisNotional() const override { return u"Wielkość pozycji"_s; }
    QString cancel() const override { return u"Anuluj"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Cena"_s; }
    QString colSize() const override { return u"Wielkość"_s; }
    QString colSymbol() const override { return u"Symbol"_s; }
    QString colValue() const override { return u"Wartość"_s; }
    // plural picks the sentence by count, then arg fills %2 with amount. QString::arg replaces the
    // lowest-numbered marker still present, so this depends on %1 already being gone from the
    // string plural returns; otherwise amount would land in %1. USDT is written into the text, so
    // amount should be a bare number.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"Zmniejszy %1 pozycję po cenie rynkowej o około %2 USDT.", .few = u"Zmniejszy %1 pozycje po cenie rynkowej o około %2 USDT.", .many = u"Zmniejszy %1 pozycji po cenie rynkowej o około %2 USDT.", .other = u"Zmniejszy %1 pozycji po cenie rynkowej o około %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"Aktywne zlecenia również zostaną zmniejszone lub anulowane."_s; }
    QString cutTail() const override { return u"Część wolumenu zostanie zamknięta po cenie rynkowej — strata zostanie zrealizowana. Liczby są przybliżone: silnik oblicza dokładną wielkość z zaokrągleniem do kroku lotu."_s; }
    QString cutTitle() const override { return u"Nowy limit zmniejszy otwarte pozycje"_s; }
    QString delete_() const override { return u"Usuń"_s; }
    QString equity() const override { return u"Kapitał"_s; }
    QString errorPrefix(const QString& message) const override { return u"Błąd: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Co zrobiła ochrona"_s; }
    QString floatingPnl() const override { return u"Niezrealizowany"_s; }
    QString hoursMore() const override { return u"ponad godziny"_s; }
    QString language() const override { return u"Język interfejsu"_s; }
    QString languageMachine() const override { return u"maszynowe"_s; }
    QString languageMachineNote() const override { return u"Tłumaczenie maszynowe, niesprawdzone przez rodzimego użytkownika języka. Wersje angielska i rosyjska są pisane ręcznie."_s; }
    QString languageSystem() const override { return u"Jak w systemie"_s; }
    QString limitActive() const override { return u"Limit aktywny"_s; }
    QString limitDisabled() const override { return u"Puste — limit wyłączony"_s; }
    QString limitOf(const QString& limit) const override { return u"z %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Zastosuj"_s; }
    QString limitsCancel() const override { return u"Odrzuć"_s; }
    QString limitsDirty() const override { return u"Zmiany nie zostały zastosowane"_s; }
    QString limitsDirtyHint() const override { return u"Ochrona nadal działa według poprzednich wartości. Naciśnij „Zastosuj”."_s; }
    QString limitsNotApplied() const override { return u"Nie zastosowano"_s; }
    QString maxEntryHint() const override { return u"Górna granica wartości pojedynczego wejścia (zlecenia)"_s; }
    QString maxEntryValue() const override { return u"Maks. wartość wejścia"_s; }
    QString maxPositionHint() const override { return u"Górna granica łącznej wartości pozycji na symbol"_s; }
    QString maxPositionValue() const override { return u"Maks. wartość pozycji"_s; }
    QString minimizeToTray() const override { return u"Minimalizuj do zasobnika"_s; }
    QString minimizeToTrayHint() const override { return u"Zamknięcie ukrywa okno — ochrona działa dalej"_s; }
    // Only the other slot is set; the remaining slots keep the struct's defaults, so the unit
    // "min" is identical for every count. secondsShort follows the same pattern with "s".
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 min"}); }
    QString noAccounts() const override { return u"Nie ma jeszcze kont"_s; }
    QString noAccountsHint() const override { return u"Dodaj giełdę, aby włączyć ochronę"_s; }
    QString noEvents() const override { return u"Nie ma jeszcze zdarzeń"_s; }
    QString noEventsHint() const override { return u"Tu pojawia się każde działanie: pozycja zmniejszona, zlecenie zmniejszone lub anulowane"_s; }
    QString noOrders() const override { return u"Brak aktywnych zleceń"_s; }
    QString noOrdersHint() const override { return u"Tu pojawiają się zlecenia, które nie zostały jeszcze zrealizowane"_s; }
    QString noPositions() const override { return u"Brak otwartych pozycji"_s; }
    QString noPositionsHint() const override { return u"Pozycje pojawią się tu, gdy tylko wejdziesz na rynek"_s; }
    QString ofLimit() const override { return u"limitu"_s; }
    QString orderFilled() const override { return u"zrealizowano"_s; }
    QString orderMarket() const override { return u"rynkowe"_s; }
    QString orderOverLimit() const override { return u"Powyżej limitu wejścia"_s; }
    QString ordersTitle() const override { return u"Aktywne zlecenia"_s; }
    QString positionsTitle() const override { return u"Otwarte pozycje"_s; }
    QString protConnecting() const override { return u"Łączenie…"_s; }
    QString protDisconnected() const override { return u"Brak połączenia z giełdą"_s; }
    QString protectionTitle() const override { return u"Ochrona"_s; }
    QString protError() const override { return u"Błąd połączenia"_s; }
    QString protNoKeys() const override { return u"Brak kluczy API"_s; }
    QString protNoLimits() const override { return u"Nie ustawiono limitów"_s; }
    QString protProtecting() const override { return u"Ochrona działa"_s; }
    QString protSwitchOff() const override { return u"Przełącznik ochrony jest wyłączony"_s; }
    QString retry() const override { return u"Ponów"_s; }
    QString save() const override { return u"Zapisz"_s; }
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 s"}); }
    QString settingsTitle() const override { return u"Ustawienia"_s; }
    QString sideLong() const override { return u"Long"_s; }
    QString sideShort() const override { return u"Short"_s; }
    QString staleData() const override { return u"Dane są nieaktualne"_s; }
    // age arrives already formatted as text; the catalog does no time arithmetic and only places
    // it after the dash.
    QString staleFor(const QString& age) const override { return u"Dane są nieaktualne — brak aktualizacji od %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Ostatnia aktualizacja: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Brak kont"_s; }
    QString statusProtectionFailed() const override { return u"Ochrona nie działa — błąd"_s; }
    QString statusProtectionOn() const override { return u"Ochrona jest włączona"_s; }
    // Two chained arg calls on integers: the first replaces %1 with protecting, the second
    // replaces the remaining %2 with total, so 2 and 3 give "Ochrona częściowa · 2 z 3". Integers
    // cannot carry a % marker, so chaining cannot misplace either value.
    QString statusProtectionPartial(int protecting, int total) const override { return u"Ochrona częściowa · %1 z %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"System"_s; }
    QString theme() const override { return u"Motyw"_s; }
    QString themeDark() const override { return u"Ciemny"_s; }
    QString themeLight() const override { return u"Jasny"_s; }
    QString themeSystem() const override { return u"Systemowy"_s; }
    QString todayPnl() const override { return u"P&L dzisiaj"_s; }
    QString updateAction() const override { return u"Aktualizuj"_s; }
    QString updateAvailable(const QString& version) const override { return u"Dostępna jest wersja %1"_s.arg(version); }
    QString updateDialogBody() const override { return u"Podczas instalowania nowej wersji aplikacja nie działa: limity nie są sprawdzane, a pozycje nie są zmniejszane. Wybierz moment, w którym jest to do przyjęcia."_s; }
    QString updateDialogOpen() const override { return u"Otwórz stronę pobierania"_s; }
    // The adjective and noun both change with the count: 1 gives "otwartą pozycję", 3 gives
    // "otwarte pozycje" and 5 gives "otwartych pozycji". The other slot holds the genitive
    // singular wording.
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"Masz teraz %1 otwartą pozycję.", .few = u"Masz teraz %1 otwarte pozycje.", .many = u"Masz teraz %1 otwartych pozycji.", .other = u"Masz teraz %1 otwartej pozycji."}); }
    QString updateDialogTitle() const override { return u"Aplikacja zostanie zamknięta na czas aktualizacji"_s; }
    QString updateNotes() const override { return u"Co nowego"_s; }
    QString updateUnsupportedBody(const QString& version) const override { return u"Wersja %1 ma znany błąd: limity mogą nie zadziałać, choć aplikacja wygląda na sprawną. Zaktualizuj ją, zanim otworzysz nowe pozycje."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Ta wersja może cię nie chronić"_s; }
    QString worstUsage() const override { return u"Pozycja najbliżej limitu"_s; }
};

}  // namespace

// Returns a new LPl owned by the caller through unique_ptr<L>. The class has internal linkage and
// is final, so this function is how other translation units obtain it, and each call creates a
// separate instance.
std::unique_ptr<L> catalogs::makePl() { return std::make_unique<LPl>(); }

}  // namespace stelmar
