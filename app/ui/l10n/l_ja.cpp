/*
 * Supplies the Japanese text for the interface messages, one const override per message, each
 * returning a fixed QString or one with %1/%2 filled by QString::arg. The class declares no
 * fields, so instances can be used freely in any order. Japanese nouns do not inflect for number,
 * so every plural call passes only an .other form. Placeholders sometimes appear in a different
 * order than in the Italian and Korean catalogs, which arg's numbered binding allows. The class is
 * in an anonymous namespace and is reached only through catalogs::makeJa.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Japanese. The language picker marks it as machine-translated.
class LJa final : public L {
public:
    // The base constructor receives only the ISO 639-1 code "ja".
    LJa() : L(u"ja"_s) {}

    QString accountAdd() const override { return u"アカウントを追加"_s; }
    QString accountMenu() const override { return u"アカウントの操作"_s; }
    QString accountNameLabel() const override { return u"カード名"_s; }
    QString accountRemove() const override { return u"アカウントを削除"_s; }
    QString accountRemoveBody() const override { return u"保存された API キーと制限はカードとともに削除され、このアカウントの保護は停止します。取引所の保有ポジションはそのまま残ります。"_s; }
    // The account name goes in Japanese corner brackets 「」, and the sentence ends with a
    // full-width question mark. arg inserts the name once without rescanning it.
    QString accountRemoveTitle(const QString& name) const override { return u"「%1」を削除しますか？"_s.arg(name); }
    QString accountRename() const override { return u"名前を変更"_s; }
    QString accountRenameTitle() const override { return u"カード名の変更"_s; }
    // A single .other form covers every count because the noun does not change with number. The
    // choice still goes through plural so the interface matches the other catalogs.
    QString accountsCount(int count) const override { return plural(count, {.other = u"%1 アカウント"}); }
    QString apiClear() const override { return u"キーを削除"_s; }
    QString apiConfigured() const override { return u"設定済み ✓"_s; }
    QString apiDemo() const override { return u"デモアカウント"_s; }
    QString apiFailed() const override { return u"失敗 ✗"_s; }
    QString apiKey() const override { return u"API キー"_s; }
    QString apiNotConfigured() const override { return u"未設定"_s; }
    QString apiSecret() const override { return u"API シークレット"_s; }
    QString apiSecretHide() const override { return u"シークレットを隠す"_s; }
    QString apiSecretShow() const override { return u"シークレットを表示"_s; }
    // This uses full-width parentheses and spaces around the slash, following Japanese typography.
    // The Italian version uses ASCII parentheses.
    QString apiSecurityNote() const override { return u"キーはシステムの保管庫（キーチェーン / 資格情報マネージャー）に保存され、設定ファイルやログに書き込まれることはありません。"_s; }
    QString apiTest() const override { return u"接続をテスト"_s; }
    QString apiTitle() const override { return u"API キー"_s; }
    QString appearanceSection() const override { return u"外観"_s; }
    QString autoStart() const override { return u"ログイン時に起動"_s; }
    QString autoStartHint() const override { return u"取引ツールを開く前から保護が有効になります"_s; }
    QString autoStartUnavailable() const override { return u"このシステムでは利用できません（権限がありません）。アプリを手動でスタートアップに追加してください。"_s; }
    QString backToAccounts() const override { return u"アカウント一覧に戻る"_s; }
    // The 20x leverage is literal text, so %2 must be computed by the caller at that leverage. For
    // example, amount 50 goes with position 1000. The two-argument arg fills both placeholders in
    // one pass.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"自己資金のリスクは最大 %1 まで（レバレッジに関係なく）。20x ならポジション %2 に相当します。"_s.arg(amount, position); }
    // Here %1 is the position size and %2 the matching own money at 20x. For example, 1000 pairs
    // with 50.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"ポジションサイズは最大 %1 まで（レバレッジ込み）。20x なら自己資金 %2 に相当します。"_s.arg(amount, margin); }
    QString basisLabel() const override { return u"制限の対象"_s; }
    QString basisMargin() const override { return u"自己資金"_s; }
    QString basisNotional() const override { return u"ポジションサイズ"_s; }
    QString cancel() const override { return u"キャンセル"_s; }
    QString colPnl() const override { return u"損益"_s; }
    QString colPrice() const override { return u"価格"_s; }
    QString colSize() const override { return u"数量"_s; }
    QString colSymbol() const override { return u"銘柄"_s; }
    QString colValue() const override { return u"評価額"_s; }
    // Only .other is supplied. The following arg(amount) reaches %2 only after plural has replaced
    // %1 with the count, because arg always targets the lowest remaining placeholder.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.other = u"%1 件のポジションを成行で約 %2 USDT 縮小します。"}).arg(amount); }
    QString cutOrders() const override { return u"有効な注文も縮小またはキャンセルされます。"_s; }
    QString cutTail() const override { return u"一部の数量が成行で決済され、損失が確定します。数値は概算です。正確なサイズはエンジンがロット単位で丸めて計算します。"_s; }
    QString cutTitle() const override { return u"新しい制限により保有ポジションが縮小されます"_s; }
    QString delete_() const override { return u"削除"_s; }
    QString equity() const override { return u"資産"_s; }
    // This uses the full-width colon customary in Japanese, unlike the ASCII colon in the Italian
    // and Korean errorPrefix.
    QString errorPrefix(const QString& message) const override { return u"エラー：%1"_s.arg(message); }
    QString eventsTitle() const override { return u"保護の実行履歴"_s; }
    QString floatingPnl() const override { return u"含み損益"_s; }
    QString hoursMore() const override { return u"1 時間以上"_s; }
    QString language() const override { return u"表示言語"_s; }
    QString languageMachine() const override { return u"機械翻訳"_s; }
    QString languageMachineNote() const override { return u"機械翻訳であり、ネイティブスピーカーによる確認は行われていません。英語とロシア語は人の手で書かれています。"_s; }
    QString languageSystem() const override { return u"システムと同じ"_s; }
    QString limitActive() const override { return u"制限は有効"_s; }
    QString limitDisabled() const override { return u"空欄 — 制限はオフ"_s; }
    QString limitOf(const QString& limit) const override { return u"上限 %1"_s.arg(limit); }
    QString limitsApply() const override { return u"適用"_s; }
    QString limitsCancel() const override { return u"破棄"_s; }
    QString limitsDirty() const override { return u"変更は未適用です"_s; }
    // The quoted 「適用」 must match the limitsApply text. Changing that label requires editing this
    // hint too.
    QString limitsDirtyHint() const override { return u"保護は引き続き以前の値で動作しています。「適用」を押してください。"_s; }
    QString limitsNotApplied() const override { return u"未適用"_s; }
    QString maxEntryHint() const override { return u"1 回のエントリー（注文）の金額の上限"_s; }
    QString maxEntryValue() const override { return u"最大エントリー額"_s; }
    QString maxPositionHint() const override { return u"銘柄ごとのポジション総額の上限"_s; }
    QString maxPositionValue() const override { return u"最大ポジション額"_s; }
    QString minimizeToTray() const override { return u"トレイに最小化"_s; }
    QString minimizeToTrayHint() const override { return u"閉じるとウィンドウが隠れ、保護は動作を続けます"_s; }
    // A single .other form is given for every count, as in secondsShort. The counter word follows
    // the number after a space.
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 分"}); }
    QString noAccounts() const override { return u"アカウントはまだありません"_s; }
    QString noAccountsHint() const override { return u"取引所を追加すると保護が有効になります"_s; }
    QString noEvents() const override { return u"イベントはまだありません"_s; }
    QString noEventsHint() const override { return u"ポジションの縮小、注文の縮小やキャンセルなど、すべての操作がここに表示されます"_s; }
    QString noOrders() const override { return u"有効な注文はありません"_s; }
    QString noOrdersHint() const override { return u"未約定の注文がここに表示されます"_s; }
    QString noPositions() const override { return u"保有ポジションはありません"_s; }
    QString noPositionsHint() const override { return u"エントリーするとすぐにポジションがここに表示されます"_s; }
    // Unlike the Italian wording, this is a slash separator followed by the word, placed after a
    // usage figure.
    QString ofLimit() const override { return u"/ 制限"_s; }
    QString orderFilled() const override { return u"約定"_s; }
    QString orderMarket() const override { return u"成行"_s; }
    QString orderOverLimit() const override { return u"エントリー制限を超過"_s; }
    QString ordersTitle() const override { return u"有効な注文"_s; }
    QString positionsTitle() const override { return u"保有ポジション"_s; }
    QString protConnecting() const override { return u"接続中…"_s; }
    QString protDisconnected() const override { return u"取引所に接続されていません"_s; }
    QString protectionTitle() const override { return u"保護"_s; }
    QString protError() const override { return u"接続エラー"_s; }
    QString protNoKeys() const override { return u"API キーがありません"_s; }
    QString protNoLimits() const override { return u"制限が設定されていません"_s; }
    QString protProtecting() const override { return u"保護は動作中です"_s; }
    QString protSwitchOff() const override { return u"保護スイッチがオフです"_s; }
    QString retry() const override { return u"再試行"_s; }
    QString save() const override { return u"保存"_s; }
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 秒"}); }
    QString settingsTitle() const override { return u"設定"_s; }
    QString sideLong() const override { return u"ロング"_s; }
    QString sideShort() const override { return u"ショート"_s; }
    QString staleData() const override { return u"データが古くなっています"_s; }
    // The age is embedded in the middle of the sentence after an em dash. The caller's string is
    // inserted verbatim.
    QString staleFor(const QString& age) const override { return u"データが古くなっています — %1 更新がありません"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"最終更新：%1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"アカウントなし"_s; }
    QString statusProtectionFailed() const override { return u"保護が機能していません — エラー"_s; }
    // The wording differs slightly from protProtecting. The two keys are independent even though
    // they describe the same state.
    QString statusProtectionOn() const override { return u"保護はオンです"_s; }
    // %2 appears before %1 in the text, but chained arg binds by number, not position. protecting
    // still fills %1 and total fills %2. With 2 and 5, the 5 appears first and the 2 second.
    QString statusProtectionPartial(int protecting, int total) const override { return u"保護は一部のみ · %2 件中 %1 件"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"システム"_s; }
    QString theme() const override { return u"テーマ"_s; }
    QString themeDark() const override { return u"ダーク"_s; }
    QString themeLight() const override { return u"ライト"_s; }
    QString themeSystem() const override { return u"システム"_s; }
    QString todayPnl() const override { return u"本日の損益"_s; }
    QString updateAction() const override { return u"更新"_s; }
    QString updateAvailable(const QString& version) const override { return u"バージョン %1 が利用可能です"_s.arg(version); }
    QString updateDialogBody() const override { return u"新しいバージョンをインストールしている間、アプリは動作しません。制限はチェックされず、ポジションも縮小されません。問題のないタイミングを選んでください。"_s; }
    QString updateDialogOpen() const override { return u"ダウンロードページを開く"_s; }
    // Only .other is given. The count is the %1 inside the sentence, which plural is expected to
    // fill.
    QString updateDialogPositions(int count) const override { return plural(count, {.other = u"現在 %1 件のポジションを保有しています。"}); }
    QString updateDialogTitle() const override { return u"更新中はアプリが終了します"_s; }
    QString updateNotes() const override { return u"新機能"_s; }
    QString updateUnsupportedBody(const QString& version) const override { return u"バージョン %1 には既知の不具合があります。アプリが正常に見えても制限が発動しないことがあります。新しいポジションを建てる前に更新してください。"_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"このバージョンでは保護されない可能性があります"_s; }
    QString worstUsage() const override { return u"制限に最も近いポジション"_s; }
};

}  // namespace

// Each call returns a new caller-owned instance and is the only route to LJa from outside this
// file.
std::unique_ptr<L> catalogs::makeJa() { return std::make_unique<LJa>(); }

}  // namespace stelmar
