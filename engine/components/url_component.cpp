/*
 * Serves openUrl on the "stelmar/url" channel: it validates the url argument strictly, then hands
 * it to an opener that a caller may inject and that defaults to QDesktopServices.
 */
#include "engine/components/url_component.h"

#include <QCborMap>
#include <QDesktopServices>

namespace engine {

UrlComponent::UrlComponent(Registrar& registrar, Opener open)
    : channel_(registrar.messenger(), QString::fromLatin1(kChannel))
{
    if (!open) {
        open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    channel_.setHandler([open = std::move(open)](Call call) -> QCoro::Task<QCborValue> {
        if (call.method != QLatin1String("openUrl")) {
            throw MethodUnknown{};
        }
        const QCborValue text = call.arguments.toMap().value(QStringLiteral("url"));
        const QUrl url(text.toString(), QUrl::StrictMode);
        // A value that is not a string reads as empty text, which still parses as a valid but
        // relative URL, so all three checks are needed; a path with no scheme, for example, is
        // relative and rejected.
        if (!text.isString() || !url.isValid() || url.isRelative()) {
            throw ChannelError(QStringLiteral("BAD_ARGUMENTS"),
                               QStringLiteral("openUrl needs an absolute address in \"url\""));
        }
        if (!open(url)) {
            throw ChannelError(QStringLiteral("OPEN_FAILED"),
                               QStringLiteral("the system did not open %1").arg(url.toString()));
        }
        co_return QCborValue(nullptr);
    });
}

} // namespace engine
