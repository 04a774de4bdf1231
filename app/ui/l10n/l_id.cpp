/*
 * Supplies the Indonesian text for the interface strings, each as a const override that returns a
 * QString built from a UTF-16 literal. Fixed labels return the literal. Parameterized labels fill
 * %N markers with QString::arg. Indonesian nouns do not change for number, so every plural call
 * here passes only an .other form, and the wording does not vary with the count. catalogs::makeId
 * at the end is the only way to reach this anonymous-namespace class, and the caller receives
 * ownership of a new instance.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Indonesian. The language picker marks it as machine-translated.
class LId final : public L {
public:
    // The base constructor gets the tag "id". With no fields, each getter depends only on its
    // arguments.
    LId() : L(u"id"_s) {}

    QString accountAdd() const override { return u"Tambah akun"_s; }
    QString accountMenu() const override { return u"Tindakan akun"_s; }
    QString accountNameLabel() const override { return u"Nama kartu"_s; }
    QString accountRemove() const override { return u"Hapus akun"_s; }
    QString accountRemoveBody() const override { return u"Kunci API dan limit yang tersimpan dihapus bersama kartu, dan perlindungan untuk akun ini berhenti bekerja. Posisi terbuka di bursa tidak disentuh."_s; }
    // The name fills %1 between curly quotes. For example, "Main" gives "Hapus “Main”?".
    QString accountRemoveTitle(const QString& name) const override { return u"Hapus “%1”?"_s.arg(name); }
    QString accountRename() const override { return u"Ganti nama"_s; }
    QString accountRenameTitle() const override { return u"Ganti nama kartu"_s; }
    // Only .other is supplied, and it reads correctly for any number, so 1 gives "1 akun" and 6
    // gives "6 akun".
    QString accountsCount(int count) const override { return plural(count, {.other = u"%1 akun"}); }
    QString apiClear() const override { return u"Hapus kunci"_s; }
    QString apiConfigured() const override { return u"Terkonfigurasi ✓"_s; }
    QString apiDemo() const override { return u"Akun demo"_s; }
    QString apiFailed() const override { return u"Gagal ✗"_s; }
    QString apiKey() const override { return u"Kunci API"_s; }
    QString apiNotConfigured() const override { return u"Belum dikonfigurasi"_s; }
    QString apiSecret() const override { return u"Rahasia API"_s; }
    QString apiSecretHide() const override { return u"Sembunyikan rahasia"_s; }
    QString apiSecretShow() const override { return u"Tampilkan rahasia"_s; }
    QString apiSecurityNote() const override { return u"Kunci disimpan di brankas sistem (Keychain / Credential Manager) dan tidak pernah masuk ke file pengaturan maupun log."_s; }
    QString apiTest() const override { return u"Uji koneksi"_s; }
    QString apiTitle() const override { return u"Kunci API"_s; }
    QString appearanceSection() const override { return u"Tampilan"_s; }
    QString autoStart() const override { return u"Jalankan saat masuk"_s; }
    QString autoStartHint() const override { return u"Perlindungan sudah aktif sebelum Anda membuka terminal"_s; }
    QString autoStartUnavailable() const override { return u"Tidak tersedia di sistem ini — izin kurang. Tambahkan aplikasi ke startup secara manual."_s; }
    QString backToAccounts() const override { return u"Kembali ke akun"_s; }
    // The two-argument arg replaces both markers in one pass, so a '%' in the amount stays
    // literal. The fixed 20x means position should be amount times 20. For example, "50 USDT" goes
    // with "1 000 USDT".
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Saya mempertaruhkan paling banyak %1 dana sendiri — dengan leverage berapa pun. Pada 20x itu adalah posisi senilai %2."_s.arg(amount, position); }
    // Here the second value is amount divided by the fixed 20x. For example, a position size of "1
    // 000 USDT" goes with "50 USDT" of own funds.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"Saya masuk dengan ukuran posisi paling banyak %1 — termasuk leverage. Pada 20x itu adalah %2 dana sendiri."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"Limit berlaku untuk"_s; }
    QString basisMargin() const override { return u"Dana sendiri"_s; }
    QString basisNotional() const override { return u"Ukuran posisi"_s; }
    QString cancel() const override { return u"Batal"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Harga"_s; }
    QString colSize() const override { return u"Ukuran"_s; }
    QString colSymbol() const override { return u"Simbol"_s; }
    QString colValue() const override { return u"Nilai"_s; }
    // The single .other form holds %1 for the count and %2 for the amount. arg(amount) fills the
    // lowest marker still present, which is %2 once plural has put the count in %1. With count 2
    // and amount "340", the text is "Ini akan memangkas 2 posisi pada harga pasar sekitar 340
    // USDT."
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.other = u"Ini akan memangkas %1 posisi pada harga pasar sekitar %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"Order aktif juga akan diperkecil atau dibatalkan."_s; }
    QString cutTail() const override { return u"Sebagian volume ditutup pada harga pasar — kerugian menjadi terealisasi. Angkanya perkiraan: mesin menghitung ukuran persis dengan pembulatan ke langkah lot."_s; }
    QString cutTitle() const override { return u"Limit baru akan memangkas posisi terbuka"_s; }
    // The underscore is there because delete is a C++ keyword and cannot be used as a member name.
    QString delete_() const override { return u"Hapus"_s; }
    QString equity() const override { return u"Ekuitas"_s; }
    // The message follows the colon unchanged. For example, "timeout" gives "Kesalahan: timeout".
    QString errorPrefix(const QString& message) const override { return u"Kesalahan: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Yang dilakukan perlindungan"_s; }
    QString floatingPnl() const override { return u"Mengambang"_s; }
    QString hoursMore() const override { return u"lebih dari satu jam"_s; }
    QString language() const override { return u"Bahasa antarmuka"_s; }
    QString languageMachine() const override { return u"mesin"_s; }
    QString languageMachineNote() const override { return u"Diterjemahkan mesin, belum ditinjau penutur asli. Bahasa Inggris dan Rusia ditulis secara manual."_s; }
    QString languageSystem() const override { return u"Sama dengan sistem"_s; }
    QString limitActive() const override { return u"Limit aktif"_s; }
    QString limitDisabled() const override { return u"Kosong — limit nonaktif"_s; }
    // Only the fragment is returned. For example, "1 000 USDT" gives "dari 1 000 USDT".
    QString limitOf(const QString& limit) const override { return u"dari %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Terapkan"_s; }
    QString limitsCancel() const override { return u"Buang"_s; }
    QString limitsDirty() const override { return u"Perubahan belum diterapkan"_s; }
    // The quoted word must match limitsApply so that the hint points at the real button.
    QString limitsDirtyHint() const override { return u"Perlindungan masih berjalan dengan nilai sebelumnya. Tekan “Terapkan”."_s; }
    QString limitsNotApplied() const override { return u"Belum diterapkan"_s; }
    QString maxEntryHint() const override { return u"Batas atas nilai satu entri (order)"_s; }
    QString maxEntryValue() const override { return u"Nilai entri maks."_s; }
    QString maxPositionHint() const override { return u"Batas atas total nilai posisi per simbol"_s; }
    QString maxPositionValue() const override { return u"Nilai posisi maks."_s; }
    QString minimizeToTray() const override { return u"Perkecil ke baki sistem"_s; }
    QString minimizeToTrayHint() const override { return u"Menutup akan menyembunyikan jendela — perlindungan tetap berjalan"_s; }
    // One .other form with an abbreviation that does not change with the count, so 5 gives "5
    // mnt".
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 mnt"}); }
    QString noAccounts() const override { return u"Belum ada akun"_s; }
    QString noAccountsHint() const override { return u"Tambahkan bursa untuk mengaktifkan perlindungan"_s; }
    QString noEvents() const override { return u"Belum ada peristiwa"_s; }
    QString noEventsHint() const override { return u"Setiap tindakan muncul di sini: posisi dipangkas, order diperkecil atau dibatalkan"_s; }
    QString noOrders() const override { return u"Tidak ada order aktif"_s; }
    QString noOrdersHint() const override { return u"Order yang belum terisi muncul di sini"_s; }
    QString noPositions() const override { return u"Tidak ada posisi terbuka"_s; }
    QString noPositionsHint() const override { return u"Posisi muncul di sini begitu Anda masuk pasar"_s; }
    QString ofLimit() const override { return u"dari limit"_s; }
    QString orderFilled() const override { return u"terisi"_s; }
    QString orderMarket() const override { return u"pasar"_s; }
    QString orderOverLimit() const override { return u"Melebihi limit entri"_s; }
    QString ordersTitle() const override { return u"Order aktif"_s; }
    QString positionsTitle() const override { return u"Posisi terbuka"_s; }
    QString protConnecting() const override { return u"Menghubungkan…"_s; }
    QString protDisconnected() const override { return u"Tidak terhubung ke bursa"_s; }
    QString protectionTitle() const override { return u"Perlindungan"_s; }
    QString protError() const override { return u"Kesalahan koneksi"_s; }
    QString protNoKeys() const override { return u"Tidak ada kunci API"_s; }
    QString protNoLimits() const override { return u"Limit belum diatur"_s; }
    QString protProtecting() const override { return u"Perlindungan berjalan"_s; }
    QString protSwitchOff() const override { return u"Sakelar perlindungan mati"_s; }
    QString retry() const override { return u"Coba lagi"_s; }
    QString save() const override { return u"Simpan"_s; }
    // This works like minutesShort, so 30 gives "30 dtk".
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 dtk"}); }
    QString settingsTitle() const override { return u"Pengaturan"_s; }
    QString sideLong() const override { return u"Long"_s; }
    QString sideShort() const override { return u"Short"_s; }
    QString staleData() const override { return u"Data usang"_s; }
    // age comes in already formatted and goes after "selama". For example, "5 mnt" gives "Data
    // usang — tidak ada pembaruan selama 5 mnt".
    QString staleFor(const QString& age) const override { return u"Data usang — tidak ada pembaruan selama %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Pembaruan terakhir: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Tidak ada akun"_s; }
    QString statusProtectionFailed() const override { return u"Perlindungan tidak berjalan — kesalahan"_s; }
    QString statusProtectionOn() const override { return u"Perlindungan aktif"_s; }
    // The chained int arg calls fill %1 and then %2. For example, protecting 2 and total 5 give
    // "Perlindungan sebagian · 2 dari 5".
    QString statusProtectionPartial(int protecting, int total) const override { return u"Perlindungan sebagian · %1 dari %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"Sistem"_s; }
    QString theme() const override { return u"Tema"_s; }
    QString themeDark() const override { return u"Gelap"_s; }
    QString themeLight() const override { return u"Terang"_s; }
    QString themeSystem() const override { return u"Sistem"_s; }
    QString todayPnl() const override { return u"P&L hari ini"_s; }
    QString updateAction() const override { return u"Perbarui"_s; }
    // The version is inserted as given. For example, "2.4.0" gives "Versi 2.4.0 tersedia".
    QString updateAvailable(const QString& version) const override { return u"Versi %1 tersedia"_s.arg(version); }
    QString updateDialogBody() const override { return u"Selama Anda memasang versi baru, aplikasi tidak berjalan: limit tidak diperiksa dan posisi tidak dipangkas. Pilih saat yang aman untuk itu."_s; }
    QString updateDialogOpen() const override { return u"Buka halaman unduhan"_s; }
    // Only .other is given because the sentence does not change with number. With it, 4 gives
    // "Saat ini Anda memiliki 4 posisi terbuka."
    QString updateDialogPositions(int count) const override { return plural(count, {.other = u"Saat ini Anda memiliki %1 posisi terbuka."}); }
    QString updateDialogTitle() const override { return u"Aplikasi akan ditutup selama pembaruan"_s; }
    QString updateNotes() const override { return u"Yang baru"_s; }
    // The version fills the only marker. The warning after it is fixed text, so it stays the same
    // for every version passed in.
    QString updateUnsupportedBody(const QString& version) const override { return u"Versi %1 memiliki cacat yang diketahui: limit bisa gagal terpicu padahal aplikasi tampak normal. Perbarui sebelum membuka posisi baru."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Versi ini mungkin tidak melindungi Anda"_s; }
    QString worstUsage() const override { return u"Posisi terdekat ke limit"_s; }
};

}  // namespace

// Each call makes a new LId owned by the returned unique_ptr. Since the class has no state, all
// instances give the same text.
std::unique_ptr<L> catalogs::makeId() { return std::make_unique<LId>(); }

}  // namespace stelmar
