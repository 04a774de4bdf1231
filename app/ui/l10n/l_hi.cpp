/*
 * Supplies the Hindi text for the interface strings in Devanagari, each as a const override that
 * returns a QString built from a UTF-16 literal. Fixed labels return the literal. Parameterized
 * labels fill %N markers with QString::arg. Word order often differs from the marker numbers, so a
 * marker's place in the sentence is not its number. Count-dependent labels give both .one and
 * .other forms to the inherited plural helper. catalogs::makeHi, in the last lines, is the only
 * way to reach this anonymous-namespace class, and the caller receives ownership of a new
 * instance.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Hindi. The language picker marks it as machine-translated.
class LHi final : public L {
public:
    // The base constructor gets the tag "hi". There are no fields, so each getter depends only on
    // its arguments.
    LHi() : L(u"hi"_s) {}

    QString accountAdd() const override { return u"खाता जोड़ें"_s; }
    QString accountMenu() const override { return u"खाते की कार्रवाइयाँ"_s; }
    QString accountNameLabel() const override { return u"कार्ड का नाम"_s; }
    QString accountRemove() const override { return u"खाता हटाएँ"_s; }
    QString accountRemoveBody() const override { return u"सहेजी गई API कुंजियाँ और सीमाएँ कार्ड के साथ हटा दी जाती हैं, और इस खाते की सुरक्षा काम करना बंद कर देती है। एक्सचेंज पर खुली पोज़िशन जैसी हैं वैसी ही रहती हैं।"_s; }
    // The name fills %1 between curly quotes. For example, "Main" gives "“Main” हटाएँ?".
    QString accountRemoveTitle(const QString& name) const override { return u"“%1” हटाएँ?"_s.arg(name); }
    QString accountRename() const override { return u"नाम बदलें"_s; }
    QString accountRenameTitle() const override { return u"कार्ड का नाम बदलें"_s; }
    // The two forms differ in the noun ending. With .one, 1 gives "1 खाता"; with .other, 4 gives
    // "4 खाते". Which form a count gets is decided in plural.
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 खाता", .other = u"%1 खाते"}); }
    QString apiClear() const override { return u"कुंजियाँ हटाएँ"_s; }
    QString apiConfigured() const override { return u"कॉन्फ़िगर है ✓"_s; }
    QString apiDemo() const override { return u"डेमो खाता"_s; }
    QString apiFailed() const override { return u"विफल ✗"_s; }
    QString apiKey() const override { return u"API कुंजी"_s; }
    QString apiNotConfigured() const override { return u"कॉन्फ़िगर नहीं है"_s; }
    QString apiSecret() const override { return u"API सीक्रेट"_s; }
    QString apiSecretHide() const override { return u"सीक्रेट छिपाएँ"_s; }
    QString apiSecretShow() const override { return u"सीक्रेट दिखाएँ"_s; }
    QString apiSecurityNote() const override { return u"कुंजियाँ सिस्टम के सुरक्षित भंडार (Keychain / Credential Manager) में रखी जाती हैं और कभी भी सेटिंग्स फ़ाइलों या लॉग में नहीं जातीं।"_s; }
    QString apiTest() const override { return u"कनेक्शन जाँचें"_s; }
    QString apiTitle() const override { return u"API कुंजियाँ"_s; }
    QString appearanceSection() const override { return u"रूप-रंग"_s; }
    QString autoStart() const override { return u"लॉगिन पर शुरू करें"_s; }
    QString autoStartHint() const override { return u"टर्मिनल खोलने से पहले ही सुरक्षा चालू रहती है"_s; }
    QString autoStartUnavailable() const override { return u"इस सिस्टम पर उपलब्ध नहीं — अनुमतियाँ नहीं हैं। ऐप को स्टार्टअप में ख़ुद जोड़ें।"_s; }
    QString backToAccounts() const override { return u"खातों पर वापस जाएँ"_s; }
    // The two-argument arg replaces %1 and %2 in one pass, so percent signs inside the arguments
    // stay literal. 20x is fixed text, so position should be amount times 20. For example, "50
    // USDT" goes with "1 000 USDT".
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"मैं अपने पैसे में से अधिकतम %1 जोखिम में डालता हूँ — लीवरेज चाहे जो हो। 20x पर यह %2 की पोज़िशन है।"_s.arg(amount, position); }
    // Here the second value is amount divided by the fixed 20x. For example, a position size of "1
    // 000 USDT" goes with "50 USDT" of own money.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"मैं अधिकतम %1 के पोज़िशन आकार से प्रवेश करता हूँ — लीवरेज सहित। 20x पर यह मेरे अपने पैसे में से %2 है।"_s.arg(amount, margin); }
    QString basisLabel() const override { return u"सीमा किस पर लागू है"_s; }
    QString basisMargin() const override { return u"अपना पैसा"_s; }
    QString basisNotional() const override { return u"पोज़िशन का आकार"_s; }
    QString cancel() const override { return u"रद्द करें"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"कीमत"_s; }
    QString colSize() const override { return u"आकार"_s; }
    QString colSymbol() const override { return u"सिंबल"_s; }
    QString colValue() const override { return u"मूल्य"_s; }
    // In both forms %1 is the count and %2 the amount. The later arg(amount) takes the lowest
    // marker still present, which is %2 only once plural has filled %1. With count 3 and amount
    // "120", the .other form gives "यह बाज़ार भाव पर 3 पोज़िशनों को लगभग 120 USDT घटाएगा।"
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"यह बाज़ार भाव पर %1 पोज़िशन को लगभग %2 USDT घटाएगा।", .other = u"यह बाज़ार भाव पर %1 पोज़िशनों को लगभग %2 USDT घटाएगा।"}).arg(amount); }
    QString cutOrders() const override { return u"सक्रिय ऑर्डर भी छोटे या रद्द किए जाएँगे।"_s; }
    QString cutTail() const override { return u"वॉल्यूम का एक हिस्सा बाज़ार भाव पर बंद होता है — घाटा वास्तविक हो जाता है। आँकड़े अनुमानित हैं: इंजन लॉट-स्टेप पूर्णांकन के साथ सटीक आकार की गणना करता है।"_s; }
    QString cutTitle() const override { return u"नई सीमा खुली पोज़िशन घटाएगी"_s; }
    // The underscore is there because delete is a reserved word in C++ and cannot be used as a
    // member name.
    QString delete_() const override { return u"मिटाएँ"_s; }
    QString equity() const override { return u"इक्विटी"_s; }
    // There is no space before the colon here. For example, "timeout" gives "त्रुटि: timeout".
    QString errorPrefix(const QString& message) const override { return u"त्रुटि: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"सुरक्षा ने क्या किया"_s; }
    QString floatingPnl() const override { return u"अप्राप्त"_s; }
    QString hoursMore() const override { return u"एक घंटे से अधिक"_s; }
    QString language() const override { return u"इंटरफ़ेस की भाषा"_s; }
    QString languageMachine() const override { return u"मशीनी"_s; }
    QString languageMachineNote() const override { return u"मशीनी अनुवाद, किसी मूल वक्ता ने जाँचा नहीं है। अंग्रेज़ी और रूसी हाथ से लिखी गई हैं।"_s; }
    QString languageSystem() const override { return u"सिस्टम के अनुसार"_s; }
    QString limitActive() const override { return u"सीमा सक्रिय"_s; }
    QString limitDisabled() const override { return u"खाली — सीमा बंद है"_s; }
    // The noun comes before the value. For example, "1 000 USDT" gives "सीमा 1 000 USDT".
    QString limitOf(const QString& limit) const override { return u"सीमा %1"_s.arg(limit); }
    QString limitsApply() const override { return u"लागू करें"_s; }
    QString limitsCancel() const override { return u"छोड़ें"_s; }
    QString limitsDirty() const override { return u"बदलाव लागू नहीं हुए"_s; }
    // The quoted word must stay the same as limitsApply so that the hint names the button the user
    // sees.
    QString limitsDirtyHint() const override { return u"सुरक्षा अब भी पिछले मानों पर चल रही है। “लागू करें” दबाएँ।"_s; }
    QString limitsNotApplied() const override { return u"लागू नहीं"_s; }
    QString maxEntryHint() const override { return u"एक प्रवेश (ऑर्डर) के मूल्य की ऊपरी सीमा"_s; }
    QString maxEntryValue() const override { return u"अधिकतम प्रवेश मूल्य"_s; }
    QString maxPositionHint() const override { return u"प्रति सिंबल कुल पोज़िशन मूल्य की ऊपरी सीमा"_s; }
    QString maxPositionValue() const override { return u"अधिकतम पोज़िशन मूल्य"_s; }
    QString minimizeToTray() const override { return u"ट्रे में छोटा करें"_s; }
    QString minimizeToTrayHint() const override { return u"बंद करने पर विंडो छिप जाती है — सुरक्षा चलती रहती है"_s; }
    // Both forms are the same text, so the result does not depend on which one plural picks. For
    // example, 1 gives "1 मिनट" and 7 gives "7 मिनट".
    QString minutesShort(int count) const override { return plural(count, {.one = u"%1 मिनट", .other = u"%1 मिनट"}); }
    QString noAccounts() const override { return u"अभी कोई खाता नहीं"_s; }
    QString noAccountsHint() const override { return u"सुरक्षा चालू करने के लिए कोई एक्सचेंज जोड़ें"_s; }
    QString noEvents() const override { return u"अभी कोई घटना नहीं"_s; }
    QString noEventsHint() const override { return u"हर कार्रवाई यहाँ दिखती है: पोज़िशन घटाई गई, ऑर्डर छोटा या रद्द किया गया"_s; }
    QString noOrders() const override { return u"कोई सक्रिय ऑर्डर नहीं"_s; }
    QString noOrdersHint() const override { return u"जो ऑर्डर अभी भरे नहीं गए, वे यहाँ दिखते हैं"_s; }
    QString noPositions() const override { return u"कोई खुली पोज़िशन नहीं"_s; }
    QString noPositionsHint() const override { return u"बाज़ार में प्रवेश करते ही पोज़िशन यहाँ दिखेंगी"_s; }
    QString ofLimit() const override { return u"/ सीमा"_s; }
    QString orderFilled() const override { return u"भरा गया"_s; }
    QString orderMarket() const override { return u"बाज़ार"_s; }
    QString orderOverLimit() const override { return u"प्रवेश सीमा से अधिक"_s; }
    QString ordersTitle() const override { return u"सक्रिय ऑर्डर"_s; }
    QString positionsTitle() const override { return u"खुली पोज़िशन"_s; }
    QString protConnecting() const override { return u"कनेक्ट हो रहा है…"_s; }
    QString protDisconnected() const override { return u"एक्सचेंज से कनेक्ट नहीं है"_s; }
    QString protectionTitle() const override { return u"सुरक्षा"_s; }
    QString protError() const override { return u"कनेक्शन त्रुटि"_s; }
    QString protNoKeys() const override { return u"API कुंजियाँ नहीं हैं"_s; }
    QString protNoLimits() const override { return u"कोई सीमा तय नहीं"_s; }
    QString protProtecting() const override { return u"सुरक्षा काम कर रही है"_s; }
    QString protSwitchOff() const override { return u"सुरक्षा स्विच बंद है"_s; }
    QString retry() const override { return u"फिर कोशिश करें"_s; }
    QString save() const override { return u"सहेजें"_s; }
    // As with minutesShort, .one and .other are identical, so any count, such as 30, gives "30
    // से.".
    QString secondsShort(int count) const override { return plural(count, {.one = u"%1 से.", .other = u"%1 से."}); }
    QString settingsTitle() const override { return u"सेटिंग्स"_s; }
    QString sideLong() const override { return u"लॉन्ग"_s; }
    QString sideShort() const override { return u"शॉर्ट"_s; }
    QString staleData() const override { return u"डेटा पुराना है"_s; }
    // The age goes in the middle of the sentence, before the postposition से. For example, "5
    // मिनट" gives "डेटा पुराना है — 5 मिनट से कोई अपडेट नहीं".
    QString staleFor(const QString& age) const override { return u"डेटा पुराना है — %1 से कोई अपडेट नहीं"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"अंतिम अपडेट: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"कोई खाता नहीं"_s; }
    QString statusProtectionFailed() const override { return u"सुरक्षा काम नहीं कर रही — त्रुटि"_s; }
    QString statusProtectionOn() const override { return u"सुरक्षा चालू है"_s; }
    // %2 comes before %1 in the text, but the chained arg calls still put protecting in %1 and
    // total in %2, because arg goes by marker number, not by position. For example, 2 of 5 gives
    // "सुरक्षा आंशिक है · 5 में से 2".
    QString statusProtectionPartial(int protecting, int total) const override { return u"सुरक्षा आंशिक है · %2 में से %1"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"सिस्टम"_s; }
    QString theme() const override { return u"थीम"_s; }
    QString themeDark() const override { return u"डार्क"_s; }
    QString themeLight() const override { return u"लाइट"_s; }
    QString themeSystem() const override { return u"सिस्टम"_s; }
    QString todayPnl() const override { return u"आज का P&L"_s; }
    QString updateAction() const override { return u"अपडेट करें"_s; }
    // The version is placed before the verb. For example, "2.4.0" gives "संस्करण 2.4.0 उपलब्ध है".
    QString updateAvailable(const QString& version) const override { return u"संस्करण %1 उपलब्ध है"_s.arg(version); }
    QString updateDialogBody() const override { return u"नया संस्करण इंस्टॉल करते समय ऐप नहीं चलता: सीमाएँ जाँची नहीं जातीं और पोज़िशन घटाई नहीं जातीं। ऐसा समय चुनें जब यह स्वीकार्य हो।"_s; }
    QString updateDialogOpen() const override { return u"डाउनलोड पेज खोलें"_s; }
    // The forms differ in noun and verb agreement. With .one, 1 gives "अभी आपकी 1 पोज़िशन खुली
    // है।"; with .other, 4 gives "...4 पोज़िशनें खुली हैं।".
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"अभी आपकी %1 पोज़िशन खुली है।", .other = u"अभी आपकी %1 पोज़िशनें खुली हैं।"}); }
    QString updateDialogTitle() const override { return u"अपडेट के दौरान ऐप बंद हो जाएगा"_s; }
    QString updateNotes() const override { return u"नया क्या है"_s; }
    // The version fills the only marker. The warning after it is fixed text, so it stays the same
    // for every version passed in.
    QString updateUnsupportedBody(const QString& version) const override { return u"संस्करण %1 में एक ज्ञात दोष है: हो सकता है कि ऐप ठीक दिखे, फिर भी सीमाएँ लागू न हों। नई पोज़िशन खोलने से पहले अपडेट करें।"_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"यह संस्करण शायद आपकी सुरक्षा न करे"_s; }
    QString worstUsage() const override { return u"सीमा के सबसे नज़दीक पोज़िशन"_s; }
};

}  // namespace

// Each call returns a new, independently owned LHi. Since the class has no state, any instance
// gives the same strings.
std::unique_ptr<L> catalogs::makeHi() { return std::make_unique<LHi>(); }

}  // namespace stelmar
