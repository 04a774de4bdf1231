/*
 * Supplies the Turkish wording for the interface's texts as overrides of the catalog base class
 * declared in the included header. Each override builds its QString from a compile-time UTF-16
 * literal and returns it. Overrides that take arguments fill numbered %N markers with
 * QString::arg, and count-dependent texts go through plural with only the .other field filled in.
 * The class holds no state beyond what its constructor passes to the base, so one instance can
 * answer any number of calls in any order. Code outside this file can reach the class only through
 * catalogs::makeTr, because the class sits in an anonymous namespace.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Turkish. The language picker marks it as machine-translated.
class LTr final : public L {
public:
    // Hands the tag "tr" to the base constructor. No other per-instance data is set, which is why
    // every override below can be const and simply return a fresh string.
    LTr() : L(u"tr"_s) {}

    // The _s suffix from Qt::StringLiterals turns each UTF-16 literal into a QString directly, so
    // Turkish letters such as ı, ş and ğ need no runtime decoding from another encoding.
    QString accountAdd() const override { return u"Hesap ekle"_s; }
    QString accountMenu() const override { return u"Hesap işlemleri"_s; }
    QString accountNameLabel() const override { return u"Kart adı"_s; }
    QString accountRemove() const override { return u"Hesabı kaldır"_s; }
    QString accountRemoveBody() const override { return u"Kayıtlı API anahtarları ve limitler kartla birlikte kaldırılır ve bu hesabın koruması çalışmayı durdurur. Borsadaki açık pozisyonlara dokunulmaz."_s; }
    // The one-argument arg replaces the single %1 marker inside the typographic quotes. For a card
    // named Ana hesap the result is “Ana hesap” kaldırılsın mı?
    QString accountRemoveTitle(const QString& name) const override { return u"“%1” kaldırılsın mı?"_s.arg(name); }
    QString accountRename() const override { return u"Yeniden adlandır"_s; }
    QString accountRenameTitle() const override { return u"Kartı yeniden adlandır"_s; }
    // Turkish keeps the noun singular after any numeral (1 hesap, 5 hesap), so only the .other
    // field is filled in and the other category fields are left unset.
    QString accountsCount(int count) const override { return plural(count, {.other = u"%1 hesap"}); }
    QString apiClear() const override { return u"Anahtarları kaldır"_s; }
    QString apiConfigured() const override { return u"Yapılandırıldı ✓"_s; }
    QString apiDemo() const override { return u"Demo hesap"_s; }
    QString apiFailed() const override { return u"Başarısız ✗"_s; }
    QString apiKey() const override { return u"API anahtarı"_s; }
    QString apiNotConfigured() const override { return u"Yapılandırılmadı"_s; }
    QString apiSecret() const override { return u"API gizli anahtarı"_s; }
    QString apiSecretHide() const override { return u"Gizli anahtarı gizle"_s; }
    QString apiSecretShow() const override { return u"Gizli anahtarı göster"_s; }
    QString apiSecurityNote() const override { return u"Anahtarlar sistem kasasında (Anahtar Zinciri / Kimlik Bilgileri Yöneticisi) saklanır; ayar dosyalarına ve günlüklere asla yazılmaz."_s; }
    QString apiTest() const override { return u"Bağlantıyı test et"_s; }
    QString apiTitle() const override { return u"API anahtarları"_s; }
    QString appearanceSection() const override { return u"Görünüm"_s; }
    QString autoStart() const override { return u"Oturum açılınca başlat"_s; }
    QString autoStartHint() const override { return u"Terminali açmadan önce koruma devrededir"_s; }
    QString autoStartUnavailable() const override { return u"Bu sistemde kullanılamıyor — izinler eksik. Uygulamayı başlangıca elle ekleyin."_s; }
    QString backToAccounts() const override { return u"Hesaplara dön"_s; }
    // Both values arrive already formatted as text, and this catalog does no number formatting.
    // The two-argument arg fills %1 with amount and %2 with position in a single pass, so a
    // percent sign inside amount cannot be taken for a later marker. The 20x multiplier is part of
    // the literal, not a parameter.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Kendi paramdan en fazla %1 riske atarım — kaldıraç ne olursa olsun. 20x'te bu %2 tutarında bir pozisyondur."_s.arg(amount, position); }
    // Same single-pass arg scheme as basisHintMargin with the roles swapped: %1 receives the
    // position-size amount and %2 the margin text.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"En fazla %1 pozisyon büyüklüğüyle girerim — kaldıraç dahil. 20x'te bu kendi paramdan %2 eder."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"Limitin uygulandığı tutar"_s; }
    QString basisMargin() const override { return u"Kendi param"_s; }
    QString basisNotional() const override { return u"Pozisyon büyüklüğü"_s; }
    QString cancel() const override { return u"İptal"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Fiyat"_s; }
    QString colSize() const override { return u"Miktar"_s; }
    QString colSymbol() const override { return u"Sembol"_s; }
    QString colValue() const override { return u"Değer"_s; }
    // The string from plural still carries %2. The trailing arg fills the lowest-numbered marker
    // left, so amount lands in %2 only if plural has already replaced %1 with the count. For
    // example, with 3 in %1 and amount 150 the sentence reads 3 pozisyonu piyasa fiyatından
    // yaklaşık 150 USDT azaltacak.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.other = u"%1 pozisyonu piyasa fiyatından yaklaşık %2 USDT azaltacak."}).arg(amount); }
    QString cutOrders() const override { return u"Aktif emirler de küçültülecek veya iptal edilecek."_s; }
    QString cutTail() const override { return u"Hacmin bir kısmı piyasa fiyatından kapanır — zarar gerçekleşir. Rakamlar yaklaşıktır: motor kesin miktarı lot adımına yuvarlayarak hesaplar."_s; }
    QString cutTitle() const override { return u"Yeni limit açık pozisyonları azaltacak"_s; }
    QString delete_() const override { return u"Sil"_s; }
    QString equity() const override { return u"Özsermaye"_s; }
    // Wraps a message that is produced elsewhere; the message itself is inserted untranslated
    // after the prefix.
    QString errorPrefix(const QString& message) const override { return u"Hata: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Korumanın yaptıkları"_s; }
    QString floatingPnl() const override { return u"Gerçekleşmemiş"_s; }
    QString hoursMore() const override { return u"bir saatten fazla"_s; }
    QString language() const override { return u"Arayüz dili"_s; }
    QString languageMachine() const override { return u"makine"_s; }
    QString languageMachineNote() const override { return u"Makine çevirisidir, anadili konuşan biri tarafından gözden geçirilmedi. İngilizce ve Rusça elle yazılmıştır."_s; }
    QString languageSystem() const override { return u"Sistemle aynı"_s; }
    QString limitActive() const override { return u"Limit etkin"_s; }
    QString limitDisabled() const override { return u"Boş — limit kapalı"_s; }
    QString limitOf(const QString& limit) const override { return u"limit %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Uygula"_s; }
    QString limitsCancel() const override { return u"Vazgeç"_s; }
    QString limitsDirty() const override { return u"Değişiklikler uygulanmadı"_s; }
    QString limitsDirtyHint() const override { return u"Koruma hâlâ önceki değerlerle çalışıyor. “Uygula”ya basın."_s; }
    QString limitsNotApplied() const override { return u"Uygulanmadı"_s; }
    QString maxEntryHint() const override { return u"Tek bir girişin (emrin) değeri için üst sınır"_s; }
    QString maxEntryValue() const override { return u"Azami giriş değeri"_s; }
    QString maxPositionHint() const override { return u"Sembol başına toplam pozisyon değeri için üst sınır"_s; }
    QString maxPositionValue() const override { return u"Azami pozisyon değeri"_s; }
    QString minimizeToTray() const override { return u"Sistem tepsisine küçült"_s; }
    QString minimizeToTrayHint() const override { return u"Kapatmak pencereyi gizler — koruma çalışmaya devam eder"_s; }
    // Abbreviated units take no plural ending in Turkish, so the .other field alone is given for
    // every count.
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 dk"}); }
    QString noAccounts() const override { return u"Henüz hesap yok"_s; }
    QString noAccountsHint() const override { return u"Korumayı açmak için bir borsa ekleyin"_s; }
    QString noEvents() const override { return u"Henüz olay yok"_s; }
    QString noEventsHint() const override { return u"Her işlem burada görünür: pozisyon azaltıldı, emir küçültüldü veya iptal edildi"_s; }
    QString noOrders() const override { return u"Aktif emir yok"_s; }
    QString noOrdersHint() const override { return u"Henüz gerçekleşmemiş emirler burada görünür"_s; }
    QString noPositions() const override { return u"Açık pozisyon yok"_s; }
    QString noPositionsHint() const override { return u"Piyasaya girdiğiniz anda pozisyonlar burada görünür"_s; }
    QString ofLimit() const override { return u"/ limit"_s; }
    QString orderFilled() const override { return u"gerçekleşen"_s; }
    QString orderMarket() const override { return u"piyasa"_s; }
    QString orderOverLimit() const override { return u"Giriş limitinin üzerinde"_s; }
    QString ordersTitle() const override { return u"Aktif emirler"_s; }
    QString positionsTitle() const override { return u"Açık pozisyonlar"_s; }
    QString protConnecting() const override { return u"Bağlanıyor…"_s; }
    QString protDisconnected() const override { return u"Borsaya bağlı değil"_s; }
    QString protectionTitle() const override { return u"Koruma"_s; }
    QString protError() const override { return u"Bağlantı hatası"_s; }
    QString protNoKeys() const override { return u"API anahtarı yok"_s; }
    QString protNoLimits() const override { return u"Limit belirlenmedi"_s; }
    QString protProtecting() const override { return u"Koruma çalışıyor"_s; }
    QString protSwitchOff() const override { return u"Koruma anahtarı kapalı"_s; }
    QString retry() const override { return u"Tekrar dene"_s; }
    QString save() const override { return u"Kaydet"_s; }
    // Same single-form scheme as minutesShort, with the abbreviation sn.
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 sn"}); }
    QString settingsTitle() const override { return u"Ayarlar"_s; }
    // Trade sides keep the English terms Long and Short instead of a Turkish word, as colPnl keeps
    // PnL.
    QString sideLong() const override { return u"Long"_s; }
    QString sideShort() const override { return u"Short"_s; }
    QString staleData() const override { return u"Veriler eski"_s; }
    QString staleFor(const QString& age) const override { return u"Veriler eski — %1 süredir güncelleme yok"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Son güncelleme: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Hesap yok"_s; }
    QString statusProtectionFailed() const override { return u"Koruma çalışmıyor — hata"_s; }
    QString statusProtectionOn() const override { return u"Koruma açık"_s; }
    // The two ints are filled by chained arg calls. The first replaces %1 and the second replaces
    // the remaining %2, so protecting 2 and total 5 give Koruma kısmi · 2 / 5. Chaining is
    // harmless here because a formatted integer cannot contain a % marker.
    QString statusProtectionPartial(int protecting, int total) const override { return u"Koruma kısmi · %1 / %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"Sistem"_s; }
    QString theme() const override { return u"Tema"_s; }
    QString themeDark() const override { return u"Koyu"_s; }
    QString themeLight() const override { return u"Açık"_s; }
    QString themeSystem() const override { return u"Sistem"_s; }
    QString todayPnl() const override { return u"Bugünkü K/Z"_s; }
    QString updateAction() const override { return u"Güncelle"_s; }
    QString updateAvailable(const QString& version) const override { return u"%1 sürümü kullanılabilir"_s.arg(version); }
    QString updateDialogBody() const override { return u"Yeni sürümü kurarken uygulama çalışmaz: limitler denetlenmez ve pozisyonlar azaltılmaz. Bunun kabul edilebilir olduğu bir anı seçin."_s; }
    QString updateDialogOpen() const override { return u"İndirme sayfasını aç"_s; }
    // No arg call follows plural, so the %1 in this sentence can receive a value only inside
    // plural.
    QString updateDialogPositions(int count) const override { return plural(count, {.other = u"Şu anda %1 açık pozisyonunuz var."}); }
    QString updateDialogTitle() const override { return u"Güncelleme sırasında uygulama kapanacak"_s; }
    QString updateNotes() const override { return u"Yenilikler"_s; }
    // The version text is inserted once through %1, as in updateAvailable.
    QString updateUnsupportedBody(const QString& version) const override { return u"%1 sürümünde bilinen bir kusur var: uygulama sorunsuz görünürken limitler devreye girmeyebilir. Yeni pozisyon açmadan önce güncelleyin."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Bu sürüm sizi korumayabilir"_s; }
    QString worstUsage() const override { return u"Limite en yakın pozisyon"_s; }
};

}  // namespace

// Each call allocates a new LTr and hands sole ownership to the caller through a unique_ptr typed
// as the base class.
std::unique_ptr<L> catalogs::makeTr() { return std::make_unique<LTr>(); }

}  // namespace stelmar
