/*
 * Decodes the bytes with Qt's stateless UTF-8 decoder, throws away the text, and answers whether
 * the decoder met any malformed sequence.
 */
#include "platform/text_encoding.h"

#include <QStringDecoder>

namespace stelmar {

bool isValidUtf8(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    Q_UNUSED(text);
    return !decoder.hasError();
}

} // namespace stelmar
