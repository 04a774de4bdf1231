/*
 * Supplies the French text for the interface strings, each as a const override that builds a
 * QString from a UTF-16 literal. Fixed labels return the literal as is. Parameterized labels fill
 * their %N markers with QString::arg. Count-dependent labels pass their forms to the inherited
 * plural helper, and any later arg call sees only the markers that helper has left. The class sits
 * in an anonymous namespace, so catalogs::makeFr at the end is the only way to get one, and the
 * caller receives sole ownership of a new instance.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// French. The language picker marks it as machine-translated.
class LFr final : public L {
public:
    // The base constructor gets the tag "fr". The class has no fields, so every getter is a pure
    // function of its arguments and gives the same text on any instance.
    LFr() : L(u"fr"_s) {}

    // The _s suffix from Qt::StringLiterals makes the QString from the UTF-16 literal with no
    // runtime encoding step, so accented letters such as é and ’ are kept exactly as typed.
    QString accountAdd() const override { return u"Ajouter un compte"_s; }
    QString accountMenu() const override { return u"Actions du compte"_s; }
    QString accountNameLabel() const override { return u"Nom de la carte"_s; }
    QString accountRemove() const override { return u"Supprimer le compte"_s; }
    QString accountRemoveBody() const override { return u"Les clés API et les limites enregistrées sont supprimées avec la carte, et la protection de ce compte cesse de fonctionner. Les positions ouvertes sur la plateforme ne sont pas touchées."_s; }
    // The only marker, %1, takes the account name. For example, "Main" gives "Supprimer « Main »
    // ?", with French spacing inside the guillemets and before the question mark.
    QString accountRemoveTitle(const QString& name) const override { return u"Supprimer « %1 » ?"_s.arg(name); }
    QString accountRename() const override { return u"Renommer"_s; }
    QString accountRenameTitle() const override { return u"Renommer la carte"_s; }
    // Both forms contain %1 and no arg follows, so the count gets into the text only through
    // plural. If the .other form is chosen for 3, the result is "3 comptes".
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 compte", .other = u"%1 comptes"}); }
    QString apiClear() const override { return u"Supprimer les clés"_s; }
    QString apiConfigured() const override { return u"Configurées ✓"_s; }
    QString apiDemo() const override { return u"Compte démo"_s; }
    QString apiFailed() const override { return u"Échec ✗"_s; }
    QString apiKey() const override { return u"Clé API"_s; }
    QString apiNotConfigured() const override { return u"Non configurées"_s; }
    QString apiSecret() const override { return u"Secret API"_s; }
    QString apiSecretHide() const override { return u"Masquer le secret"_s; }
    QString apiSecretShow() const override { return u"Afficher le secret"_s; }
    QString apiSecurityNote() const override { return u"Les clés sont stockées dans le coffre du système (Trousseau / Gestionnaire d’identification) et n’apparaissent jamais dans les fichiers de réglages ni dans les journaux."_s; }
    QString apiTest() const override { return u"Tester la connexion"_s; }
    QString apiTitle() const override { return u"Clés API"_s; }
    QString appearanceSection() const override { return u"Apparence"_s; }
    QString autoStart() const override { return u"Lancer à l’ouverture de session"_s; }
    QString autoStartHint() const override { return u"La protection est active avant même que vous ouvriez le terminal"_s; }
    QString autoStartUnavailable() const override { return u"Indisponible sur ce système — autorisations manquantes. Ajoutez l’application au démarrage manuellement."_s; }
    QString backToAccounts() const override { return u"Retour aux comptes"_s; }
    // The two-argument arg fills %1 and %2 in a single pass, so a '%' inside the amount text is
    // not read as a marker. The 20x leverage is fixed wording, so position should be amount times
    // 20. For example, amount "50 USDT" goes with position "1 000 USDT".
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Je risque au plus %1 de mon propre argent — quel que soit l’effet de levier. À 20x, cela fait une position de %2."_s.arg(amount, position); }
    // This is the reverse of the margin hint: margin is amount divided by the fixed 20x. For
    // example, a position size of "1 000 USDT" goes with "50 USDT" of own money.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"J’entre avec au plus %1 de taille de position — effet de levier compris. À 20x, cela fait %2 de mon propre argent."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"La limite porte sur"_s; }
    QString basisMargin() const override { return u"Mon propre argent"_s; }
    QString basisNotional() const override { return u"Taille de position"_s; }
    QString cancel() const override { return u"Annuler"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Prix"_s; }
    QString colSize() const override { return u"Taille"_s; }
    QString colSymbol() const override { return u"Symbole"_s; }
    QString colValue() const override { return u"Valeur"_s; }
    // Each form holds %1 for the position count and %2 for the amount. QString::arg replaces the
    // lowest-numbered marker still present, so amount lands in %2 only if plural has already put
    // the count in %1. With count 2 and amount "340", the .other form reads "Elle réduira 2
    // positions au marché d’environ 340 USDT."
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"Elle réduira %1 position au marché d’environ %2 USDT.", .other = u"Elle réduira %1 positions au marché d’environ %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"Les ordres actifs seront aussi réduits ou annulés."_s; }
    QString cutTail() const override { return u"Une partie du volume est clôturée au marché — la perte est réalisée. Les chiffres sont approximatifs : le moteur calcule la taille exacte en arrondissant au pas de lot."_s; }
    QString cutTitle() const override { return u"La nouvelle limite réduira des positions ouvertes"_s; }
    // The trailing underscore is there because delete is a C++ keyword and cannot be used as a
    // member name.
    QString delete_() const override { return u"Supprimer"_s; }
    QString equity() const override { return u"Capital"_s; }
    // The message is inserted unchanged after the colon, which French writes with a space before
    // it. For example, "timeout" gives "Erreur : timeout".
    QString errorPrefix(const QString& message) const override { return u"Erreur : %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Ce qu’a fait la protection"_s; }
    QString floatingPnl() const override { return u"Latent"_s; }
    // It takes no count and has one fixed wording, unlike minutesShort and secondsShort.
    QString hoursMore() const override { return u"plus d’une heure"_s; }
    QString language() const override { return u"Langue de l’interface"_s; }
    QString languageMachine() const override { return u"automatique"_s; }
    QString languageMachineNote() const override { return u"Traduction automatique, non relue par un locuteur natif. L’anglais et le russe sont rédigés à la main."_s; }
    QString languageSystem() const override { return u"Comme le système"_s; }
    QString limitActive() const override { return u"Limite active"_s; }
    QString limitDisabled() const override { return u"Vide — limite désactivée"_s; }
    // Only the fragment is returned. For example, "1 000 USDT" gives "sur 1 000 USDT", and
    // whatever value it goes after is not part of this string.
    QString limitOf(const QString& limit) const override { return u"sur %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Appliquer"_s; }
    QString limitsCancel() const override { return u"Abandonner"_s; }
    QString limitsDirty() const override { return u"Modifications non appliquées"_s; }
    // The quoted word must match limitsApply exactly so that the hint names the real button.
    QString limitsDirtyHint() const override { return u"La protection fonctionne encore avec les valeurs précédentes. Appuyez sur « Appliquer »."_s; }
    QString limitsNotApplied() const override { return u"Non appliquée"_s; }
    QString maxEntryHint() const override { return u"Plafond de la valeur d’une seule entrée (ordre)"_s; }
    QString maxEntryValue() const override { return u"Valeur d’entrée max."_s; }
    QString maxPositionHint() const override { return u"Plafond de la valeur totale de position par symbole"_s; }
    QString maxPositionValue() const override { return u"Valeur de position max."_s; }
    QString minimizeToTray() const override { return u"Réduire dans la zone de notification"_s; }
    QString minimizeToTrayHint() const override { return u"Fermer masque la fenêtre — la protection continue de fonctionner"_s; }
    // Only the .other form is given, and the abbreviation reads the same for any count. With it, 5
    // gives "5 min".
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 min"}); }
    QString noAccounts() const override { return u"Aucun compte pour l’instant"_s; }
    QString noAccountsHint() const override { return u"Ajoutez une plateforme pour activer la protection"_s; }
    QString noEvents() const override { return u"Aucun événement pour l’instant"_s; }
    QString noEventsHint() const override { return u"Chaque action apparaît ici : position réduite, ordre réduit ou annulé"_s; }
    QString noOrders() const override { return u"Aucun ordre actif"_s; }
    QString noOrdersHint() const override { return u"Les ordres pas encore exécutés apparaissent ici"_s; }
    QString noPositions() const override { return u"Aucune position ouverte"_s; }
    QString noPositionsHint() const override { return u"Les positions apparaissent ici dès que vous entrez sur le marché"_s; }
    QString ofLimit() const override { return u"de la limite"_s; }
    QString orderFilled() const override { return u"exécuté"_s; }
    QString orderMarket() const override { return u"marché"_s; }
    QString orderOverLimit() const override { return u"Au-delà de la limite d’entrée"_s; }
    QString ordersTitle() const override { return u"Ordres actifs"_s; }
    QString positionsTitle() const override { return u"Positions ouvertes"_s; }
    QString protConnecting() const override { return u"Connexion…"_s; }
    QString protDisconnected() const override { return u"Non connecté à la plateforme"_s; }
    QString protectionTitle() const override { return u"Protection"_s; }
    QString protError() const override { return u"Erreur de connexion"_s; }
    QString protNoKeys() const override { return u"Aucune clé API"_s; }
    QString protNoLimits() const override { return u"Aucune limite définie"_s; }
    QString protProtecting() const override { return u"La protection fonctionne"_s; }
    QString protSwitchOff() const override { return u"L’interrupteur de protection est coupé"_s; }
    QString retry() const override { return u"Réessayer"_s; }
    QString save() const override { return u"Enregistrer"_s; }
    // This works like minutesShort: one .other form with an abbreviation that does not change with
    // the count, so 12 gives "12 s".
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 s"}); }
    QString settingsTitle() const override { return u"Réglages"_s; }
    QString sideLong() const override { return u"Long"_s; }
    QString sideShort() const override { return u"Short"_s; }
    QString staleData() const override { return u"Données périmées"_s; }
    // age comes in already formatted and goes after "depuis". For example, "5 min" gives "Données
    // périmées — aucune mise à jour depuis 5 min".
    QString staleFor(const QString& age) const override { return u"Données périmées — aucune mise à jour depuis %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Dernière mise à jour : %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Aucun compte"_s; }
    QString statusProtectionFailed() const override { return u"La protection ne fonctionne pas — erreur"_s; }
    QString statusProtectionOn() const override { return u"La protection est active"_s; }
    // The two chained int arg calls fill %1 and then %2. For example, protecting 2 and total 5
    // give "Protection partielle · 2 sur 5".
    QString statusProtectionPartial(int protecting, int total) const override { return u"Protection partielle · %1 sur %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"Système"_s; }
    QString theme() const override { return u"Thème"_s; }
    QString themeDark() const override { return u"Sombre"_s; }
    QString themeLight() const override { return u"Clair"_s; }
    QString themeSystem() const override { return u"Système"_s; }
    QString todayPnl() const override { return u"P&L du jour"_s; }
    QString updateAction() const override { return u"Mettre à jour"_s; }
    // The version string is inserted as given. For example, "2.4.0" gives "La version 2.4.0 est
    // disponible".
    QString updateAvailable(const QString& version) const override { return u"La version %1 est disponible"_s.arg(version); }
    QString updateDialogBody() const override { return u"Pendant l’installation de la nouvelle version, l’application ne tourne pas : les limites ne sont pas vérifiées et les positions ne sont pas réduites. Choisissez un moment où c’est acceptable."_s; }
    QString updateDialogOpen() const override { return u"Ouvrir la page de téléchargement"_s; }
    // The count reaches %1 only through plural, so no arg follows. With count 4 and the .other
    // form, the text is "Vous avez actuellement 4 positions ouvertes."
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"Vous avez actuellement %1 position ouverte.", .other = u"Vous avez actuellement %1 positions ouvertes."}); }
    QString updateDialogTitle() const override { return u"L’application se fermera pendant la mise à jour"_s; }
    QString updateNotes() const override { return u"Nouveautés"_s; }
    // The version fills the only marker, near the start of the first sentence. The rest of the
    // text is fixed.
    QString updateUnsupportedBody(const QString& version) const override { return u"La version %1 a un défaut connu : les limites peuvent ne pas se déclencher alors que l’application semble fonctionner normalement. Mettez à jour avant d’ouvrir de nouvelles positions."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Cette version risque de ne pas vous protéger"_s; }
    QString worstUsage() const override { return u"Position la plus proche de la limite"_s; }
};

}  // namespace

// Each call makes a new LFr and hands it to the returned unique_ptr, which deletes it when that
// pointer is destroyed. Because the class has no state, separate instances behave the same.
std::unique_ptr<L> catalogs::makeFr() { return std::make_unique<LFr>(); }

}  // namespace stelmar
