#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace stelmar::test {

/// The characters a user sees of `text` drawn in `format`: Qt draws text
/// that looks like markup (automatic detection) as rich text, tags gone.
inline QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    QTextDocument document;
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        document.setHtml(text);
    } else if (format == Qt::MarkdownText) {
        document.setMarkdown(text);
    } else {
        return text;
    }
    return document.toPlainText();
}

/// What a label shows.
inline QString shownText(const QLabel* label)
{
    return shownText(label->text(), label->textFormat());
}

/// What a tool tip shows: a tool tip detects its format from the text.
inline QString shownToolTip(const QString& toolTip)
{
    return shownText(toolTip, Qt::AutoText);
}

/// A gateway's error page, as an exchange's front end answers when it is down.
inline QString gatewayErrorPage()
{
    return QStringLiteral("<html>\n<head><title>502 Bad Gateway</title></head>\n<body>\n"
                          "<center><h1>502 Bad Gateway</h1></center>\n<hr><center>nginx</center>\n"
                          "</body>\n</html>");
}

} // namespace stelmar::test
