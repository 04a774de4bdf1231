#pragma once

// The last block of an account's card: a folding panel where the user
// types the exchange API key and secret, picks live or demo trading, tests
// the keys or removes them. It never shows stored keys; it only knows
// whether some are stored.

#include "domain/ports/exchange_client.h"
#include "ui/state/ui_context.h"
#include "ui/widgets/kit.h"

#include <QClipboard>
#include <QCoroTask>
#include <QLineEdit>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace stelmar::ui {

class ErrorNote;
class TextBlock;

/// Guards a line edit that holds a secret: nothing typed into it can leave
/// through the clipboard (copy, cut, the X11 selection, drag) or its context
/// menu, whether the text is masked or shown. Owned by the edit.
class SecretGuard : public QObject {
    Q_OBJECT
public:
    explicit SecretGuard(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Empties the clipboard `mode` when it holds a part of the secret.
    void takeBack(QClipboard::Mode mode);

    QLineEdit* edit_;
};

class ApiKeysSection : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<QCoro::Task<void>(std::string apiKey, std::string apiSecret, bool isDemo)> onSaveCredentials;
        std::function<QCoro::Task<void>()> onReconnect;
        std::function<QCoro::Task<void>()> onClearCredentials;
    };

    ApiKeysSection(UiContext& context, Callbacks callbacks, QWidget* parent = nullptr);
    ~ApiKeysSection() override;

    /// The account's state as its view reports it; updates in place and
    /// keeps whatever the user has typed.
    void setInputs(bool hasCredentials, bool isDemo, ConnectionState connection,
                   std::optional<std::string> lastError);

    bool isExpanded() const { return expanded_; }
    bool isBusy() const { return busy_; }
    bool isDemoChecked() const { return isDemo_; }
    bool isSecretShown() const { return showSecret_; }
    /// Opens or folds the form, as a click on the header does.
    void setExpanded(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void refresh();
    void retranslate();
    void onTestPressed();
    void onClearPressed();
    void run(std::function<QCoro::Task<void>()> action, const char* what, bool isSave);
    void afterSave();
    void foldAndForget();
    void animateFold();
    void settleFold();
    /// `text` with whatever the secret field holds blotted out.
    QString withoutSecret(QString text) const;

    UiContext& context_;
    Callbacks callbacks_;

    // What the account view reports.
    bool hasCredentials_ = false;
    bool isDemoInput_ = false;
    ConnectionState connection_ = ConnectionState::disconnected;
    std::optional<std::string> lastError_;
    bool seenInputs_ = false;

    // The section's own state.
    bool isDemo_ = false;
    bool expanded_ = true;
    bool showSecret_ = false;
    bool busy_ = false;
    // Set once the user's own save has gone through: the form folds when the
    // account reaches `connected` with the saved keys still in the fields.
    bool awaitingConnected_ = false;
    QString savedKey_;
    QString savedSecret_;

    QWidget* header_ = nullptr;
    IconGlyph* statusIcon_ = nullptr;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* statusText_ = nullptr;
    QWidget* chevron_ = nullptr;
    QVariantAnimation chevronTurn_;
    QWidget* body_ = nullptr;
    QVariantAnimation fold_;
    QWidget* form_ = nullptr;
    QLabel* keyLabel_ = nullptr;
    QLabel* secretLabel_ = nullptr;
    InputDecoration* keyField_ = nullptr;
    InputDecoration* secretField_ = nullptr;
    QLineEdit* keyEdit_ = nullptr;
    QLineEdit* secretEdit_ = nullptr;
    IconButton* eye_ = nullptr;
    M3Checkbox* demoBox_ = nullptr;
    ElidedLabel* demoText_ = nullptr;
    ElidedLabel* demoHint_ = nullptr;
    QAbstractButton* testButton_ = nullptr;
    M3Button* clearButton_ = nullptr;
    QWidget* errorGap_ = nullptr;
    ErrorNote* errorNote_ = nullptr;
    TextBlock* securityNote_ = nullptr;
};

} // namespace stelmar::ui
