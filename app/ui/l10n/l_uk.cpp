/*
 * Supplies the Ukrainian wording for the interface's texts as overrides of the catalog base class
 * declared in the included header. Each override returns a QString built from a UTF-16 literal,
 * and parameterised texts fill %N markers with QString::arg. Count-dependent texts pass plural all
 * four category fields (one, few, many, other) where the noun or adjective changes shape with the
 * number, and only .other where the word does not inflect. The class has no mutable state, so
 * calls can come in any order. Outside code obtains an instance only via catalogs::makeUk.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Ukrainian. The language picker marks it as machine-translated.
class LUk final : public L {
public:
    // Passes the tag "uk" to the base constructor and sets nothing else, so every override is a
    // const function returning a new string.
    LUk() : L(u"uk"_s) {}

    QString accountAdd() const override { return u"Додати акаунт"_s; }
    QString accountMenu() const override { return u"Дії з акаунтом"_s; }
    QString accountNameLabel() const override { return u"Назва картки"_s; }
    QString accountRemove() const override { return u"Видалити акаунт"_s; }
    QString accountRemoveBody() const override { return u"Збережені API-ключі та ліміти видаляються разом із карткою, і захист цього акаунта перестає працювати. Відкриті позиції на біржі залишаються недоторканими."_s; }
    // Puts «» guillemets, the usual Ukrainian quotation marks, around the inserted name. For a
    // card named Основний the result is Видалити «Основний»?
    QString accountRemoveTitle(const QString& name) const override { return u"Видалити «%1»?"_s.arg(name); }
    QString accountRename() const override { return u"Перейменувати"_s; }
    QString accountRenameTitle() const override { return u"Перейменувати картку"_s; }
    // Ukrainian noun agreement after numerals needs several shapes: акаунт after 1 or 21, акаунти
    // after 2–4 or 22–24, and акаунтів after 0, 5–20 and 25–30. The .other text uses the genitive
    // singular акаунта, the form that goes with fractional amounts. Which field is chosen for a
    // given count is decided inside plural.
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 акаунт", .few = u"%1 акаунти", .many = u"%1 акаунтів", .other = u"%1 акаунта"}); }
    QString apiClear() const override { return u"Видалити ключі"_s; }
    QString apiConfigured() const override { return u"Налаштовано ✓"_s; }
    QString apiDemo() const override { return u"Демо-рахунок"_s; }
    QString apiFailed() const override { return u"Помилка ✗"_s; }
    QString apiKey() const override { return u"API-ключ"_s; }
    QString apiNotConfigured() const override { return u"Не налаштовано"_s; }
    QString apiSecret() const override { return u"API-секрет"_s; }
    QString apiSecretHide() const override { return u"Сховати секрет"_s; }
    QString apiSecretShow() const override { return u"Показати секрет"_s; }
    QString apiSecurityNote() const override { return u"Ключі зберігаються в системному сховищі (Keychain / Credential Manager) і ніколи не потрапляють у файли налаштувань чи журнали."_s; }
    // The apostrophe in з’єднання is the typographic U+2019 character stored in the literal, not
    // an ASCII quote. Swapping it would change the text users see.
    QString apiTest() const override { return u"Перевірити з’єднання"_s; }
    QString apiTitle() const override { return u"API-ключі"_s; }
    QString appearanceSection() const override { return u"Вигляд"_s; }
    QString autoStart() const override { return u"Запускати під час входу в систему"_s; }
    QString autoStartHint() const override { return u"Захист вмикається ще до того, як ви відкриєте термінал"_s; }
    QString autoStartUnavailable() const override { return u"Недоступно в цій системі — бракує дозволів. Додайте застосунок до автозавантаження вручну."_s; }
    QString backToAccounts() const override { return u"До акаунтів"_s; }
    // The two-argument arg fills %1 with amount and %2 with position in one pass, so neither
    // inserted text is rescanned for markers. The 20x figure is fixed in the literal.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Ризикую не більше ніж %1 власних коштів — за будь-якого плеча. За 20x це позиція на %2."_s.arg(amount, position); }
    // Same one-pass scheme with the roles reversed: %1 receives the position-size amount and %2
    // the margin text.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"Входжу не більше ніж на %1 розміру позиції — з урахуванням плеча. За 20x це %2 власних коштів."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"Ліміт рахується від"_s; }
    QString basisMargin() const override { return u"Власні кошти"_s; }
    QString basisNotional() const override { return u"Розмір позиції"_s; }
    QString cancel() const override { return u"Скасувати"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Ціна"_s; }
    QString colSize() const override { return u"Обсяг"_s; }
    QString colSymbol() const override { return u"Інструмент"_s; }
    QString colValue() const override { return u"Вартість"_s; }
    // All four forms keep %1 for the count and %2 for the amount in that order. After plural, the
    // trailing arg fills the lowest marker still present, so amount reaches %2 only if plural has
    // already replaced %1. The .few and .other texts are spelled alike because позиції serves both
    // as the plural after 2–4 and as the genitive singular.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"Буде скорочено %1 позицію за ринком приблизно на %2 USDT.", .few = u"Буде скорочено %1 позиції за ринком приблизно на %2 USDT.", .many = u"Буде скорочено %1 позицій за ринком приблизно на %2 USDT.", .other = u"Буде скорочено %1 позиції за ринком приблизно на %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"Активні ордери також буде зменшено або скасовано."_s; }
    QString cutTail() const override { return u"Частина обсягу закриється за ринком — збиток буде зафіксовано. Цифри приблизні: точний розмір рушій розраховує з округленням до кроку лота."_s; }
    QString cutTitle() const override { return u"Новий ліміт скоротить відкриті позиції"_s; }
    QString delete_() const override { return u"Видалити"_s; }
    QString equity() const override { return u"Еквіті"_s; }
    // The message is inserted as received; only the Помилка prefix comes from this catalog.
    QString errorPrefix(const QString& message) const override { return u"Помилка: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Що зробив захист"_s; }
    QString floatingPnl() const override { return u"Плаваючий"_s; }
    QString hoursMore() const override { return u"понад годину"_s; }
    QString language() const override { return u"Мова інтерфейсу"_s; }
    QString languageMachine() const override { return u"машинний"_s; }
    QString languageMachineNote() const override { return u"Машинний переклад, не перевірений носієм мови. Англійська та російська версії написані вручну."_s; }
    QString languageSystem() const override { return u"Як у системі"_s; }
    QString limitActive() const override { return u"Ліміт діє"_s; }
    QString limitDisabled() const override { return u"Порожньо — ліміт вимкнено"_s; }
    // The limit follows the preposition з through the single %1 marker, so 500 USDT would read з
    // 500 USDT.
    QString limitOf(const QString& limit) const override { return u"з %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Застосувати"_s; }
    QString limitsCancel() const override { return u"Скинути"_s; }
    QString limitsDirty() const override { return u"Зміни не застосовано"_s; }
    QString limitsDirtyHint() const override { return u"Захист поки що працює за попередніми значеннями. Натисніть «Застосувати»."_s; }
    QString limitsNotApplied() const override { return u"Не застосовано"_s; }
    QString maxEntryHint() const override { return u"Стеля вартості одного входу (ордера)"_s; }
    QString maxEntryValue() const override { return u"Макс. вартість входу"_s; }
    QString maxPositionHint() const override { return u"Стеля загальної вартості позиції за інструментом"_s; }
    QString maxPositionValue() const override { return u"Макс. вартість позиції"_s; }
    QString minimizeToTray() const override { return u"Згортати в трей"_s; }
    QString minimizeToTrayHint() const override { return u"Закриття ховає вікно — захист продовжує працювати"_s; }
    // The abbreviation хв does not inflect, so .other alone is given even though the language
    // otherwise needs four forms.
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 хв"}); }
    QString noAccounts() const override { return u"Акаунтів поки немає"_s; }
    QString noAccountsHint() const override { return u"Додайте біржу, щоб увімкнути захист"_s; }
    QString noEvents() const override { return u"Подій поки немає"_s; }
    QString noEventsHint() const override { return u"Тут з’являється кожна дія: позицію скорочено, ордер зменшено або скасовано"_s; }
    QString noOrders() const override { return u"Немає активних ордерів"_s; }
    QString noOrdersHint() const override { return u"Тут з’являються ордери, які ще не виконано"_s; }
    QString noPositions() const override { return u"Немає відкритих позицій"_s; }
    QString noPositionsHint() const override { return u"Позиції з’являться тут, щойно ви ввійдете в ринок"_s; }
    QString ofLimit() const override { return u"від ліміту"_s; }
    QString orderFilled() const override { return u"виконано"_s; }
    QString orderMarket() const override { return u"за ринком"_s; }
    QString orderOverLimit() const override { return u"Перевищує ліміт входу"_s; }
    QString ordersTitle() const override { return u"Активні ордери"_s; }
    QString positionsTitle() const override { return u"Відкриті позиції"_s; }
    QString protConnecting() const override { return u"Підключення…"_s; }
    QString protDisconnected() const override { return u"Немає підключення до біржі"_s; }
    QString protectionTitle() const override { return u"Захист"_s; }
    QString protError() const override { return u"Помилка підключення"_s; }
    QString protNoKeys() const override { return u"Немає API-ключів"_s; }
    QString protNoLimits() const override { return u"Ліміти не задано"_s; }
    QString protProtecting() const override { return u"Захист працює"_s; }
    QString protSwitchOff() const override { return u"Захист вимкнено"_s; }
    QString retry() const override { return u"Повторити"_s; }
    QString save() const override { return u"Зберегти"_s; }
    // Same reasoning as minutesShort: the abbreviation с stays the same for every count.
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 с"}); }
    QString settingsTitle() const override { return u"Налаштування"_s; }
    // Trade sides are transliterated into Cyrillic here, while colPnl keeps the Latin PnL and
    // todayPnl uses P&L.
    QString sideLong() const override { return u"Лонг"_s; }
    QString sideShort() const override { return u"Шорт"_s; }
    QString staleData() const override { return u"Дані застаріли"_s; }
    // The age text arrives already formatted and is placed after вже through the only marker.
    QString staleFor(const QString& age) const override { return u"Дані застаріли — оновлень немає вже %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Останнє оновлення: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Немає акаунтів"_s; }
    QString statusProtectionFailed() const override { return u"Захист не працює — помилка"_s; }
    QString statusProtectionOn() const override { return u"Захист увімкнено"_s; }
    // Chained arg calls: the first fills %1 with protecting and the second fills %2 with total.
    // With 3 and 4 the text reads Захист частковий · 3 з 4.
    QString statusProtectionPartial(int protecting, int total) const override { return u"Захист частковий · %1 з %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"Система"_s; }
    QString theme() const override { return u"Тема"_s; }
    QString themeDark() const override { return u"Темна"_s; }
    QString themeLight() const override { return u"Світла"_s; }
    QString themeSystem() const override { return u"Системна"_s; }
    QString todayPnl() const override { return u"P&L за сьогодні"_s; }
    QString updateAction() const override { return u"Оновити"_s; }
    QString updateAvailable(const QString& version) const override { return u"Доступна версія %1"_s.arg(version); }
    QString updateDialogBody() const override { return u"Поки ви встановлюєте нову версію, застосунок не працює: ліміти не перевіряються, позиції не скорочуються. Оберіть момент, коли це прийнятно."_s; }
    QString updateDialogOpen() const override { return u"Відкрити сторінку завантаження"_s; }
    // Both adjective and noun change with the count: відкрита позиція for one, відкриті позиції
    // for few, відкритих позицій for many, and the genitive singular відкритої позиції for other.
    // No arg call follows, so the count can reach %1 only inside plural.
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"Зараз у вас %1 відкрита позиція.", .few = u"Зараз у вас %1 відкриті позиції.", .many = u"Зараз у вас %1 відкритих позицій.", .other = u"Зараз у вас %1 відкритої позиції."}); }
    QString updateDialogTitle() const override { return u"Під час оновлення застосунок закриється"_s; }
    QString updateNotes() const override { return u"Що нового"_s; }
    // The version text appears once through %1.
    QString updateUnsupportedBody(const QString& version) const override { return u"У версії %1 є відомий дефект: ліміти можуть не спрацьовувати, хоча застосунок виглядає справним. Оновіться, перш ніж відкривати нові позиції."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Ця версія може вас не захистити"_s; }
    QString worstUsage() const override { return u"Позиція найближче до ліміту"_s; }
};

}  // namespace

// Each call builds a new LUk and moves sole ownership to the caller as a unique_ptr to the base
// class. Because LUk sits in an anonymous namespace, this function is the only way other files can
// obtain one.
std::unique_ptr<L> catalogs::makeUk() { return std::make_unique<LUk>(); }

}  // namespace stelmar
