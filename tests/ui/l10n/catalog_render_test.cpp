#include "support/ui_screenshots.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/catalog_keys.h"

#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace stelmar {
namespace {

using namespace Qt::StringLiterals;

const std::vector<const char*> kCodes = {"de", "en", "es", "fr", "hi", "id", "it", "ja",
                                         "ko", "pl", "pt", "ru", "tr", "uk", "vi", "zh"};

// Every text of a catalog, the ones with arguments filled with plausible values.
std::vector<QString> allTextsOf(const L& l) {
    std::vector<QString> texts;
    for (const auto& [key, member] : test::kFixedTexts) texts.push_back((l.*member)());
    for (const auto& entry : test::kArgumentTexts) texts.push_back(entry.call(l));
    texts.push_back(l.accountsCount(1));
    texts.push_back(l.accountsCount(3));
    texts.push_back(l.updateDialogPositions(5));
    return texts;
}

// The characters of `text` that no installed font can draw with `font` (font
// fallback included): they would show as empty boxes.
QString undrawable(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(100000);
    }
    layout.endLayout();
    QString missing;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) {
            missing += run.rawFont().familyName() + u" "_s;
        }
    }
    return missing;
}

class CatalogRendering : public ::testing::TestWithParam<const char*> {};

// Every text draws with real glyphs in the interface font; the page of all
// texts goes into the build tree for people to look at.
TEST_P(CatalogRendering, EveryTextHasGlyphs) {
    const auto l = lookupL(QString::fromLatin1(GetParam()));
    // The UI font the widget tests lay out with; other scripts come from
    // the fonts the system falls back to.
    const QFont font(u"DejaVu Sans"_s);

    QWidget page;
    page.setLayoutDirection(Qt::LeftToRight);
    auto* column = new QVBoxLayout(&page);
    for (const QString& text : allTextsOf(*l)) {
        EXPECT_TRUE(undrawable(text, font).isEmpty())
            << GetParam() << ": " << text.toStdString() << " in " << undrawable(text, font).toStdString();
        auto* label = new QLabel(text, &page);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(font);
        column->addWidget(label);
    }
    // Wrapped labels need their height for the page's width.
    page.resize(520, page.heightForWidth(520));

    EXPECT_FALSE(test::saveScreenshot(page, u"catalog_"_s + l->localeName()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, CatalogRendering, ::testing::ValuesIn(kCodes),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace stelmar
