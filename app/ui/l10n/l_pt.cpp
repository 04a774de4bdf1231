/*
 * Provides the Portuguese catalog as a final subclass of L with internal linkage. Each const
 * override returns a fixed string built from a UTF-16 literal. Count-sensitive texts pass through
 * plural, and texts that take parameters fill their markers with QString::arg. The only exit from
 * this file is catalogs::makePt, which creates a new instance for each call. The instance keeps no
 * per-call state of its own, so repeated or reordered calls return identical text.
 */
#include "ui/l10n/catalogs.h"

namespace stelmar {

using namespace Qt::StringLiterals;

namespace {

/// Portuguese (Brazilian spelling). The language picker marks it as machine-translated.
class LPt final : public L {
public:
    // The literal tag "pt" goes to the L constructor unchanged for every instance, while the
    // wording below follows Brazilian spelling.
    LPt() : L(u"pt"_s) {}

    QString accountAdd() const override { return u"Adicionar conta"_s; }
    QString accountMenu() const override { return u"Ações da conta"_s; }
    QString accountNameLabel() const override { return u"Nome do cartão"_s; }
    QString accountRemove() const override { return u"Remover conta"_s; }
    QString accountRemoveBody() const override { return u"As chaves de API e os limites salvos são removidos junto com o cartão, e a proteção desta conta deixa de funcionar. As posições abertas na corretora não são alteradas."_s; }
    // Uses typographic double quotes “…” around the name. A single arg call replaces %1 once, and
    // the name itself is not scanned for further markers.
    QString accountRemoveTitle(const QString& name) const override { return u"Remover “%1”?"_s.arg(name); }
    QString accountRename() const override { return u"Renomear"_s; }
    QString accountRenameTitle() const override { return u"Renomear o cartão"_s; }
    // Only the one and other slots are filled, because Portuguese has a singular and one plural
    // form here; the few and many slots keep the struct's defaults. One example gives "1 conta"
    // and another "4 contas".
    QString accountsCount(int count) const override { return plural(count, {.one = u"%1 conta", .other = u"%1 contas"}); }
    QString apiClear() const override { return u"Remover chaves"_s; }
    QString apiConfigured() const override { return u"Configuradas ✓"_s; }
    QString apiDemo() const override { return u"Conta demo"_s; }
    QString apiFailed() const override { return u"Falhou ✗"_s; }
    QString apiKey() const override { return u"Chave de API"_s; }
    QString apiNotConfigured() const override { return u"Não configuradas"_s; }
    QString apiSecret() const override { return u"Segredo da API"_s; }
    QString apiSecretHide() const override { return u"Ocultar segredo"_s; }
    QString apiSecretShow() const override { return u"Mostrar segredo"_s; }
    QString apiSecurityNote() const override { return u"As chaves ficam guardadas no cofre do sistema (Keychain / Gerenciador de Credenciais) e nunca vão para arquivos de configuração nem para logs."_s; }
    QString apiTest() const override { return u"Testar conexão"_s; }
    QString apiTitle() const override { return u"Chaves de API"_s; }
    QString appearanceSection() const override { return u"Aparência"_s; }
    QString autoStart() const override { return u"Abrir ao iniciar sessão"_s; }
    QString autoStartHint() const override { return u"A proteção já está ativa antes de você abrir o terminal"_s; }
    QString autoStartUnavailable() const override { return u"Indisponível neste sistema — faltam permissões. Adicione o app à inicialização manualmente."_s; }
    QString backToAccounts() const override { return u"Voltar às contas"_s; }
    // Both values enter through the two-argument arg overload in one substitution pass, so a %
    // sequence inside amount cannot pull in position. The text assumes 20x leverage, so position
    // should be twenty times amount, for example 25 and 500.
    QString basisHintMargin(const QString& amount, const QString& position) const override { return u"Arrisco no máximo %1 do meu próprio dinheiro — com qualquer alavancagem. Com 20x, isso é uma posição de %2."_s.arg(amount, position); }
    // Inverse of the margin hint: margin is expected to be amount divided by 20, so a 500 position
    // size pairs with 25 of own money.
    QString basisHintNotional(const QString& amount, const QString& margin) const override { return u"Entro com no máximo %1 de tamanho de posição — alavancagem incluída. Com 20x, isso é %2 do meu próprio dinheiro."_s.arg(amount, margin); }
    QString basisLabel() const override { return u"O limite vale para"_s; }
    QString basisMargin() const override { return u"Dinheiro próprio"_s; }
    QString basisNotional() const override { return u"Tamanho da posição"_s; }
    QString cancel() const override { return u"Cancelar"_s; }
    QString colPnl() const override { return u"PnL"_s; }
    QString colPrice() const override { return u"Preço"_s; }
    QString colSize() const override { return u"Tamanho"_s; }
    QString colSymbol() const override { return u"Símbolo"_s; }
    QString colValue() const override { return u"Valor"_s; }
    // The one/other choice is made first, then arg puts amount into %2. Because arg always targets
    // the lowest marker left in the string, this only places amount correctly if %1 is already
    // filled in what plural returns. The currency USDT is fixed in both forms.
    QString cutBody(int count, const QString& amount) const override { return plural(count, {.one = u"Vai reduzir %1 posição a mercado em cerca de %2 USDT.", .other = u"Vai reduzir %1 posições a mercado em cerca de %2 USDT."}).arg(amount); }
    QString cutOrders() const override { return u"As ordens ativas também serão reduzidas ou canceladas."_s; }
    QString cutTail() const override { return u"Parte do volume é fechada a mercado — a perda é realizada. Os números são aproximados: o motor calcula o tamanho exato arredondando para o passo do lote."_s; }
    QString cutTitle() const override { return u"O novo limite vai reduzir posições abertas"_s; }
    QString delete_() const override { return u"Excluir"_s; }
    QString equity() const override { return u"Patrimônio"_s; }
    QString errorPrefix(const QString& message) const override { return u"Erro: %1"_s.arg(message); }
    QString eventsTitle() const override { return u"O que a proteção fez"_s; }
    QString floatingPnl() const override { return u"Flutuante"_s; }
    QString hoursMore() const override { return u"mais de uma hora"_s; }
    QString language() const override { return u"Idioma da interface"_s; }
    QString languageMachine() const override { return u"automática"_s; }
    QString languageMachineNote() const override { return u"Tradução automática, não revisada por um falante nativo. Inglês e russo são escritos à mão."_s; }
    QString languageSystem() const override { return u"Igual ao sistema"_s; }
    QString limitActive() const override { return u"Limite ativo"_s; }
    QString limitDisabled() const override { return u"Vazio — limite desligado"_s; }
    // Produces the short "de …" suffix; limit is expected to be preformatted, for example "de
    // 1000", since no number formatting happens here.
    QString limitOf(const QString& limit) const override { return u"de %1"_s.arg(limit); }
    QString limitsApply() const override { return u"Aplicar"_s; }
    QString limitsCancel() const override { return u"Descartar"_s; }
    QString limitsDirty() const override { return u"Alterações não aplicadas"_s; }
    QString limitsDirtyHint() const override { return u"A proteção ainda funciona com os valores anteriores. Pressione “Aplicar”."_s; }
    QString limitsNotApplied() const override { return u"Não aplicado"_s; }
    QString maxEntryHint() const override { return u"Teto para o valor de uma única entrada (ordem)"_s; }
    QString maxEntryValue() const override { return u"Valor máximo de entrada"_s; }
    QString maxPositionHint() const override { return u"Teto para o valor total da posição por símbolo"_s; }
    QString maxPositionValue() const override { return u"Valor máximo da posição"_s; }
    QString minimizeToTray() const override { return u"Minimizar para a bandeja"_s; }
    QString minimizeToTrayHint() const override { return u"Fechar oculta a janela — a proteção continua funcionando"_s; }
    // Setting only the other slot makes every count use the same abbreviation; secondsShort below
    // does the same with "s".
    QString minutesShort(int count) const override { return plural(count, {.other = u"%1 min"}); }
    QString noAccounts() const override { return u"Ainda não há contas"_s; }
    QString noAccountsHint() const override { return u"Adicione uma corretora para ativar a proteção"_s; }
    QString noEvents() const override { return u"Ainda não há eventos"_s; }
    QString noEventsHint() const override { return u"Cada ação aparece aqui: posição reduzida, ordem reduzida ou cancelada"_s; }
    QString noOrders() const override { return u"Nenhuma ordem ativa"_s; }
    QString noOrdersHint() const override { return u"As ordens ainda não executadas aparecem aqui"_s; }
    QString noPositions() const override { return u"Nenhuma posição aberta"_s; }
    QString noPositionsHint() const override { return u"As posições aparecem aqui assim que você entra no mercado"_s; }
    QString ofLimit() const override { return u"do limite"_s; }
    QString orderFilled() const override { return u"executado"_s; }
    QString orderMarket() const override { return u"mercado"_s; }
    QString orderOverLimit() const override { return u"Acima do limite de entrada"_s; }
    QString ordersTitle() const override { return u"Ordens ativas"_s; }
    QString positionsTitle() const override { return u"Posições abertas"_s; }
    QString protConnecting() const override { return u"Conectando…"_s; }
    QString protDisconnected() const override { return u"Sem conexão com a corretora"_s; }
    QString protectionTitle() const override { return u"Proteção"_s; }
    QString protError() const override { return u"Erro de conexão"_s; }
    QString protNoKeys() const override { return u"Sem chaves de API"_s; }
    QString protNoLimits() const override { return u"Nenhum limite definido"_s; }
    QString protProtecting() const override { return u"A proteção está funcionando"_s; }
    QString protSwitchOff() const override { return u"O interruptor da proteção está desligado"_s; }
    QString retry() const override { return u"Tentar de novo"_s; }
    QString save() const override { return u"Salvar"_s; }
    QString secondsShort(int count) const override { return plural(count, {.other = u"%1 s"}); }
    QString settingsTitle() const override { return u"Configurações"_s; }
    QString sideLong() const override { return u"Long"_s; }
    QString sideShort() const override { return u"Short"_s; }
    QString staleData() const override { return u"Dados desatualizados"_s; }
    QString staleFor(const QString& age) const override { return u"Dados desatualizados — sem atualização há %1"_s.arg(age); }
    QString staleTooltip(const QString& time) const override { return u"Última atualização: %1"_s.arg(time); }
    QString statusNoAccounts() const override { return u"Nenhuma conta"_s; }
    QString statusProtectionFailed() const override { return u"A proteção não está funcionando — erro"_s; }
    QString statusProtectionOn() const override { return u"A proteção está ativa"_s; }
    // The first arg call fills %1 with protecting and the second fills %2 with total, so 1 of 4
    // gives "Proteção parcial · 1 de 4". Chaining works here because integers never introduce new
    // % markers.
    QString statusProtectionPartial(int protecting, int total) const override { return u"Proteção parcial · %1 de %2"_s.arg(protecting).arg(total); }
    QString systemSection() const override { return u"Sistema"_s; }
    QString theme() const override { return u"Tema"_s; }
    QString themeDark() const override { return u"Escuro"_s; }
    QString themeLight() const override { return u"Claro"_s; }
    QString themeSystem() const override { return u"Sistema"_s; }
    QString todayPnl() const override { return u"P&L de hoje"_s; }
    QString updateAction() const override { return u"Atualizar"_s; }
    QString updateAvailable(const QString& version) const override { return u"A versão %1 está disponível"_s.arg(version); }
    QString updateDialogBody() const override { return u"Enquanto você instala a nova versão, o app não está em execução: os limites não são verificados e as posições não são reduzidas. Escolha um momento em que isso seja aceitável."_s; }
    QString updateDialogOpen() const override { return u"Abrir a página de download"_s; }
    // The count changes both the noun and the adjective: the one slot gives "posição aberta" and
    // the other slot gives "posições abertas".
    QString updateDialogPositions(int count) const override { return plural(count, {.one = u"Você tem %1 posição aberta agora.", .other = u"Você tem %1 posições abertas agora."}); }
    QString updateDialogTitle() const override { return u"O app será fechado durante a atualização"_s; }
    QString updateNotes() const override { return u"Novidades"_s; }
    // version is inserted verbatim into a warning that asks the user to update before opening new
    // positions; this method does not parse or compare it.
    QString updateUnsupportedBody(const QString& version) const override { return u"A versão %1 tem um defeito conhecido: os limites podem não disparar enquanto o app parece funcionar normalmente. Atualize antes de abrir novas posições."_s.arg(version); }
    QString updateUnsupportedTitle() const override { return u"Esta versão pode não proteger você"_s; }
    QString worstUsage() const override { return u"Posição mais próxima do limite"_s; }
};

}  // namespace

// Allocates a fresh LPt and returns it as unique_ptr<L>, so the caller owns it and destroys it
// through the base pointer. Every call yields a distinct object.
std::unique_ptr<L> catalogs::makePt() { return std::make_unique<LPt>(); }

}  // namespace stelmar
