// The symbol table and the compiled-in artwork: every named symbol and illustration resolves.
#include "app/kit/KitImages.hpp"
#include "app/kit/SymbolTable.hpp"

#include "KitTestSupport.hpp"

#include <QFile>
#include <QSet>
#include <QSvgRenderer>

namespace lv {
namespace {

TEST(SymbolTable, EveryEntryIsCompiledInAndDraws) {
  QSet<QString> names;
  for (const SymbolEntry &entry : symbolTable()) {
    const QString name = QString::fromUtf8(entry.systemName.data(), static_cast<qsizetype>(entry.systemName.size()));
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(names.contains(name)) << "each system name appears once";
    names.insert(name);
    const QString path = symbolResourcePath(name);
    ensureKitResources();
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(QSvgRenderer(path).isValid());
    const QPixmap pixmap = symbolPixmap(name, 16, Qt::white, SymbolWeight::regular, 2);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    // Something is drawn, and in the colour asked for.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
      for (int x = 0; x < image.width() && !drawn; ++x)
        drawn = image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).red() > 200;
    EXPECT_TRUE(drawn);
  }
}

TEST(SymbolTable, UnknownNamesResolveToNothing) {
  EXPECT_FALSE(iconFileForSymbol("no.such.symbol").has_value());
  EXPECT_TRUE(symbolResourcePath(QStringLiteral("no.such.symbol")).isEmpty());
  EXPECT_TRUE(symbolPixmap(QStringLiteral("no.such.symbol"), 16, Qt::white, SymbolWeight::regular, 1).isNull());
  EXPECT_EQ(iconFileForSymbol("info.circle.fill"), std::optional<std::string_view>("info"));
}

TEST(SymbolTable, NamesTheScreensAndComponentsUse) {
  for (const char *name : {"textformat", "trash", "list.bullet.rectangle", "text.cursor", "note.text", "chevron.right",
                           "checkmark", "key.horizontal", "brain", "person.crop.square", "shippingbox", "chevron.down",
                           "gear", "info.circle", "lock.shield.fill"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(iconFileForSymbol(name).has_value());
  }
}

TEST(SymbolTable, NoIconDrawsTheCommandKeyGlyph) {
  // Shortcuts here are Ctrl shortcuts: the Mac's command-key glyph would name a key the keyboard lacks.
  for (const SymbolEntry &entry : symbolTable())
    EXPECT_NE(entry.iconFile, "command") << entry.systemName;
  EXPECT_EQ(iconFileForSymbol("keyboard"), std::optional<std::string_view>("keyboard"));
}

TEST(Illustrations, NamedArtworkIsCompiledIn) {
  for (const char *name : {"legal-disclaimer-badge", "hero-settings", "texture-contour"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(hasIllustration(QString::fromLatin1(name)));
  }
  EXPECT_FALSE(hasIllustration(QStringLiteral("no-such-illustration")));
}

} // namespace
} // namespace lv
