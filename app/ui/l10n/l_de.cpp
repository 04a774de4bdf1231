/*
 * Supplies the German interface texts by overriding each text method of L with a fixed German
 * string. Methods that take values fill the %1 and %2 markers with QString::arg. Texts that change
 * with a count pass .one and .other forms to the base class's plural. The class sits in an unnamed
 * namespace, so makeDe at the end is the only way to get an instance, and the caller owns it
 * through the returned unique_ptr.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// German. The language picker marks it as machine-translated.
class LDe final : public L {
public:
    // Hands the tag "de" to the base class constructor. The u"…"_s literals from
    // Qt::StringLiterals build QString values from UTF-16 data, so umlauts, „“ and symbols need no
    // escaping as long as the source is read as UTF-8.
    LDe() : L(u"de"_s) {}

    // Overrides without parameters return a constant text and read no member state, so they give
    // the same result on every call.
    QString accountAdd() const override { return u"Konto hinzufügen"_s; }
    QString accountMenu() const override { return u"Kontoaktionen"_s; }
    QString accountNameLabel() const override { return u"Kartenname"_s; }
    QString accountRemove() const override { return u"Konto entfernen"_s; }
    QString accountRemoveBody() const override { return u"Die gespeicherten API-Schlüssel und Limits werden mit der Karte entfernt, und der Schutz für dieses Konto hört auf zu arbeiten. Offene Positionen an der Börse bleiben unberührt."_s; }
    // German low-high quotes frame the account name, and .arg puts name in place of %1; with name
    // "Haupt" the title reads „Haupt“ entfernen?
    QString accountRemoveTitle(const QString& name) const override { return u"„%1“ entfernen?"_s.arg(name); }
    QString accountRename() const override { return u"Umbenennen"_s; }
    QString accountRenameTitle() const override { return u"Karte umbenennen"_s; }
    // German needs only a singular and a plural form here, 1 Konto and 5 Konten. The designated
    // initializers name them, and the choice between them belongs to plural in L.
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 Konto", .other = u"%1 Konten"}); }
    QString apiClear() const override { return u"Schlüssel entfernen"_s; }
    // The check mark and the cross on the failure text are part of the string, so any change to
    // them has to be made in every catalog.
    QString apiConfigured() const override { return u"Eingerichtet ✓"_s; }
    QString apiDemo() const override { return u"Demokonto"_s; }
    QString apiFailed() const override { return u"Fehlgeschlagen ✗"_s; }
    QString apiKey() const override { return u"API-Schlüssel"_s; }
    QString apiNotConfigured() const override { return u"Nicht eingerichtet"_s; }
    QString apiSecret() const override { return u"API-Secret"_s; }
    QString apiSecretHide() const override { return u"Secret verbergen"_s; }
    QString apiSecretShow() const override { return u"Secret anzeigen"_s; }
    // Schlüsselbund and Anmeldeinformationsverwaltung are the German names of the macOS Keychain
    // and the Windows Credential Manager.
    QString apiSecurityNote() const override { return u"Die Schlüssel liegen im Tresor des Systems (Schlüsselbund / Anmeldeinformationsverwaltung) und gelangen nie in Einstellungsdateien oder Protokolle."_s; }
    QString apiTest() const override { return u"Verbindung testen"_s; }
    QString apiTitle() const override { return u"API-Schlüssel"_s; }
    QString appearanceSection() const override { return u"Darstellung"_s; }
    QString autoStart() const override { return u"Bei der Anmeldung starten"_s; }
    QString autoStartHint() const override { return u"Der Schutz läuft, bevor Sie das Terminal öffnen"_s; }
    QString autoStartUnavailable() const override { return u"Auf diesem System nicht verfügbar — fehlende Berechtigungen. Fügen Sie die App manuell zum Autostart hinzu."_s; }
    QString backToAccounts() const override { return u"Zurück zu den Konten"_s; }
    // The two-argument arg fills %1 and %2 in one pass, so a value that itself contains a marker
    // is not expanded again. The factor 20x is fixed in the text, so the sentence reads right only
    // when position is amount times 20, for example amount 100 with position 2000.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Ich riskiere höchstens %1 eigenes Geld — bei jedem Hebel. Bei 20x ist das eine Position von %2."_s.arg(amount, position); }
    // This is the reverse of the margin hint: margin should be amount divided by the fixed 20x,
    // for example amount 2000 with margin 100.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"Ich steige mit höchstens %1 Positionsgröße ein — Hebel inklusive. Bei 20x sind das %2 eigenes Geld."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"Limit gilt für"_s; }
    QString basisMargin() const override { return u"Eigenes Geld"_s; }
    QString basisNotional() const override { return u"Positionsgröße"_s; }
    QString cancel() const override { return u"Abbrechen"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Preis"_s; }
    QString colSize() const override { return u"Größe"_s; }
    QString colSymbol() const override { return u"Symbol"_s; }
    QString colValue() const override { return u"Wert"_s; }
    // plural picks the form by count, and QString::arg then replaces the lowest marker still in
    // the text. amount lands in %2 only if plural has already put count into %1. With count 2 and
    // amount 150 that gives "Es werden 2 Positionen … um etwa 150 USDT reduziert."
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"Es wird %1 Position zum Marktpreis um etwa %2 USDT reduziert.", .other = u"Es werden %1 Positionen zum Marktpreis um etwa %2 USDT reduziert."}).arg(amount); }
    QString cutOrders() const override { return u"Aktive Orders werden ebenfalls verkleinert oder storniert."_s; }
    // The text warns that the shown numbers are approximate. It must stay consistent with cutBody,
    // which labels its amount "etwa".
    QString cutTail() const override { return u"Ein Teil des Volumens wird zum Marktpreis geschlossen — der Verlust wird realisiert. Die Zahlen sind Näherungswerte: Die Engine berechnet die genaue Größe mit Rundung auf die Lot-Schrittweite."_s; }
    QString cutTitle() const override { return u"Das neue Limit reduziert offene Positionen"_s; }
    // delete is a C++ keyword, so the override carries a trailing underscore.
    QString delete_() const override { return u"Löschen"_s; }
    QString equity() const override { return u"Equity"_s; }
    // message is inserted unchanged after the German prefix; "Timeout" yields "Fehler: Timeout".
    QString errorPrefix(const QString& message) const override { return u"Fehler: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Was der Schutz getan hat"_s; }
    QString floatingPnl() const override { return u"Unrealisiert"_s; }
    QString hoursMore() const override { return u"über einer Stunde"_s; }
    QString language() const override { return u"Sprache der Oberfläche"_s; }
    QString languageMachine() const override { return u"maschinell"_s; }
    QString languageMachineNote() const override { return u"Maschinell übersetzt, nicht von Muttersprachlern geprüft. Englisch und Russisch sind von Hand geschrieben."_s; }
    QString languageSystem() const override { return u"Wie im System"_s; }
    QString limitActive() const override { return u"Limit aktiv"_s; }
    // The hint says that leaving the field empty switches the limit off, so it has to match what
    // the limit fields treat as "no limit".
    QString limitDisabled() const override { return u"Leer — Limit ist aus"_s; }
    QString limitOf(const QString& limit) const override { return u"von %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Übernehmen"_s; }
    QString limitsCancel() const override { return u"Verwerfen"_s; }
    QString limitsDirty() const override { return u"Änderungen nicht übernommen"_s; }
    // The quoted word repeats the label returned by limitsApply, so renaming that button means
    // editing this hint too.
    QString limitsDirtyHint() const override { return u"Der Schutz arbeitet noch mit den vorherigen Werten. Drücken Sie „Übernehmen“."_s; }
    QString limitsNotApplied() const override { return u"Nicht übernommen"_s; }
    QString maxEntryHint() const override { return u"Obergrenze für den Wert eines einzelnen Einstiegs (Order)"_s; }
    QString maxEntryValue() const override { return u"Max. Einstiegswert"_s; }
    QString maxPositionHint() const override { return u"Obergrenze für den gesamten Positionswert je Symbol"_s; }
    QString maxPositionValue() const override { return u"Max. Positionswert"_s; }
    QString minimizeToTray() const override { return u"In den Infobereich minimieren"_s; }
    QString minimizeToTrayHint() const override { return u"Schließen blendet das Fenster aus — der Schutz läuft weiter"_s; }
    // Abbreviated units take one form for every count, so only .other is given; any field left
    // unnamed in the initializer keeps its default value.
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 Min."}); }
    QString noAccounts() const override { return u"Noch keine Konten"_s; }
    QString noAccountsHint() const override { return u"Fügen Sie eine Börse hinzu, um den Schutz einzuschalten"_s; }
    QString noEvents() const override { return u"Noch keine Ereignisse"_s; }
    QString noEventsHint() const override { return u"Jede Aktion erscheint hier: Position reduziert, Order verkleinert oder storniert"_s; }
    QString noOrders() const override { return u"Keine aktiven Orders"_s; }
    QString noOrdersHint() const override { return u"Noch nicht ausgeführte Orders erscheinen hier"_s; }
    QString noPositions() const override { return u"Keine offenen Positionen"_s; }
    QString noPositionsHint() const override { return u"Positionen erscheinen hier, sobald Sie in den Markt einsteigen"_s; }
    QString ofLimit() const override { return u"vom Limit"_s; }
    QString orderFilled() const override { return u"ausgeführt"_s; }
    QString orderMarket() const override { return u"Markt"_s; }
    QString orderOverLimit() const override { return u"Über dem Einstiegslimit"_s; }
    QString ordersTitle() const override { return u"Aktive Orders"_s; }
    QString positionsTitle() const override { return u"Offene Positionen"_s; }
    QString protConnecting() const override { return u"Verbindung wird hergestellt…"_s; }
    QString protDisconnected() const override { return u"Nicht mit der Börse verbunden"_s; }
    QString protectionTitle() const override { return u"Schutz"_s; }
    QString protError() const override { return u"Verbindungsfehler"_s; }
    QString protNoKeys() const override { return u"Keine API-Schlüssel"_s; }
    QString protNoLimits() const override { return u"Keine Limits festgelegt"_s; }
    QString protProtecting() const override { return u"Schutz ist aktiv"_s; }
    QString protSwitchOff() const override { return u"Schutzschalter ist aus"_s; }
    QString retry() const override { return u"Wiederholen"_s; }
    QString save() const override { return u"Speichern"_s; }
    // Like minutesShort, a single .other form; count 45 is meant to read "45 s".
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 s"}); }
    QString settingsTitle() const override { return u"Einstellungen"_s; }
    QString sideLong() const override { return u"Long"_s; }
    QString sideShort() const override { return u"Short"_s; }
    QString staleData() const override { return u"Daten sind veraltet"_s; }
    // age arrives already formatted; with "3 Min." the text reads "Daten sind veraltet — keine
    // Aktualisierung seit 3 Min.".
    QString staleFor(const QString& age) const override { return u"Daten sind veraltet — keine Aktualisierung seit %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Letzte Aktualisierung: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Keine Konten"_s; }
    QString statusProtectionFailed() const override { return u"Schutz funktioniert nicht — Fehler"_s; }
    QString statusProtectionOn() const override { return u"Schutz ist an"_s; }
    // The chained arg calls fill %1 first and then %2, because each call replaces the lowest
    // marker left. protecting 2 and total 3 give "Schutz ist teilweise aktiv · 2 von 3".
    QString statusProtectionPartial(int protecting, int total) const override { return u"Schutz ist teilweise aktiv · %1 von %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"System"_s; }
    QString theme() const override { return u"Design"_s; }
    QString themeDark() const override { return u"Dunkel"_s; }
    QString themeLight() const override { return u"Hell"_s; }
    QString themeSystem() const override { return u"System"_s; }
    QString todayPnl() const override { return u"G&V heute"_s; }
    QString updateAction() const override { return u"Aktualisieren"_s; }
    // version is inserted as given; "2.1" yields "Version 2.1 ist verfügbar".
    QString updateAvailable(const QString& version) const override { return u"Version %1 ist verfügbar"_s.arg(version); }
    QString updateDialogBody() const override { return u"Während Sie die neue Version installieren, läuft die App nicht: Limits werden nicht geprüft und Positionen nicht reduziert. Wählen Sie einen Zeitpunkt, zu dem das vertretbar ist."_s; }
    QString updateDialogOpen() const override { return u"Download-Seite öffnen"_s; }
    // Same two-form plural as accountsCount, with count as the number of open positions, for
    // example 1 Position or 3 Positionen.
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"Sie haben gerade %1 offene Position.", .other = u"Sie haben gerade %1 offene Positionen."}); }
    QString updateDialogTitle() const override { return u"Die App wird während des Updates geschlossen"_s; }
    QString updateNotes() const override { return u"Neuerungen"_s; }
    // The marker sits in the first sentence, so version names the build the warning refers to.
    QString updateUnsupportedBody(const QString& version) const override { return u"Version %1 hat einen bekannten Fehler: Limits greifen möglicherweise nicht, obwohl die App fehlerfrei wirkt. Aktualisieren Sie, bevor Sie neue Positionen eröffnen."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Diese Version schützt Sie möglicherweise nicht"_s; }
    QString worstUsage() const override { return u"Position am nächsten am Limit"_s; }
};

}  // namespace

// Creates a new LDe on each call and returns it as the L base, so the caller owns the catalog and
// the concrete type stays hidden.
std::unique_ptr<L> catalogs::makeDe() { return std::make_unique<LDe>(); }

}  // namespace stelmar
