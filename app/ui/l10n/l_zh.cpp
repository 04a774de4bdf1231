/*
 * Supplies the Simplified Chinese texts of the interface, shaped like the Vietnamese catalog. LZh
 * overrides base L's text methods with fixed strings, counted texts go through L's plural helper
 * with only the `.other` form, and catalogs::makeZh hands out an instance that the caller owns.
 * The strings use full-width Chinese punctuation (，：？——) around the %N markers, which QString::arg
 * leaves untouched.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Chinese (Simplified). The language picker marks it as machine-translated.
class LZh final : public L {
public:
    // "zh" matches the code of the 简体中文 entry in the language table of supported_locales.cpp.
    LZh() : L(u"zh"_s) {}

    QString accountAdd() const override { return u"添加账户"_s; }
    QString accountMenu() const override { return u"账户操作"_s; }
    QString accountNameLabel() const override { return u"卡片名称"_s; }
    QString accountRemove() const override { return u"删除账户"_s; }
    QString accountRemoveBody() const override { return u"已保存的 API 密钥和限额将随卡片一并删除，此账户的保护也将停止工作。交易所中的持仓不受影响。"_s; }
    // The name goes between Chinese curly quotes and is followed by a full-width question mark.
    // arg inserts the name once without rescanning it.
    QString accountRemoveTitle(const QString& name) const override { return u"删除“%1”？"_s.arg(name); }
    QString accountRename() const override { return u"重命名"_s; }
    QString accountRenameTitle() const override { return u"重命名卡片"_s; }
    // Only `.other` exists, so plural must place the count into %1 itself; 3 gives "3 个账户".
    QString accountsCount(int count) const override { return plural(count, {.other = u"%1 个账户"}); }
    QString apiClear() const override { return u"删除密钥"_s; }
    QString apiConfigured() const override { return u"已配置 ✓"_s; }
    QString apiDemo() const override { return u"模拟账户"_s; }
    QString apiFailed() const override { return u"失败 ✗"_s; }
    QString apiKey() const override { return u"API 密钥"_s; }
    QString apiNotConfigured() const override { return u"未配置"_s; }
    QString apiSecret() const override { return u"API 私钥"_s; }
    QString apiSecretHide() const override { return u"隐藏私钥"_s; }
    QString apiSecretShow() const override { return u"显示私钥"_s; }
    QString apiSecurityNote() const override { return u"密钥保存在系统保险库（钥匙串 / 凭据管理器）中，绝不会写入设置文件或日志。"_s; }
    QString apiTest() const override { return u"测试连接"_s; }
    QString apiTitle() const override { return u"API 密钥"_s; }
    QString appearanceSection() const override { return u"外观"_s; }
    QString autoStart() const override { return u"登录时启动"_s; }
    QString autoStartHint() const override { return u"在您打开交易终端之前，保护就已开启"_s; }
    QString autoStartUnavailable() const override { return u"此系统上不可用——缺少权限。请手动将应用添加到启动项。"_s; }
    QString backToAccounts() const override { return u"返回账户列表"_s; }
    // The two-argument arg fills both markers in one pass. Because 20x is fixed in the sentence,
    // it reads correctly only when %2 is amount at that leverage, so 50 goes with 1000.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"我最多拿 %1 自有资金冒险——无论杠杆多少。在 20x 时，这相当于 %2 的仓位。"_s.arg(amount, position); }
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"我最多以 %1 的仓位规模入场——已含杠杆。在 20x 时，这相当于 %2 的自有资金。"_s.arg(amount, margin); }
    QString basisLabel() const override { return u"限额适用于"_s; }
    QString basisMargin() const override { return u"自有资金"_s; }
    QString basisNotional() const override { return u"仓位规模"_s; }
    QString cancel() const override { return u"取消"_s; }
    // Unlike the Vietnamese catalog, this translates PnL.
    QString colPnl() const override { return u"盈亏"_s; }
    QString colPrice() const override { return u"价格"_s; }
    QString colSize() const override { return u"数量"_s; }
    QString colSymbol() const override { return u"交易对"_s; }
    QString colValue() const override { return u"价值"_s; }
    // QString::arg fills the lowest marker still present, so once plural has put count into %1,
    // amount goes to %2. Count 2 and amount "35.5" give "将以市价把 2 个仓位削减约 35.5 USDT。"
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.other = u"将以市价把 %1 个仓位削减约 %2 USDT。"}).arg(amount); }
    QString cutOrders() const override { return u"活动订单也将被缩减或撤销。"_s; }
    QString cutTail() const override { return u"部分数量将以市价平仓——亏损将被实现。数字为近似值：引擎会按最小下单步长取整计算精确数量。"_s; }
    QString cutTitle() const override { return u"新限额将削减持仓"_s; }
    QString delete_() const override { return u"删除"_s; }
    QString equity() const override { return u"权益"_s; }
    // The full-width colon already carries its own spacing, so no space is placed before the
    // message.
    QString errorPrefix(const QString& message) const override { return u"错误：%1"_s.arg(message); }
    QString eventsTitle() const override { return u"保护执行记录"_s; }
    QString floatingPnl() const override { return u"浮动盈亏"_s; }
    QString hoursMore() const override { return u"超过一小时"_s; }
    QString language() const override { return u"界面语言"_s; }
    QString languageMachine() const override { return u"机器翻译"_s; }
    // The note names English and Russian as hand-written, in line with the two table entries not
    // flagged as machine-translated.
    QString languageMachineNote() const override { return u"机器翻译，未经母语人士审校。英语和俄语为人工撰写。"_s; }
    QString languageSystem() const override { return u"跟随系统"_s; }
    QString limitActive() const override { return u"限额生效中"_s; }
    QString limitDisabled() const override { return u"留空——限额关闭"_s; }
    // Gives the wording with a value, such as "上限 500". ofLimit is the fixed phrase and starts
    // with its own slash.
    QString limitOf(const QString& limit) const override { return u"上限 %1"_s.arg(limit); }
    QString limitsApply() const override { return u"应用"_s; }
    QString limitsCancel() const override { return u"放弃"_s; }
    QString limitsDirty() const override { return u"更改尚未应用"_s; }
    QString limitsDirtyHint() const override { return u"保护仍按之前的数值运行。请按“应用”。"_s; }
    QString limitsNotApplied() const override { return u"未应用"_s; }
    QString maxEntryHint() const override { return u"单次入场（订单）价值上限"_s; }
    QString maxEntryValue() const override { return u"最大入场价值"_s; }
    QString maxPositionHint() const override { return u"每个交易对的总仓位价值上限"_s; }
    QString maxPositionValue() const override { return u"最大仓位价值"_s; }
    QString minimizeToTray() const override { return u"最小化到托盘"_s; }
    QString minimizeToTrayHint() const override { return u"关闭时仅隐藏窗口——保护继续运行"_s; }
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 分钟"}); }
    QString noAccounts() const override { return u"暂无账户"_s; }
    QString noAccountsHint() const override { return u"添加交易所以开启保护"_s; }
    QString noEvents() const override { return u"暂无事件"_s; }
    QString noEventsHint() const override { return u"每个操作都会显示在这里：仓位削减、订单缩减或撤销"_s; }
    QString noOrders() const override { return u"没有活动订单"_s; }
    QString noOrdersHint() const override { return u"尚未成交的订单显示在这里"_s; }
    QString noPositions() const override { return u"没有持仓"_s; }
    QString noPositionsHint() const override { return u"一旦入场，仓位就会显示在这里"_s; }
    QString ofLimit() const override { return u"/ 限额"_s; }
    QString orderFilled() const override { return u"已成交"_s; }
    QString orderMarket() const override { return u"市价"_s; }
    QString orderOverLimit() const override { return u"超出入场限额"_s; }
    QString ordersTitle() const override { return u"活动订单"_s; }
    QString positionsTitle() const override { return u"当前持仓"_s; }
    QString protConnecting() const override { return u"正在连接…"_s; }
    QString protDisconnected() const override { return u"未连接到交易所"_s; }
    QString protectionTitle() const override { return u"保护"_s; }
    QString protError() const override { return u"连接错误"_s; }
    QString protNoKeys() const override { return u"没有 API 密钥"_s; }
    QString protNoLimits() const override { return u"未设置限额"_s; }
    QString protProtecting() const override { return u"保护正在运行"_s; }
    QString protSwitchOff() const override { return u"保护开关已关闭"_s; }
    QString retry() const override { return u"重试"_s; }
    QString save() const override { return u"保存"_s; }
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 秒"}); }
    QString settingsTitle() const override { return u"设置"_s; }
    // The sides are single characters, 多 for long and 空 for short.
    QString sideLong() const override { return u"多"_s; }
    QString sideShort() const override { return u"空"_s; }
    QString staleData() const override { return u"数据已过时"_s; }
    // age goes between the full-width dash and 未更新, exactly as the caller formatted it.
    QString staleFor(const QString& age) const override { return u"数据已过时——已 %1 未更新"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"上次更新：%1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"没有账户"_s; }
    QString statusProtectionFailed() const override { return u"保护未运行——出错"_s; }
    QString statusProtectionOn() const override { return u"保护已开启"_s; }
    // The chained int args fill %1 with protecting and then %2 with total. For example, 2 and 3
    // give "部分保护 · 2 / 3".
    QString statusProtectionPartial(int protecting, int total) const override { return u"部分保护 · %1 / %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"系统"_s; }
    QString theme() const override { return u"主题"_s; }
    QString themeDark() const override { return u"深色"_s; }
    QString themeLight() const override { return u"浅色"_s; }
    // This has the same text, 跟随系统, as languageSystem; the two are separate methods, so either can
    // change alone.
    QString themeSystem() const override { return u"跟随系统"_s; }
    QString todayPnl() const override { return u"今日盈亏"_s; }
    QString updateAction() const override { return u"更新"_s; }
    QString updateAvailable(const QString& version) const override { return u"版本 %1 已可用"_s.arg(version); }
    QString updateDialogBody() const override { return u"安装新版本期间应用不会运行：不检查限额，也不削减仓位。请选择可以接受的时机。"_s; }
    QString updateDialogOpen() const override { return u"打开下载页面"_s; }
    // There is one form for every count; 4 gives "您当前有 4 个持仓。"
    QString updateDialogPositions(int count) const override { return plural(count, {.other = u"您当前有 %1 个持仓。"}); }
    QString updateDialogTitle() const override { return u"更新期间应用将关闭"_s; }
    QString updateNotes() const override { return u"新功能"_s; }
    QString updateUnsupportedBody(const QString& version) const override { return u"版本 %1 存在已知缺陷：即使应用看似正常，限额也可能不会触发。请在开立新仓位之前更新。"_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"此版本可能无法保护您"_s; }
    QString worstUsage() const override { return u"最接近限额的仓位"_s; }
};

}  // namespace

// Ownership of the new LZh passes to the caller through the unique_ptr to the base class.
std::unique_ptr<L> catalogs::makeZh() { return std::make_unique<LZh>(); }

}  // namespace stelmar
