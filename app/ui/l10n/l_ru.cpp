/*
 * Holds the Russian catalog: a final, file-local subclass of L whose const overrides return fixed
 * Cyrillic strings. Count-dependent phrases select among one/few/many/other forms through plural.
 * Values are placed into %-markers with QString::arg. A single factory, catalogs::makeRu, creates
 * a new instance on each call. The methods keep no state of their own beyond what goes to the base
 * constructor, so they may be called in any order.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Russian, written by hand.
class LRu final : public L {
public:
    // Hands the literal tag "ru" to the L constructor. The u-prefixed literal with _s yields a
    // QString directly from UTF-16 text, so the Cyrillic below needs no escaping.
    LRu() : L(u"ru"_s) {}

    QString accountAdd() const override { return u"Добавить аккаунт"_s; }
    QString accountMenu() const override { return u"Действия с аккаунтом"_s; }
    QString accountNameLabel() const override { return u"Название карточки"_s; }
    QString accountRemove() const override { return u"Удалить аккаунт"_s; }
    QString accountRemoveBody() const override { return u"Сохранённые API-ключи и лимиты удаляются вместе с карточкой, и защита этого аккаунта перестаёт работать. Открытые позиции на бирже остаются нетронутыми."_s; }
    // Russian guillemets «…» surround the name, filled by one arg call; the inserted name is not
    // scanned again for markers.
    QString accountRemoveTitle(const QString& name) const override { return u"Удалить «%1»?"_s.arg(name); }
    QString accountRename() const override { return u"Переименовать"_s; }
    QString accountRenameTitle() const override { return u"Переименовать карточку"_s; }
    // The slots mirror CLDR Russian categories. Counts ending in 1 except 11 are one ("21
    // аккаунт"). Counts ending in 2–4 except 12–14 are few ("3 аккаунта"). Other integers,
    // including 11–14, are many ("11 аккаунтов"). The other slot repeats the few wording.
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 аккаунт", .few = u"%1 аккаунта", .many = u"%1 аккаунтов", .other = u"%1 аккаунта"}); }
    QString apiClear() const override { return u"Удалить ключи"_s; }
    QString apiConfigured() const override { return u"Настроено ✓"_s; }
    QString apiDemo() const override { return u"Демо-счёт"_s; }
    QString apiFailed() const override { return u"Ошибка ✗"_s; }
    QString apiKey() const override { return u"API-ключ"_s; }
    QString apiNotConfigured() const override { return u"Не настроено"_s; }
    QString apiSecret() const override { return u"API-секрет"_s; }
    QString apiSecretHide() const override { return u"Скрыть секрет"_s; }
    QString apiSecretShow() const override { return u"Показать секрет"_s; }
    QString apiSecurityNote() const override { return u"Ключи хранятся в системном хранилище (Keychain / Credential Manager) и никогда не попадают в файлы настроек и журналы."_s; }
    QString apiTest() const override { return u"Проверить подключение"_s; }
    QString apiTitle() const override { return u"API-ключи"_s; }
    QString appearanceSection() const override { return u"Оформление"_s; }
    QString autoStart() const override { return u"Запускать при входе в систему"_s; }
    QString autoStartHint() const override { return u"Защита включается ещё до того, как вы откроете терминал"_s; }
    QString autoStartUnavailable() const override { return u"Недоступно в этой системе — не хватает разрешений. Добавьте приложение в автозагрузку вручную."_s; }
    QString backToAccounts() const override { return u"К аккаунтам"_s; }
    // The two-argument arg overload fills %1 and %2 together, so a stray "%2" inside amount is not
    // overwritten by position. The phrase fixes leverage at 20x, so position should equal amount ×
    // 20, for example 100 and 2000.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Рискую не более чем %1 собственных средств — при любом плече. При 20x это позиция на %2."_s.arg(amount, position); }
    // Counterpart to the margin hint: margin should equal amount ÷ 20, so a 2000 position size
    // pairs with 100 of own funds.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"Вхожу не более чем на %1 размера позиции — с учётом плеча. При 20x это %2 собственных средств."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"Лимит считается от"_s; }
    QString basisMargin() const override { return u"Собственные средства"_s; }
    QString basisNotional() const override { return u"Размер позиции"_s; }
    QString cancel() const override { return u"Отмена"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Цена"_s; }
    QString colSize() const override { return u"Объём"_s; }
    QString colSymbol() const override { return u"Инструмент"_s; }
    QString colValue() const override { return u"Стоимость"_s; }
    // Even the verb agrees with the count: the one slot uses "Будет сокращена" and the other slots
    // use "Будут сокращены". Afterwards arg fills %2 with amount, which works only if %1 is no
    // longer in the returned string, because arg targets the lowest remaining marker.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"Будет сокращена %1 позиция по рынку примерно на %2 USDT.", .few = u"Будут сокращены %1 позиции по рынку примерно на %2 USDT.", .many = u"Будут сокращены %1 позиций по рынку примерно на %2 USDT.", .other = u"Будут сокращены %1 позиции по рынку примерно на %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"Активные ордера тоже будут уменьшены или отменены."_s; }
    QString cutTail() const override { return u"Часть объёма закроется по рынку — убыток будет зафиксирован. Цифры приблизительные: точный размер движок рассчитывает с округлением до шага лота."_s; }
    QString cutTitle() const override { return u"Новый лимит сократит открытые позиции"_s; }
    QString delete_() const override { return u"Удалить"_s; }
    QString equity() const override { return u"Эквити"_s; }
    QString errorPrefix(const QString& message) const override { return u"Ошибка: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Что сделала защита"_s; }
    QString floatingPnl() const override { return u"Плавающий"_s; }
    QString hoursMore() const override { return u"больше часа"_s; }
    QString language() const override { return u"Язык интерфейса"_s; }
    QString languageMachine() const override { return u"машинный"_s; }
    QString languageMachineNote() const override { return u"Машинный перевод, не проверен носителем языка. Английская и русская версии написаны вручную."_s; }
    QString languageSystem() const override { return u"Как в системе"_s; }
    QString limitActive() const override { return u"Лимит действует"_s; }
    QString limitDisabled() const override { return u"Пусто — лимит выключен"_s; }
    // Builds the "из …" suffix from an already formatted limit; nothing here converts numbers.
    QString limitOf(const QString& limit) const override { return u"из %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Применить"_s; }
    QString limitsCancel() const override { return u"Сбросить"_s; }
    QString limitsDirty() const override { return u"Изменения не применены"_s; }
    QString limitsDirtyHint() const override { return u"Защита пока работает по прежним значениям. Нажмите «Применить»."_s; }
    QString limitsNotApplied() const override { return u"Не применено"_s; }
    QString maxEntryHint() const override { return u"Потолок стоимости одного входа (ордера)"_s; }
    QString maxEntryValue() const override { return u"Макс. стоимость входа"_s; }
    QString maxPositionHint() const override { return u"Потолок общей стоимости позиции по инструменту"_s; }
    QString maxPositionValue() const override { return u"Макс. стоимость позиции"_s; }
    QString minimizeToTray() const override { return u"Сворачивать в трей"_s; }
    QString minimizeToTrayHint() const override { return u"Закрытие прячет окно — защита продолжает работать"_s; }
    // Only other is given, so every count uses the abbreviation "мин"; secondsShort does the same
    // with "с".
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 мин"}); }
    QString noAccounts() const override { return u"Аккаунтов пока нет"_s; }
    QString noAccountsHint() const override { return u"Добавьте биржу, чтобы включить защиту"_s; }
    QString noEvents() const override { return u"Событий пока нет"_s; }
    QString noEventsHint() const override { return u"Здесь появляется каждое действие: позиция сокращена, ордер уменьшен или отменён"_s; }
    QString noOrders() const override { return u"Нет активных ордеров"_s; }
    QString noOrdersHint() const override { return u"Здесь появляются ордера, которые ещё не исполнились"_s; }
    QString noPositions() const override { return u"Нет открытых позиций"_s; }
    QString noPositionsHint() const override { return u"Позиции появятся здесь, как только вы войдёте в рынок"_s; }
    QString ofLimit() const override { return u"от лимита"_s; }
    QString orderFilled() const override { return u"исполнено"_s; }
    QString orderMarket() const override { return u"по рынку"_s; }
    QString orderOverLimit() const override { return u"Превышает лимит входа"_s; }
    QString ordersTitle() const override { return u"Активные ордера"_s; }
    QString positionsTitle() const override { return u"Открытые позиции"_s; }
    QString protConnecting() const override { return u"Подключение…"_s; }
    QString protDisconnected() const override { return u"Нет подключения к бирже"_s; }
    QString protectionTitle() const override { return u"Защита"_s; }
    QString protError() const override { return u"Ошибка подключения"_s; }
    QString protNoKeys() const override { return u"Нет API-ключей"_s; }
    QString protNoLimits() const override { return u"Лимиты не заданы"_s; }
    QString protProtecting() const override { return u"Защита работает"_s; }
    QString protSwitchOff() const override { return u"Защита выключена"_s; }
    QString retry() const override { return u"Повторить"_s; }
    QString save() const override { return u"Сохранить"_s; }
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 с"}); }
    QString settingsTitle() const override { return u"Настройки"_s; }
    QString sideLong() const override { return u"Лонг"_s; }
    QString sideShort() const override { return u"Шорт"_s; }
    QString staleData() const override { return u"Данные устарели"_s; }
    // age is inserted as finished text after "уже"; the catalog computes no durations.
    QString staleFor(const QString& age) const override { return u"Данные устарели — обновлений нет уже %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Последнее обновление: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Нет аккаунтов"_s; }
    QString statusProtectionFailed() const override { return u"Защита не работает — ошибка"_s; }
    QString statusProtectionOn() const override { return u"Защита включена"_s; }
    // Chained integer arg calls: protecting fills %1, then total fills %2, so 2 and 5 give "Защита
    // частичная · 2 из 5". Integers cannot add % markers, so the order holds.
    QString statusProtectionPartial(int protecting, int total) const override { return u"Защита частичная · %1 из %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"Система"_s; }
    QString theme() const override { return u"Тема"_s; }
    QString themeDark() const override { return u"Тёмная"_s; }
    QString themeLight() const override { return u"Светлая"_s; }
    QString themeSystem() const override { return u"Системная"_s; }
    QString todayPnl() const override { return u"P&L за сегодня"_s; }
    QString updateAction() const override { return u"Обновить"_s; }
    QString updateAvailable(const QString& version) const override { return u"Доступна версия %1"_s.arg(version); }
    QString updateDialogBody() const override { return u"Пока вы устанавливаете новую версию, приложение не работает: лимиты не проверяются и позиции не сокращаются. Выберите момент, когда это допустимо."_s; }
    QString updateDialogOpen() const override { return u"Открыть страницу загрузки"_s; }
    // Adjective and noun change case together: 1 gives "открытая позиция", 2 gives "открытые
    // позиции", 5 gives "открытых позиций", and the other slot holds the genitive singular.
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"Сейчас у вас %1 открытая позиция.", .few = u"Сейчас у вас %1 открытые позиции.", .many = u"Сейчас у вас %1 открытых позиций.", .other = u"Сейчас у вас %1 открытой позиции."}); }
    QString updateDialogTitle() const override { return u"Во время обновления приложение закроется"_s; }
    QString updateNotes() const override { return u"Что нового"_s; }
    QString updateUnsupportedBody(const QString& version) const override { return u"В версии %1 есть известный дефект: лимиты могут не срабатывать, хотя приложение выглядит исправным. Обновитесь, прежде чем открывать новые позиции."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Эта версия может вас не защитить"_s; }
    QString worstUsage() const override { return u"Позиция ближе всего к лимиту"_s; }
};

}  // namespace

// Creates a separate LRu per call and transfers ownership to the caller as unique_ptr<L>. Because
// the class has internal linkage, other translation units reach it only through this function.
std::unique_ptr<L> catalogs::makeRu() { return std::make_unique<LRu>(); }

}  // namespace stelmar
