/*
 * Supplies the Vietnamese texts of the interface. LVi overrides the text methods of the catalog
 * base L with fixed Vietnamese strings. Methods that take arguments fill their %N markers with
 * QString::arg. Methods that take a count go through the base's plural helper, which is given only
 * the `.other` form here. Every call builds a fresh QString; LVi adds no state beyond the language
 * code it hands to L, and catalogs::makeVi is the only route by which other files can get an
 * instance.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Vietnamese. The language picker marks it as machine-translated.
class LVi final : public L {
public:
    // The code handed to L is "vi", the same code the Tiếng Việt entry carries in the language
    // table of supported_locales.cpp.
    LVi() : L(u"vi"_s) {}

    QString accountAdd() const override { return u"Thêm tài khoản"_s; }
    QString accountMenu() const override { return u"Thao tác tài khoản"_s; }
    QString accountNameLabel() const override { return u"Tên thẻ"_s; }
    QString accountRemove() const override { return u"Xóa tài khoản"_s; }
    QString accountRemoveBody() const override { return u"Khóa API và giới hạn đã lưu sẽ bị xóa cùng với thẻ, và tính năng bảo vệ cho tài khoản này ngừng hoạt động. Các vị thế đang mở trên sàn được giữ nguyên."_s; }
    // The name sits inside typographic quotes. QString::arg does not rescan the text it inserts,
    // so a card name that itself contains a marker such as %2 is shown literally.
    QString accountRemoveTitle(const QString& name) const override { return u"Xóa “%1”?"_s.arg(name); }
    QString accountRename() const override { return u"Đổi tên"_s; }
    QString accountRenameTitle() const override { return u"Đổi tên thẻ"_s; }
    // Only `.other` is supplied, so the wording is the same for every count, 1 included. No .arg
    // follows, so plural itself has to put the count into %1; for example, 3 gives "3 tài khoản".
    QString accountsCount(int count) const override { return plural(count, {.other = u"%1 tài khoản"}); }
    QString apiClear() const override { return u"Xóa khóa"_s; }
    // The check mark is part of the translated string, as the cross is in apiFailed, so each
    // catalog carries its own glyph.
    QString apiConfigured() const override { return u"Đã cấu hình ✓"_s; }
    QString apiDemo() const override { return u"Tài khoản demo"_s; }
    QString apiFailed() const override { return u"Thất bại ✗"_s; }
    QString apiKey() const override { return u"Khóa API"_s; }
    QString apiNotConfigured() const override { return u"Chưa cấu hình"_s; }
    QString apiSecret() const override { return u"Mã bí mật API"_s; }
    QString apiSecretHide() const override { return u"Ẩn mã bí mật"_s; }
    QString apiSecretShow() const override { return u"Hiện mã bí mật"_s; }
    QString apiSecurityNote() const override { return u"Khóa được lưu trong kho bảo mật của hệ thống (Keychain / Credential Manager) và không bao giờ được ghi vào tệp cài đặt hay nhật ký."_s; }
    QString apiTest() const override { return u"Kiểm tra kết nối"_s; }
    QString apiTitle() const override { return u"Khóa API"_s; }
    QString appearanceSection() const override { return u"Giao diện"_s; }
    QString autoStart() const override { return u"Khởi chạy khi đăng nhập"_s; }
    QString autoStartHint() const override { return u"Bảo vệ đã bật trước khi bạn mở terminal"_s; }
    QString autoStartUnavailable() const override { return u"Không khả dụng trên hệ thống này — thiếu quyền. Hãy tự thêm ứng dụng vào danh sách khởi động."_s; }
    QString backToAccounts() const override { return u"Quay lại danh sách tài khoản"_s; }
    // The two-argument arg fills %1 with amount and %2 with position in a single pass, so a
    // percent sign inside the formatted amount cannot be taken for the next marker. The 20x
    // leverage is written into the sentence, so it reads correctly only when position is amount at
    // that leverage: 50 goes with 1000.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Tôi chỉ mạo hiểm tối đa %1 tiền của mình — với bất kỳ đòn bẩy nào. Ở 20x, đó là một vị thế %2."_s.arg(amount, position); }
    // This is the mirror of basisHintMargin. Here %2 reads correctly only when it is the notional
    // amount at 20x leverage, so 1000 goes with 50.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"Tôi vào lệnh với quy mô vị thế tối đa %1 — đã gồm đòn bẩy. Ở 20x, đó là %2 tiền của mình."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"Giới hạn áp dụng cho"_s; }
    QString basisMargin() const override { return u"Tiền của bạn"_s; }
    QString basisNotional() const override { return u"Quy mô vị thế"_s; }
    QString cancel() const override { return u"Hủy"_s; }
    // The abbreviation PnL stays untranslated, as do the Long and Short side labels further down.
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Giá"_s; }
    QString colSize() const override { return u"Khối lượng"_s; }
    QString colSymbol() const override { return u"Mã"_s; }
    QString colValue() const override { return u"Giá trị"_s; }
    // QString::arg replaces the lowest-numbered marker still present, so this relies on plural
    // having already put count into %1; the trailing .arg then fills %2 with amount. For count 2
    // and amount "35.5" the text reads "…cắt 2 vị thế theo giá thị trường khoảng 35.5 USDT." The
    // currency name is fixed in the sentence.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.other = u"Thao tác này sẽ cắt %1 vị thế theo giá thị trường khoảng %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"Các lệnh đang chờ cũng sẽ bị giảm hoặc hủy."_s; }
    QString cutTail() const override { return u"Một phần khối lượng được đóng theo giá thị trường — khoản lỗ sẽ được hiện thực hóa. Các con số chỉ là ước tính: bộ máy tính khối lượng chính xác có làm tròn theo bước lô."_s; }
    QString cutTitle() const override { return u"Giới hạn mới sẽ cắt bớt các vị thế đang mở"_s; }
    QString delete_() const override { return u"Xóa"_s; }
    QString equity() const override { return u"Vốn chủ sở hữu"_s; }
    // The message is inserted as given; only the prefix around it is translated.
    QString errorPrefix(const QString& message) const override { return u"Lỗi: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"Bảo vệ đã làm gì"_s; }
    QString floatingPnl() const override { return u"Chưa chốt"_s; }
    // Unlike minutesShort and secondsShort, this takes no count and is one fixed phrase.
    QString hoursMore() const override { return u"hơn một giờ"_s; }
    QString language() const override { return u"Ngôn ngữ giao diện"_s; }
    QString languageMachine() const override { return u"máy dịch"_s; }
    // The note says English and Russian were written by hand. That matches the two entries that
    // the language table in supported_locales.cpp flags as not machine-translated.
    QString languageMachineNote() const override { return u"Bản dịch máy, chưa được người bản ngữ kiểm tra. Tiếng Anh và tiếng Nga được viết thủ công."_s; }
    QString languageSystem() const override { return u"Theo hệ thống"_s; }
    QString limitActive() const override { return u"Giới hạn đang áp dụng"_s; }
    QString limitDisabled() const override { return u"Để trống — giới hạn tắt"_s; }
    // Wraps a supplied limit value, giving for example "trên 500"; ofLimit below is the bare
    // phrase with no value.
    QString limitOf(const QString& limit) const override { return u"trên %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Áp dụng"_s; }
    QString limitsCancel() const override { return u"Bỏ thay đổi"_s; }
    QString limitsDirty() const override { return u"Thay đổi chưa được áp dụng"_s; }
    QString limitsDirtyHint() const override { return u"Bảo vệ vẫn đang chạy theo giá trị cũ. Hãy nhấn “Áp dụng”."_s; }
    QString limitsNotApplied() const override { return u"Chưa áp dụng"_s; }
    QString maxEntryHint() const override { return u"Mức trần cho giá trị của một lần vào lệnh (lệnh)"_s; }
    QString maxEntryValue() const override { return u"Giá trị vào lệnh tối đa"_s; }
    QString maxPositionHint() const override { return u"Mức trần cho tổng giá trị vị thế của mỗi mã"_s; }
    QString maxPositionValue() const override { return u"Giá trị vị thế tối đa"_s; }
    QString minimizeToTray() const override { return u"Thu nhỏ xuống khay hệ thống"_s; }
    QString minimizeToTrayHint() const override { return u"Đóng cửa sổ chỉ ẩn nó đi — bảo vệ vẫn tiếp tục chạy"_s; }
    // Only one form is given, as with secondsShort, so plural returns the same wording whatever
    // the count.
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 phút"}); }
    QString noAccounts() const override { return u"Chưa có tài khoản"_s; }
    QString noAccountsHint() const override { return u"Thêm một sàn để bật bảo vệ"_s; }
    QString noEvents() const override { return u"Chưa có sự kiện"_s; }
    QString noEventsHint() const override { return u"Mọi hành động đều hiện ở đây: vị thế bị cắt, lệnh bị giảm hoặc bị hủy"_s; }
    QString noOrders() const override { return u"Không có lệnh đang chờ"_s; }
    QString noOrdersHint() const override { return u"Các lệnh chưa khớp sẽ hiện ở đây"_s; }
    QString noPositions() const override { return u"Không có vị thế đang mở"_s; }
    QString noPositionsHint() const override { return u"Vị thế sẽ hiện ở đây ngay khi bạn vào thị trường"_s; }
    QString ofLimit() const override { return u"của giới hạn"_s; }
    QString orderFilled() const override { return u"đã khớp"_s; }
    QString orderMarket() const override { return u"thị trường"_s; }
    QString orderOverLimit() const override { return u"Vượt giới hạn vào lệnh"_s; }
    QString ordersTitle() const override { return u"Lệnh đang chờ"_s; }
    QString positionsTitle() const override { return u"Vị thế đang mở"_s; }
    QString protConnecting() const override { return u"Đang kết nối…"_s; }
    QString protDisconnected() const override { return u"Chưa kết nối với sàn"_s; }
    QString protectionTitle() const override { return u"Bảo vệ"_s; }
    QString protError() const override { return u"Lỗi kết nối"_s; }
    QString protNoKeys() const override { return u"Chưa có khóa API"_s; }
    QString protNoLimits() const override { return u"Chưa đặt giới hạn"_s; }
    QString protProtecting() const override { return u"Bảo vệ đang hoạt động"_s; }
    QString protSwitchOff() const override { return u"Công tắc bảo vệ đang tắt"_s; }
    QString retry() const override { return u"Thử lại"_s; }
    QString save() const override { return u"Lưu"_s; }
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 giây"}); }
    QString settingsTitle() const override { return u"Cài đặt"_s; }
    // Long and Short stay in English here, while the Chinese catalog gives its own words for them.
    QString sideLong() const override { return u"Long"_s; }
    QString sideShort() const override { return u"Short"_s; }
    QString staleData() const override { return u"Dữ liệu đã cũ"_s; }
    // age is inserted exactly as the caller formatted it; this catalog does no time formatting of
    // its own.
    QString staleFor(const QString& age) const override { return u"Dữ liệu đã cũ — không cập nhật trong %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Cập nhật lần cuối: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Không có tài khoản"_s; }
    QString statusProtectionFailed() const override { return u"Bảo vệ không hoạt động — lỗi"_s; }
    QString statusProtectionOn() const override { return u"Bảo vệ đang bật"_s; }
    // There are two chained int arg calls: the first fills %1 with protecting and the second fills
    // %2 with total. For example, 2 and 3 give "Bảo vệ một phần · 2 trên 3". Chaining is harmless
    // here because the text of a number never contains a % marker.
    QString statusProtectionPartial(int protecting, int total) const override { return u"Bảo vệ một phần · %1 trên %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"Hệ thống"_s; }
    QString theme() const override { return u"Chủ đề"_s; }
    QString themeDark() const override { return u"Tối"_s; }
    QString themeLight() const override { return u"Sáng"_s; }
    QString themeSystem() const override { return u"Hệ thống"_s; }
    QString todayPnl() const override { return u"Lãi/lỗ hôm nay"_s; }
    QString updateAction() const override { return u"Cập nhật"_s; }
    QString updateAvailable(const QString& version) const override { return u"Đã có phiên bản %1"_s.arg(version); }
    QString updateDialogBody() const override { return u"Trong lúc bạn cài phiên bản mới, ứng dụng không chạy: giới hạn không được kiểm tra và vị thế không được cắt giảm. Hãy chọn thời điểm mà điều đó chấp nhận được."_s; }
    QString updateDialogOpen() const override { return u"Mở trang tải xuống"_s; }
    // This is a counted sentence with one form, so plural must put count into %1; 4 gives "Hiện
    // bạn đang có 4 vị thế mở."
    QString updateDialogPositions(int count) const override { return plural(count, {.other = u"Hiện bạn đang có %1 vị thế mở."}); }
    QString updateDialogTitle() const override { return u"Ứng dụng sẽ đóng trong lúc cập nhật"_s; }
    QString updateNotes() const override { return u"Có gì mới"_s; }
    // version fills the only marker. The rest of the warning is fixed text.
    QString updateUnsupportedBody(const QString& version) const override { return u"Phiên bản %1 có lỗi đã biết: giới hạn có thể không kích hoạt dù ứng dụng trông vẫn bình thường. Hãy cập nhật trước khi mở vị thế mới."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Phiên bản này có thể không bảo vệ được bạn"_s; }
    QString worstUsage() const override { return u"Vị thế gần giới hạn nhất"_s; }
};

}  // namespace

// LVi is hidden in the unnamed namespace, so this factory is how other files obtain it. Ownership
// of the new catalog passes to the caller through the unique_ptr to the base.
std::unique_ptr<L> catalogs::makeVi() { return std::make_unique<LVi>(); }

}  // namespace stelmar
