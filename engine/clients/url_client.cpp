/*
 * Sends openUrl over the "stelmar/url" channel, passing the address as fully percent-encoded text
 * so that the component's strict parse accepts it.
 */
#include "engine/clients/url_client.h"

#include <QCborMap>

namespace engine {

UrlClient::UrlClient(Messenger& messenger) : channel_(messenger, QStringLiteral("stelmar/url")) {}

QCoro::Task<void> UrlClient::openUrl(QUrl url) const
{
    return awaitDone(channel_.invoke(
        QStringLiteral("openUrl"),
        QCborMap{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}}));
}

} // namespace engine
