/*
 * Supplies the Korean text for the interface messages, one const override per message, returning
 * fixed QStrings or templates whose %1/%2 are filled with QString::arg. The class declares no
 * fields, so any instance can serve any caller in any order. Korean nouns do not inflect for
 * number, so each plural call passes only an .other form, usually with the counter 개 after the
 * number. Where a particle follows an inserted value, both particle forms are written out because
 * the value's last sound is unknown in advance. The class is reachable only through
 * catalogs::makeKo.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Korean. The language picker marks it as machine-translated.
class LKo final : public L {
public:
    // The base constructor receives only the ISO 639-1 code "ko".
    LKo() : L(u"ko"_s) {}

    QString accountAdd() const override { return u"계정 추가"_s; }
    QString accountMenu() const override { return u"계정 작업"_s; }
    QString accountNameLabel() const override { return u"카드 이름"_s; }
    QString accountRemove() const override { return u"계정 삭제"_s; }
    QString accountRemoveBody() const override { return u"저장된 API 키와 한도가 카드와 함께 삭제되며, 이 계정의 보호 기능이 중지됩니다. 거래소의 미결제 포지션은 그대로 유지됩니다."_s; }
    // The object particle depends on whether the preceding word ends in a consonant. The name is
    // only known at run time, so both forms appear as 을(를). The name sits in curly double quotes.
    QString accountRemoveTitle(const QString& name) const override { return u"“%1”을(를) 삭제할까요?"_s.arg(name); }
    QString accountRename() const override { return u"이름 변경"_s; }
    QString accountRenameTitle() const override { return u"카드 이름 변경"_s; }
    // The number comes before the counter 개 with no space. One .other form serves every count.
    QString accountsCount(int count) const override { return plural(count, {.other = u"계정 %1개"}); }
    QString apiClear() const override { return u"키 삭제"_s; }
    QString apiConfigured() const override { return u"설정됨 ✓"_s; }
    QString apiDemo() const override { return u"데모 계정"_s; }
    QString apiFailed() const override { return u"실패 ✗"_s; }
    QString apiKey() const override { return u"API 키"_s; }
    QString apiNotConfigured() const override { return u"설정되지 않음"_s; }
    QString apiSecret() const override { return u"API 시크릿"_s; }
    QString apiSecretHide() const override { return u"시크릿 숨기기"_s; }
    QString apiSecretShow() const override { return u"시크릿 표시"_s; }
    // The system vault names are given in parentheses, separated by a slash with spaces, matching
    // the other catalogs' layout.
    QString apiSecurityNote() const override { return u"키는 시스템 보관소(키체인 / 자격 증명 관리자)에 저장되며 설정 파일이나 로그에는 절대 기록되지 않습니다."_s; }
    QString apiTest() const override { return u"연결 테스트"_s; }
    QString apiTitle() const override { return u"API 키"_s; }
    QString appearanceSection() const override { return u"화면"_s; }
    QString autoStart() const override { return u"로그인 시 실행"_s; }
    QString autoStartHint() const override { return u"터미널을 열기 전부터 보호가 켜져 있습니다"_s; }
    QString autoStartUnavailable() const override { return u"이 시스템에서는 사용할 수 없습니다 — 권한이 없습니다. 앱을 시작 프로그램에 직접 추가하세요."_s; }
    QString backToAccounts() const override { return u"계정 목록으로"_s; }
    // The 20x leverage is part of the text, so the caller's %2 must match it. For example, amount
    // 50 goes with position 1000. Both placeholders are filled in one arg call.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"내 자금은 최대 %1까지만 위험에 노출합니다 — 레버리지와 관계없이. 20x에서는 %2 규모의 포지션입니다."_s.arg(amount, position); }
    // %1 is the position size and %2 the own-money equivalent at 20x, e.g. 1000 and 50.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"포지션 규모는 최대 %1까지만 진입합니다 — 레버리지 포함. 20x에서는 내 자금 %2에 해당합니다."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"한도 적용 기준"_s; }
    QString basisMargin() const override { return u"내 자금"_s; }
    QString basisNotional() const override { return u"포지션 규모"_s; }
    QString cancel() const override { return u"취소"_s; }
    QString colPnl() const override { return u"손익"_s; }
    QString colPrice() const override { return u"가격"_s; }
    QString colSize() const override { return u"수량"_s; }
    QString colSymbol() const override { return u"심볼"_s; }
    QString colValue() const override { return u"가치"_s; }
    // Only .other is given. arg(amount) fills %2 only if plural has already replaced %1 with the
    // count, since arg targets the lowest placeholder left.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.other = u"포지션 %1개를 시장가로 약 %2 USDT만큼 줄입니다."}).arg(amount); }
    QString cutOrders() const override { return u"활성 주문도 줄어들거나 취소됩니다."_s; }
    QString cutTail() const override { return u"물량 일부가 시장가로 청산되어 손실이 확정됩니다. 수치는 대략적인 값이며, 정확한 수량은 엔진이 로트 단위로 반올림하여 계산합니다."_s; }
    QString cutTitle() const override { return u"새 한도로 인해 미결제 포지션이 줄어듭니다"_s; }
    QString delete_() const override { return u"삭제"_s; }
    QString equity() const override { return u"자산"_s; }
    QString errorPrefix(const QString& message) const override { return u"오류: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"보호 기능이 한 일"_s; }
    QString floatingPnl() const override { return u"미실현"_s; }
    QString hoursMore() const override { return u"1시간 이상"_s; }
    QString language() const override { return u"인터페이스 언어"_s; }
    QString languageMachine() const override { return u"기계 번역"_s; }
    QString languageMachineNote() const override { return u"기계 번역이며 원어민의 검토를 거치지 않았습니다. 영어와 러시아어는 직접 작성되었습니다."_s; }
    QString languageSystem() const override { return u"시스템 설정과 동일"_s; }
    QString limitActive() const override { return u"한도 적용 중"_s; }
    // The em dash separates state from effect, the same pattern used in staleFor and
    // statusProtectionFailed.
    QString limitDisabled() const override { return u"비어 있음 — 한도 꺼짐"_s; }
    QString limitOf(const QString& limit) const override { return u"한도 %1"_s.arg(limit); }
    QString limitsApply() const override { return u"적용"_s; }
    QString limitsCancel() const override { return u"되돌리기"_s; }
    QString limitsDirty() const override { return u"변경 사항이 적용되지 않았습니다"_s; }
    // The quoted “적용” must stay identical to the limitsApply text, or the hint names a button that
    // does not exist.
    QString limitsDirtyHint() const override { return u"보호 기능은 아직 이전 값으로 작동합니다. “적용”을 누르세요."_s; }
    QString limitsNotApplied() const override { return u"적용 안 됨"_s; }
    QString maxEntryHint() const override { return u"단일 진입(주문) 금액의 상한"_s; }
    QString maxEntryValue() const override { return u"최대 진입 금액"_s; }
    QString maxPositionHint() const override { return u"심볼별 전체 포지션 금액의 상한"_s; }
    QString maxPositionValue() const override { return u"최대 포지션 금액"_s; }
    QString minimizeToTray() const override { return u"트레이로 최소화"_s; }
    QString minimizeToTrayHint() const override { return u"창을 닫으면 숨겨지고 보호 기능은 계속 작동합니다"_s; }
    // The counter attaches to the number with no space, as in secondsShort. The Japanese catalog
    // puts a space before its counter.
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1분"}); }
    QString noAccounts() const override { return u"아직 계정이 없습니다"_s; }
    QString noAccountsHint() const override { return u"거래소를 추가하면 보호가 켜집니다"_s; }
    QString noEvents() const override { return u"아직 이벤트가 없습니다"_s; }
    QString noEventsHint() const override { return u"포지션 축소, 주문 축소 또는 취소 등 모든 작업이 여기에 표시됩니다"_s; }
    QString noOrders() const override { return u"활성 주문 없음"_s; }
    QString noOrdersHint() const override { return u"아직 체결되지 않은 주문이 여기에 표시됩니다"_s; }
    QString noPositions() const override { return u"미결제 포지션 없음"_s; }
    QString noPositionsHint() const override { return u"시장에 진입하면 바로 포지션이 여기에 표시됩니다"_s; }
    QString ofLimit() const override { return u"/ 한도"_s; }
    QString orderFilled() const override { return u"체결됨"_s; }
    QString orderMarket() const override { return u"시장가"_s; }
    QString orderOverLimit() const override { return u"진입 한도 초과"_s; }
    QString ordersTitle() const override { return u"활성 주문"_s; }
    QString positionsTitle() const override { return u"미결제 포지션"_s; }
    QString protConnecting() const override { return u"연결 중…"_s; }
    QString protDisconnected() const override { return u"거래소에 연결되지 않음"_s; }
    QString protectionTitle() const override { return u"보호"_s; }
    QString protError() const override { return u"연결 오류"_s; }
    QString protNoKeys() const override { return u"API 키 없음"_s; }
    QString protNoLimits() const override { return u"설정된 한도 없음"_s; }
    QString protProtecting() const override { return u"보호 기능 작동 중"_s; }
    QString protSwitchOff() const override { return u"보호 스위치가 꺼져 있음"_s; }
    QString retry() const override { return u"다시 시도"_s; }
    QString save() const override { return u"저장"_s; }
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1초"}); }
    QString settingsTitle() const override { return u"설정"_s; }
    QString sideLong() const override { return u"롱"_s; }
    QString sideShort() const override { return u"숏"_s; }
    QString staleData() const override { return u"데이터가 오래되었습니다"_s; }
    // The age is followed by 동안, so the caller's string should be a duration. It is inserted as
    // passed.
    QString staleFor(const QString& age) const override { return u"데이터가 오래되었습니다 — %1 동안 업데이트 없음"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"마지막 업데이트: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"계정 없음"_s; }
    QString statusProtectionFailed() const override { return u"보호 기능이 작동하지 않음 — 오류"_s; }
    // This is shorter than protProtecting but describes the same state. The two keys are edited
    // independently.
    QString statusProtectionOn() const override { return u"보호 켜짐"_s; }
    // %2 precedes %1 in the text, yet chained arg binds protecting to %1 and total to %2 by
    // number. With 2 and 5, the 5 is shown before the 2.
    QString statusProtectionPartial(int protecting, int total) const override { return u"일부만 보호 중 · %2개 중 %1개"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"시스템"_s; }
    QString theme() const override { return u"테마"_s; }
    QString themeDark() const override { return u"다크"_s; }
    QString themeLight() const override { return u"라이트"_s; }
    QString themeSystem() const override { return u"시스템"_s; }
    QString todayPnl() const override { return u"오늘 손익"_s; }
    QString updateAction() const override { return u"업데이트"_s; }
    // The version is followed by 을(를) for the same reason as accountRemoveTitle: its final sound
    // is only known at run time.
    QString updateAvailable(const QString& version) const override { return u"버전 %1을(를) 사용할 수 있습니다"_s.arg(version); }
    QString updateDialogBody() const override { return u"새 버전을 설치하는 동안에는 앱이 실행되지 않습니다. 한도가 확인되지 않고 포지션도 줄어들지 않습니다. 괜찮은 시점을 골라 주세요."_s; }
    QString updateDialogOpen() const override { return u"다운로드 페이지 열기"_s; }
    // Only .other is given. The count sits before 개 inside the sentence.
    QString updateDialogPositions(int count) const override { return plural(count, {.other = u"지금 미결제 포지션이 %1개 있습니다."}); }
    QString updateDialogTitle() const override { return u"업데이트하는 동안 앱이 종료됩니다"_s; }
    QString updateNotes() const override { return u"새로운 기능"_s; }
    QString updateUnsupportedBody(const QString& version) const override { return u"버전 %1에는 알려진 결함이 있습니다. 앱이 정상으로 보여도 한도가 작동하지 않을 수 있습니다. 새 포지션을 열기 전에 업데이트하세요."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"이 버전은 보호하지 못할 수 있습니다"_s; }
    QString worstUsage() const override { return u"한도에 가장 가까운 포지션"_s; }
};

}  // namespace

// Each call creates a new caller-owned LKo. This factory is the only access from outside the file.
std::unique_ptr<L> catalogs::makeKo() { return std::make_unique<LKo>(); }

}  // namespace stelmar
