/*
 * Converts VaultOptions to and from the CBOR map that travels on the vault channel.
 */
#include "engine/core/vault_options.h"

#include "engine/core/channel.h"

#include <QCborMap>

namespace engine {

QCborValue encodeVaultOptions(const VaultOptions& options)
{
    return QCborMap{{QString::fromLatin1("service"), options.service},
                    {QString::fromLatin1("accessibility"), options.accessibility},
                    {QString::fromLatin1("synchronizable"), options.synchronizable},
                    {QString::fromLatin1("dataProtection"), options.dataProtection}};
}

VaultOptions decodeVaultOptions(const QCborValue& value)
{
    const QCborMap map = value.toMap();
    const QCborValue service = map.value(QLatin1String("service"));
    // A missing, non-text or empty service throws here. When this runs inside a handler, serveCall
    // answers it as an error reply.
    if (!service.isString() || service.toString().isEmpty()) {
        throw ChannelError(QString::fromLatin1("BAD_ARGUMENTS"),
                           QString::fromLatin1("the options need a service name"));
    }
    // The other fields are optional. A missing or non-text accessibility gives a null QString. A
    // non-boolean flag, such as the integer 1, reads as false.
    return VaultOptions{
        .service = service.toString(),
        .accessibility = map.value(QLatin1String("accessibility")).toString(),
        .synchronizable = map.value(QLatin1String("synchronizable")).toBool(false),
        .dataProtection = map.value(QLatin1String("dataProtection")).toBool(false),
    };
}

} // namespace engine
