/*
 * Supplies the Spanish interface texts by overriding each text method of L with a fixed string in
 * the formal usted register. Methods with parameters fill %1 and %2 through QString::arg, and
 * count-dependent phrases give plural in the base class a .one and an .other form. LEs is in an
 * unnamed namespace, so makeEs at the end is its only entry point and returns a caller-owned
 * instance behind the L interface.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Spanish. The language picker marks it as machine-translated.
class LEs final : public L {
public:
    // Passes the tag "es" to the L constructor. The u"…"_s literals produce QString values from
    // UTF-16 data, so ñ, accents, ¿ and «» go in unescaped.
    LEs() : L(u"es"_s) {}

    // Overrides without parameters return constant text and use no member state.
    QString accountAdd() const override { return u"Añadir cuenta"_s; }
    QString accountMenu() const override { return u"Acciones de la cuenta"_s; }
    QString accountNameLabel() const override { return u"Nombre de la tarjeta"_s; }
    QString accountRemove() const override { return u"Eliminar cuenta"_s; }
    QString accountRemoveBody() const override { return u"Las claves API y los límites guardados se eliminan junto con la tarjeta, y la protección de esta cuenta deja de funcionar. Las posiciones abiertas en el exchange no se tocan."_s; }
    // Spanish opens the question with ¿ and uses «» around the name; with name "Principal" it
    // reads ¿Eliminar «Principal»?
    QString accountRemoveTitle(const QString& name) const override { return u"¿Eliminar «%1»?"_s.arg(name); }
    QString accountRename() const override { return u"Renombrar"_s; }
    QString accountRenameTitle() const override { return u"Renombrar la tarjeta"_s; }
    // Spanish distinguishes one from the rest, 1 cuenta and 3 cuentas, which matches the two forms
    // given; plural in L makes the selection.
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 cuenta", .other = u"%1 cuentas"}); }
    QString apiClear() const override { return u"Eliminar claves"_s; }
    // Configuradas is feminine plural because it agrees with claves, the keys; a change to the
    // apiKey noun may need this ending changed too.
    QString apiConfigured() const override { return u"Configuradas ✓"_s; }
    QString apiDemo() const override { return u"Cuenta demo"_s; }
    QString apiFailed() const override { return u"Error ✗"_s; }
    QString apiKey() const override { return u"Clave API"_s; }
    QString apiNotConfigured() const override { return u"Sin configurar"_s; }
    QString apiSecret() const override { return u"Secreto API"_s; }
    QString apiSecretHide() const override { return u"Ocultar secreto"_s; }
    QString apiSecretShow() const override { return u"Mostrar secreto"_s; }
    // Llavero and Administrador de credenciales are the Spanish names of the macOS Keychain and
    // the Windows Credential Manager.
    QString apiSecurityNote() const override { return u"Las claves se guardan en el almacén del sistema (Llavero / Administrador de credenciales) y nunca llegan a los archivos de configuración ni a los registros."_s; }
    QString apiTest() const override { return u"Probar conexión"_s; }
    QString apiTitle() const override { return u"Claves API"_s; }
    QString appearanceSection() const override { return u"Apariencia"_s; }
    QString autoStart() const override { return u"Abrir al iniciar sesión"_s; }
    QString autoStartHint() const override { return u"La protección ya está activa antes de que abra el terminal"_s; }
    QString autoStartUnavailable() const override { return u"No disponible en este sistema: faltan permisos. Añada la aplicación al inicio manualmente."_s; }
    QString backToAccounts() const override { return u"Volver a las cuentas"_s; }
    // The two-argument arg fills %1 and %2 in one pass, so inserted text is not searched for
    // markers again. The 20x is fixed in the text, so position should be amount × 20, for example
    // 100 and 2000.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Arriesgo como máximo %1 de mi propio dinero, con cualquier apalancamiento. A 20x eso es una posición de %2."_s.arg(amount, position); }
    // Reverse of the margin hint: margin should be amount ÷ 20, for example a size of 2000 with
    // 100 of own money.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"Entro con un tamaño de posición de %1 como máximo, apalancamiento incluido. A 20x eso son %2 de mi propio dinero."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"El límite se aplica a"_s; }
    QString basisMargin() const override { return u"Dinero propio"_s; }
    QString basisNotional() const override { return u"Tamaño de la posición"_s; }
    QString cancel() const override { return u"Cancelar"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Precio"_s; }
    QString colSize() const override { return u"Tamaño"_s; }
    QString colSymbol() const override { return u"Símbolo"_s; }
    QString colValue() const override { return u"Valor"_s; }
    // plural chooses the sentence by count, and arg then fills the lowest marker still present.
    // amount reaches %2 only if plural has already replaced %1 with count. Count 2 and amount 150
    // then give "Reducirá 2 posiciones a mercado en unos 150 USDT."
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"Reducirá %1 posición a mercado en unos %2 USDT.", .other = u"Reducirá %1 posiciones a mercado en unos %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"Las órdenes activas también se reducirán o cancelarán."_s; }
    // Calls the numbers approximate, which fits "unos" in cutBody; both texts must keep saying the
    // figure is an estimate.
    QString cutTail() const override { return u"Parte del volumen se cierra a mercado y la pérdida se realiza. Las cifras son aproximadas: el motor calcula el tamaño exacto redondeando al paso de lote."_s; }
    QString cutTitle() const override { return u"El nuevo límite reducirá posiciones abiertas"_s; }
    // The trailing underscore in the method name is needed because delete is a C++ keyword.
    QString delete_() const override { return u"Eliminar"_s; }
    QString equity() const override { return u"Patrimonio"_s; }
    // The Spanish prefix happens to match the English one; message follows it, so "timeout" yields
    // "Error: timeout".
    QString errorPrefix(const QString& message) const override { return u"Error: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Qué hizo la protección"_s; }
    QString floatingPnl() const override { return u"Flotante"_s; }
    QString hoursMore() const override { return u"más de una hora"_s; }
    QString language() const override { return u"Idioma de la interfaz"_s; }
    QString languageMachine() const override { return u"automática"_s; }
    QString languageMachineNote() const override { return u"Traducción automática, sin revisar por un hablante nativo. El inglés y el ruso están escritos a mano."_s; }
    QString languageSystem() const override { return u"Igual que el sistema"_s; }
    QString limitActive() const override { return u"Límite activo"_s; }
    // Says that an empty field turns the limit off, so it must match how the limit fields read a
    // blank value.
    QString limitDisabled() const override { return u"Vacío: límite desactivado"_s; }
    QString limitOf(const QString& limit) const override { return u"de %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Aplicar"_s; }
    QString limitsCancel() const override { return u"Descartar"_s; }
    QString limitsDirty() const override { return u"Cambios sin aplicar"_s; }
    // «Aplicar» quotes the label that limitsApply returns, so the two strings have to change
    // together.
    QString limitsDirtyHint() const override { return u"La protección sigue funcionando con los valores anteriores. Pulse «Aplicar»."_s; }
    QString limitsNotApplied() const override { return u"Sin aplicar"_s; }
    QString maxEntryHint() const override { return u"Tope para el valor de una sola entrada (orden)"_s; }
    QString maxEntryValue() const override { return u"Valor máximo de entrada"_s; }
    QString maxPositionHint() const override { return u"Tope para el valor total de la posición por símbolo"_s; }
    QString maxPositionValue() const override { return u"Valor máximo de posición"_s; }
    QString minimizeToTray() const override { return u"Minimizar a la bandeja"_s; }
    QString minimizeToTrayHint() const override { return u"Al cerrar se oculta la ventana y la protección sigue funcionando"_s; }
    // Abbreviations have one form for every count, so only .other is given; initializer fields
    // left unnamed keep their default values.
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 min"}); }
    QString noAccounts() const override { return u"Aún no hay cuentas"_s; }
    QString noAccountsHint() const override { return u"Añada un exchange para activar la protección"_s; }
    QString noEvents() const override { return u"Aún no hay eventos"_s; }
    QString noEventsHint() const override { return u"Cada acción aparece aquí: posición reducida, orden reducida o cancelada"_s; }
    QString noOrders() const override { return u"No hay órdenes activas"_s; }
    QString noOrdersHint() const override { return u"Aquí aparecen las órdenes que aún no se han ejecutado"_s; }
    QString noPositions() const override { return u"No hay posiciones abiertas"_s; }
    QString noPositionsHint() const override { return u"Las posiciones aparecen aquí en cuanto entra en el mercado"_s; }
    QString ofLimit() const override { return u"del límite"_s; }
    QString orderFilled() const override { return u"ejecutado"_s; }
    QString orderMarket() const override { return u"mercado"_s; }
    QString orderOverLimit() const override { return u"Supera el límite de entrada"_s; }
    QString ordersTitle() const override { return u"Órdenes activas"_s; }
    QString positionsTitle() const override { return u"Posiciones abiertas"_s; }
    QString protConnecting() const override { return u"Conectando…"_s; }
    QString protDisconnected() const override { return u"Sin conexión con el exchange"_s; }
    QString protectionTitle() const override { return u"Protección"_s; }
    QString protError() const override { return u"Error de conexión"_s; }
    QString protNoKeys() const override { return u"Sin claves API"_s; }
    QString protNoLimits() const override { return u"Sin límites definidos"_s; }
    QString protProtecting() const override { return u"La protección está funcionando"_s; }
    QString protSwitchOff() const override { return u"El interruptor de protección está apagado"_s; }
    QString retry() const override { return u"Reintentar"_s; }
    QString save() const override { return u"Guardar"_s; }
    // Same single-form pattern as minutesShort; 5 is meant to read "5 s".
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 s"}); }
    QString settingsTitle() const override { return u"Ajustes"_s; }
    QString sideLong() const override { return u"Largo"_s; }
    QString sideShort() const override { return u"Corto"_s; }
    QString staleData() const override { return u"Datos desactualizados"_s; }
    // age arrives formatted; "3 min" gives "Datos desactualizados: sin actualizar desde hace 3
    // min".
    QString staleFor(const QString& age) const override { return u"Datos desactualizados: sin actualizar desde hace %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Última actualización: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Sin cuentas"_s; }
    QString statusProtectionFailed() const override { return u"La protección no funciona: error"_s; }
    QString statusProtectionOn() const override { return u"Protección activada"_s; }
    // The chained arg calls fill %1 with protecting and then %2 with total, since each takes the
    // lowest marker left; 2 and 3 yield "Protección parcial · 2 de 3".
    QString statusProtectionPartial(int protecting, int total) const override { return u"Protección parcial · %1 de %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"Sistema"_s; }
    QString theme() const override { return u"Tema"_s; }
    QString themeDark() const override { return u"Oscuro"_s; }
    QString themeLight() const override { return u"Claro"_s; }
    QString themeSystem() const override { return u"Sistema"_s; }
    QString todayPnl() const override { return u"P&L de hoy"_s; }
    QString updateAction() const override { return u"Actualizar"_s; }
    // version is inserted as given, so "2.1" yields "La versión 2.1 está disponible".
    QString updateAvailable(const QString& version) const override { return u"La versión %1 está disponible"_s.arg(version); }
    QString updateDialogBody() const override { return u"Mientras instala la nueva versión, la aplicación no está en marcha: no se comprueban los límites ni se reducen las posiciones. Elija un momento en que eso sea aceptable."_s; }
    QString updateDialogOpen() const override { return u"Abrir la página de descarga"_s; }
    // Two forms by count of open positions: 1 gives "1 posición abierta", 3 gives "3 posiciones
    // abiertas".
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"Ahora mismo tiene %1 posición abierta.", .other = u"Ahora mismo tiene %1 posiciones abiertas."}); }
    QString updateDialogTitle() const override { return u"La aplicación se cerrará durante la actualización"_s; }
    QString updateNotes() const override { return u"Novedades"_s; }
    // The marker in the first sentence names the build that carries the defect.
    QString updateUnsupportedBody(const QString& version) const override { return u"La versión %1 tiene un defecto conocido: los límites pueden no activarse aunque la aplicación parezca funcionar bien. Actualice antes de abrir nuevas posiciones."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Puede que esta versión no le proteja"_s; }
    QString worstUsage() const override { return u"Posición más cercana al límite"_s; }
};

}  // namespace

// Returns a new LEs on each call as a unique_ptr to L, so the caller owns it and sees only the
// base interface.
std::unique_ptr<L> catalogs::makeEs() { return std::make_unique<LEs>(); }

}  // namespace stelmar
