/*
 * Supplies the Italian text for the interface messages, one const override per message, each
 * returning a fixed QString or one whose %1/%2 placeholders are filled from its arguments. The
 * class declares no fields of its own, so an instance can be called by any number of callers in
 * any order. Messages that depend on a count go through plural with separate singular and plural
 * forms. The rest use QString::arg directly. Because the class sits in an anonymous namespace,
 * code outside this file reaches it only through catalogs::makeIt.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Italian. The language picker marks it as machine-translated.
class LIt final : public L {
public:
    // The only value handed to the base constructor is the ISO 639-1 code "it". Each override
    // below depends on nothing but its own arguments.
    LIt() : L(u"it"_s) {}

    QString accountAdd() const override { return u"Aggiungi conto"_s; }
    QString accountMenu() const override { return u"Azioni del conto"_s; }
    QString accountNameLabel() const override { return u"Nome della scheda"_s; }
    QString accountRemove() const override { return u"Rimuovi conto"_s; }
    // Elisions use the typographic apostrophe ’ rather than ASCII ', as do all the other elided
    // forms in this file (all’accesso, un’ora, l’app). Keep that character when editing so the
    // catalog stays consistent.
    QString accountRemoveBody() const override { return u"Le chiavi API e i limiti salvati vengono rimossi insieme alla scheda e la protezione di questo conto smette di funzionare. Le posizioni aperte sull’exchange restano intatte."_s; }
    // The account name goes between Italian guillemets. arg replaces every %1 in the template once
    // and does not rescan the inserted text. A name that itself contains "%1" therefore appears
    // literally, and a name "Main" yields «Main».
    QString accountRemoveTitle(const QString& name) const override { return u"Rimuovere «%1»?"_s.arg(name); }
    QString accountRename() const override { return u"Rinomina"_s; }
    QString accountRenameTitle() const override { return u"Rinomina la scheda"_s; }
    // Italian changes the noun with number (conto, conti), so both a .one and an .other form are
    // given. Which form a particular count selects is decided inside plural, not here.
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 conto", .other = u"%1 conti"}); }
    QString apiClear() const override { return u"Rimuovi chiavi"_s; }
    // The check mark is part of the translated text, as is the cross in apiFailed. Every catalog
    // has to carry these glyphs itself; JA and KO do the same.
    QString apiConfigured() const override { return u"Configurate ✓"_s; }
    QString apiDemo() const override { return u"Conto demo"_s; }
    QString apiFailed() const override { return u"Non riuscito ✗"_s; }
    QString apiKey() const override { return u"Chiave API"_s; }
    QString apiNotConfigured() const override { return u"Non configurate"_s; }
    QString apiSecret() const override { return u"Segreto API"_s; }
    QString apiSecretHide() const override { return u"Nascondi segreto"_s; }
    QString apiSecretShow() const override { return u"Mostra segreto"_s; }
    QString apiSecurityNote() const override { return u"Le chiavi sono conservate nel portachiavi di sistema (Portachiavi / Gestione credenziali) e non finiscono mai nei file delle impostazioni né nei log."_s; }
    QString apiTest() const override { return u"Verifica connessione"_s; }
    QString apiTitle() const override { return u"Chiavi API"_s; }
    QString appearanceSection() const override { return u"Aspetto"_s; }
    QString autoStart() const override { return u"Avvia all’accesso"_s; }
    QString autoStartHint() const override { return u"La protezione è attiva prima ancora che apri il terminale"_s; }
    QString autoStartUnavailable() const override { return u"Non disponibile su questo sistema: mancano i permessi. Aggiungi l’app all’avvio automatico manualmente."_s; }
    QString backToAccounts() const override { return u"Torna ai conti"_s; }
    // The leverage is written into the sentence as 20x rather than passed in, so %2 reads
    // correctly only when the caller computes it at that leverage. For example, amount 50 goes
    // with position 1000 (50 × 20). The two-argument arg fills %1 and %2 in a single pass, so an
    // amount containing "%2" is not substituted again.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Rischio al massimo %1 del mio denaro, con qualsiasi leva. A 20x è una posizione da %2."_s.arg(amount, position); }
    // This is the inverse of basisHintMargin, with the same fixed 20x. A position size of 1000
    // pairs with an own-money figure of 50 (1000 / 20), passed as margin for %2.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"Entro con al massimo %1 di dimensione della posizione, leva inclusa. A 20x sono %2 del mio denaro."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"Il limite si applica a"_s; }
    QString basisMargin() const override { return u"Denaro proprio"_s; }
    QString basisNotional() const override { return u"Dimensione della posizione"_s; }
    QString cancel() const override { return u"Annulla"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Prezzo"_s; }
    QString colSize() const override { return u"Quantità"_s; }
    QString colSymbol() const override { return u"Simbolo"_s; }
    QString colValue() const override { return u"Valore"_s; }
    // The trailing arg(amount) fills the lowest-numbered placeholder still present. The amount
    // lands in %2 only if plural has already consumed %1 with the count. The currency is literal
    // USDT text, so amount must be a bare number string.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"Ridurrà %1 posizione a mercato di circa %2 USDT.", .other = u"Ridurrà %1 posizioni a mercato di circa %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"Anche gli ordini attivi verranno ridotti o annullati."_s; }
    QString cutTail() const override { return u"Parte del volume si chiude a mercato: la perdita viene realizzata. I numeri sono approssimativi: il motore calcola la dimensione esatta arrotondando al passo del lotto."_s; }
    QString cutTitle() const override { return u"Il nuovo limite ridurrà posizioni aperte"_s; }
    QString delete_() const override { return u"Elimina"_s; }
    // Equity, PnL, Long and Short stay as the English trading terms in this catalog, not as
    // translations.
    QString equity() const override { return u"Equity"_s; }
    QString errorPrefix(const QString& message) const override { return u"Errore: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Cosa ha fatto la protezione"_s; }
    QString floatingPnl() const override { return u"Non realizzato"_s; }
    // This takes no count. It is a fixed phrase, unlike minutesShort and secondsShort, which are
    // parameterised.
    QString hoursMore() const override { return u"oltre un’ora"_s; }
    QString language() const override { return u"Lingua dell’interfaccia"_s; }
    QString languageMachine() const override { return u"automatica"_s; }
    // The sentence names English and Russian as the hand-written catalogs. If that set changes,
    // this text and the matching sentences in the JA and KO catalogs need the same edit.
    QString languageMachineNote() const override { return u"Traduzione automatica, non revisionata da un madrelingua. Inglese e russo sono scritti a mano."_s; }
    QString languageSystem() const override { return u"Come il sistema"_s; }
    QString limitActive() const override { return u"Limite attivo"_s; }
    QString limitDisabled() const override { return u"Vuoto: limite disattivato"_s; }
    // This produces a short suffix to put after a usage figure, e.g. "su 500" for a limit string
    // "500". The limit is inserted exactly as formatted by the caller.
    QString limitOf(const QString& limit) const override { return u"su %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Applica"_s; }
    QString limitsCancel() const override { return u"Scarta"_s; }
    QString limitsDirty() const override { return u"Modifiche non applicate"_s; }
    // The quoted «Applica» must match the text returned by limitsApply. Renaming the button
    // without editing this hint leaves it pointing to a label that no longer exists.
    QString limitsDirtyHint() const override { return u"La protezione funziona ancora con i valori precedenti. Premi «Applica»."_s; }
    QString limitsNotApplied() const override { return u"Non applicato"_s; }
    QString maxEntryHint() const override { return u"Tetto al valore di un singolo ingresso (ordine)"_s; }
    QString maxEntryValue() const override { return u"Valore massimo d’ingresso"_s; }
    QString maxPositionHint() const override { return u"Tetto al valore totale della posizione per simbolo"_s; }
    QString maxPositionValue() const override { return u"Valore massimo della posizione"_s; }
    QString minimizeToTray() const override { return u"Riduci nell’area di notifica"_s; }
    QString minimizeToTrayHint() const override { return u"Chiudere nasconde la finestra: la protezione continua a funzionare"_s; }
    // Only .other is given because the abbreviation "min" does not change with number. Whatever
    // count arrives, the same template is used. secondsShort follows the same rule with "s".
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 min"}); }
    QString noAccounts() const override { return u"Ancora nessun conto"_s; }
    QString noAccountsHint() const override { return u"Aggiungi un exchange per attivare la protezione"_s; }
    QString noEvents() const override { return u"Ancora nessun evento"_s; }
    QString noEventsHint() const override { return u"Qui compare ogni azione: posizione ridotta, ordine ridotto o annullato"_s; }
    QString noOrders() const override { return u"Nessun ordine attivo"_s; }
    QString noOrdersHint() const override { return u"Qui compaiono gli ordini non ancora eseguiti"_s; }
    QString noPositions() const override { return u"Nessuna posizione aperta"_s; }
    QString noPositionsHint() const override { return u"Le posizioni compaiono qui appena entri sul mercato"_s; }
    QString ofLimit() const override { return u"del limite"_s; }
    QString orderFilled() const override { return u"eseguito"_s; }
    QString orderMarket() const override { return u"mercato"_s; }
    QString orderOverLimit() const override { return u"Oltre il limite d’ingresso"_s; }
    QString ordersTitle() const override { return u"Ordini attivi"_s; }
    QString positionsTitle() const override { return u"Posizioni aperte"_s; }
    QString protConnecting() const override { return u"Connessione…"_s; }
    QString protDisconnected() const override { return u"Non connesso all’exchange"_s; }
    QString protectionTitle() const override { return u"Protezione"_s; }
    QString protError() const override { return u"Errore di connessione"_s; }
    QString protNoKeys() const override { return u"Nessuna chiave API"_s; }
    QString protNoLimits() const override { return u"Nessun limite impostato"_s; }
    QString protProtecting() const override { return u"La protezione è attiva"_s; }
    QString protSwitchOff() const override { return u"L’interruttore della protezione è spento"_s; }
    QString retry() const override { return u"Riprova"_s; }
    QString save() const override { return u"Salva"_s; }
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 s"}); }
    QString settingsTitle() const override { return u"Impostazioni"_s; }
    QString sideLong() const override { return u"Long"_s; }
    QString sideShort() const override { return u"Short"_s; }
    QString staleData() const override { return u"Dati non aggiornati"_s; }
    QString staleFor(const QString& age) const override { return u"Dati non aggiornati: nessun aggiornamento da %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Ultimo aggiornamento: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Nessun conto"_s; }
    QString statusProtectionFailed() const override { return u"La protezione non funziona: errore"_s; }
    // This has the same wording as protProtecting, but the two are separate keys. Changing one
    // leaves the other as it is.
    QString statusProtectionOn() const override { return u"La protezione è attiva"_s; }
    // The chained arg calls take int overloads and bind by placeholder number. protecting fills %1
    // and total fills %2, so 2 and 5 give "Protezione parziale · 2 su 5".
    QString statusProtectionPartial(int protecting, int total) const override { return u"Protezione parziale · %1 su %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"Sistema"_s; }
    QString theme() const override { return u"Tema"_s; }
    QString themeDark() const override { return u"Scuro"_s; }
    QString themeLight() const override { return u"Chiaro"_s; }
    // This is the same word as systemSection but a different key. One is the theme choice, the
    // other is the settings section heading.
    QString themeSystem() const override { return u"Sistema"_s; }
    QString todayPnl() const override { return u"P&L di oggi"_s; }
    QString updateAction() const override { return u"Aggiorna"_s; }
    QString updateAvailable(const QString& version) const override { return u"È disponibile la versione %1"_s.arg(version); }
    // The text is fixed, with no placeholders. The open-position count is a separate message,
    // updateDialogPositions.
    QString updateDialogBody() const override { return u"Mentre installi la nuova versione l’app non è in esecuzione: i limiti non vengono controllati e le posizioni non vengono ridotte. Scegli un momento in cui è accettabile."_s; }
    QString updateDialogOpen() const override { return u"Apri la pagina di download"_s; }
    // Both forms are given because the noun and adjective agree in number (posizione aperta,
    // posizioni aperte).
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"In questo momento hai %1 posizione aperta.", .other = u"In questo momento hai %1 posizioni aperte."}); }
    QString updateDialogTitle() const override { return u"L’app si chiuderà durante l’aggiornamento"_s; }
    QString updateNotes() const override { return u"Novità"_s; }
    // The version string is inserted verbatim into %1. The warning wording does not vary with
    // which version is passed.
    QString updateUnsupportedBody(const QString& version) const override { return u"La versione %1 ha un difetto noto: i limiti potrebbero non scattare anche se l’app sembra funzionare. Aggiorna prima di aprire nuove posizioni."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Questa versione potrebbe non proteggerti"_s; }
    QString worstUsage() const override { return u"Posizione più vicina al limite"_s; }
};

}  // namespace

// Each call builds a new instance, and the unique_ptr hands ownership to the caller. This is the
// only path to LIt from outside the file.
std::unique_ptr<L> catalogs::makeIt() { return std::make_unique<LIt>(); }

}  // namespace stelmar
