// The symbol table and the compiled-in artwork: every named symbol and illustration resolves.
#include "app/kit/AppIdentity.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/SymbolTable.hpp"

#include "KitTestSupport.hpp"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include <map>

namespace lv {
namespace {

// Holds the symbol table to the program from both sides. Going out from the table, each entry must
// lead to a compiled-in SVG that draws in the asked colour; coming in from the source tree, each
// name the scan picks out must have an entry. The scan runs in steps: withoutComment trims a line,
// symbolNamesIn judges the literals left in it, and the tree test looks the names up.
// symbolNamesIn is a heuristic, so it is tried on small snippets of its own as well. The
// application icon and the illustrations get similar checks for being built in.
TEST(SymbolTable, EveryEntryIsCompiledInAndDraws) {
  QSet<QString> names;
  for (const SymbolEntry &entry : symbolTable()) {
    const QString name = QString::fromUtf8(entry.systemName.data(), static_cast<qsizetype>(entry.systemName.size()));
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(names.contains(name)) << "each system name appears once";
    names.insert(name);
    const QString path = symbolResourcePath(name);
    // Has to come before the checks below: QFile and QSvgRenderer open the path directly, without
    // passing through the kit's own drawing functions.
    ensureKitResources();
    // A missing file ends the whole test here, so entries after it go unchecked until it is
    // mended; the EXPECT checks let the loop go on.
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(QSvgRenderer(path).isValid());
    // 16 logical pixels at a device pixel ratio of 2 make 32 × 32 real ones, and QPixmap::size()
    // counts real pixels.
    const QPixmap pixmap = symbolPixmap(name, 16, Qt::white, SymbolWeight::regular, 2);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    // Something is drawn, and in the colour asked for.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // White was asked for, so one pixel with both alpha and red above 200 is proof enough and ends
    // both loops. A blank pixmap fails on alpha, a drawing left black fails on red. ARGB32 is not
    // premultiplied, so a faint edge pixel keeps its full red and is turned away by its alpha
    // instead.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
      for (int x = 0; x < image.width() && !drawn; ++x)
        drawn = image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).red() > 200;
    EXPECT_TRUE(drawn);
  }
}

TEST(AppIdentity, TheProgramsIconDrawsAtPanelSizesWithoutAnInstalledTheme) {
  // An empty theme search path stands for a copy run from its build folder: the built-in drawing serves.
  const QStringList searchPaths = QIcon::themeSearchPaths();
  QIcon::setThemeSearchPaths({});
  const QIcon icon = applicationIcon();
  // The search paths belong to the whole process. They are put back before the first ASSERT, whose
  // early return would otherwise leave them empty for the tests that follow.
  QIcon::setThemeSearchPaths(searchPaths);
  for (const int size : {16, 48, 256}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    // Must hold before the pixel reads below, which take their coordinates from the size: at 16
    // the centre is (8, 8).
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << "an opaque face, on light and dark panels alike";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corners";
  }
  // What a window hands its window manager: an image per size, not one to be scaled.
  const QList<QSize> offered = icon.availableSizes();
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    EXPECT_TRUE(offered.contains(QSize(size, size))) << size;
}

TEST(SymbolTable, UnknownNamesResolveToNothing) {
  // The three lookups each have their own way to say no: an empty optional, an empty path and a
  // null pixmap.
  EXPECT_FALSE(iconFileForSymbol("no.such.symbol").has_value());
  EXPECT_TRUE(symbolResourcePath(QStringLiteral("no.such.symbol")).isEmpty());
  EXPECT_TRUE(symbolPixmap(QStringLiteral("no.such.symbol"), 16, Qt::white, SymbolWeight::regular, 1).isNull());
  // The icon file's name need not resemble the system name: here the circle and the fill are
  // dropped.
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

// The line without its trailing comment; a "//" inside a text literal is kept.
QString withoutComment(const QString &line) {
  // Starts as false for each line, so a text literal is followed only within the line it opens on.
  bool inText = false;
  // Stopping one short of the end keeps line[i + 1] in range; an empty or one-character line skips
  // the loop and comes back whole.
  for (qsizetype i = 0; i + 1 < line.size(); ++i) {
    // Steps over the escaped character, so that an escaped quote does not flip inText. In "a\"//b"
    // // c the first pair of slashes still counts as text and the cut falls at the second.
    if (line[i] == u'\\') {
      ++i;
      continue;
    }
    if (line[i] == u'"')
      inText = !inText;
    else if (!inText && line[i] == u'/' && line[i + 1] == u'/')
      return line.left(i);
  }
  return line;
}

// The system symbol names one source file hands to the icon lookup. A dotted lowercase literal
// ("chevron.down") is taken wherever it stands, unless it names a file, a host or a defaults key;
// a one-word literal ("link") only where its line or the function around it speaks of a symbol or
// icon. Comparisons (QLatin1String), property names and JSON fields are not symbol names.
std::map<QString, int> symbolNamesIn(const QString &source) {
  // The closing quote must follow the last segment directly, so a literal with a capital, a space,
  // a hyphen or an underscore does not match at all: "ui.theme" does, "Start" does not. Group 1 is
  // the name without its quotes.
  static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
  static const QRegularExpression anyLiteral(QStringLiteral(R"re("(?:[^"\\]|\\.)*")re"));
  static const QRegularExpression marker(
      QStringLiteral("[Ss]ymbol|systemImage|systemName|[Ii]con|Pixmap|PremiumTextField|EmptyState"));
  // Matched against the text in front of a literal and anchored to its end, so only a literal
  // standing first after the opening parenthesis is exempt. A later argument of the same call is
  // still examined.
  static const QRegularExpression notASymbol(QStringLiteral(R"re((QLatin1String|QLatin1StringView|setProperty|field|property)\(\s*$)re"));
  static const QRegularExpression keyConstant(QStringLiteral(R"re(Key\s*=)re"));
  static const QSet<QString> fileTypes = {QStringLiteral("json"), QStringLiteral("js"),  QStringLiteral("html"),
                                          QStringLiteral("svg"),  QStringLiteral("png"), QStringLiteral("sqlite3"),
                                          QStringLiteral("txt"),  QStringLiteral("csv"), QStringLiteral("md"),
                                          QStringLiteral("pdf"),  QStringLiteral("css"), QStringLiteral("com")};
  std::map<QString, int> names;
  // Survives from line to line: a name inside a function body is judged by the function's heading,
  // which may stand many lines above.
  QString enclosing;
  const QStringList lines = source.split(u'\n');
  for (qsizetype number = 0; number < lines.size(); ++number) {
    const QString line = withoutComment(lines[number]);
    // A letter in the first column plus a parenthesis is taken for a function heading. "QString
    // sourceIcon(int t) {" leaves "QString sourceIcon", which lets a bare "link" in the indented
    // body count.
    if (!line.isEmpty() && line[0].isLetter() && line.contains(u'('))
      enclosing = line.left(line.indexOf(u'('));
    QString code = line;
    // The marker must be found in code. Without this a message text that merely mentions an icon
    // would make each one-word literal on its line a symbol name.
    code.remove(anyLiteral);
    const bool spoken = marker.match(code).hasMatch() || marker.match(enclosing).hasMatch();
    for (auto it = literal.globalMatch(line); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      const QString name = match.captured(1);
      // Comes before the dotted and one-word rules, so a comparison such as t ==
      // QLatin1String("degraded") is passed over even inside an icon function.
      if (notASymbol.match(line.left(match.capturedStart(0))).hasMatch())
        continue;
      if (name.contains(u'.')) {
        // The last segment decides on file types: "workspace.json" gives "json" and is dropped.
        // The key test looks at the whole line, so a constant ending in Key shields each dotted
        // literal beside it.
        if (fileTypes.contains(name.section(u'.', -1)) || name.startsWith(QLatin1String("www.")) ||
            keyConstant.match(line).hasMatch())
          continue;
      } else if (!spoken) {
        continue;
      }
      // emplace leaves an existing entry alone, so a repeated name keeps the first line it stands
      // on, counted from one.
      names.emplace(name, static_cast<int>(number + 1));
    }
  }
  return names;
}

TEST(SymbolScan, TakesWhatReachesTheIconLookupAndLeavesOtherTexts) {
  struct Case {
    const char *what;
    const char *source;
    // To be listed alphabetically if a case ever has several, since the names found come out in
    // the order of a std::map.
    std::vector<const char *> names;
  } cases[] = {
      {"a dotted name in a call", R"(auto p = symbolPixmap(QStringLiteral("doc.viewfinder"), 10, c);)", {"doc.viewfinder"}},
      {"a dotted name as a plain argument", R"(button->setSymbol("stop.fill");)", {"stop.fill"}},
      {"a one-word name beside a symbol call", R"(label->setPixmap(symbolPixmap("link", 11, c));)", {"link"}},
      {"a one-word name returned by an icon function", "QString sourceIcon(int t) {\n  return QStringLiteral(\"link\");\n}",
       {"link"}},
      {"a one-word name in a field's symbol slot",
       R"(start_ = new PremiumTextField(QStringLiteral("Start"), {}, {}, QStringLiteral("calendar"));)", {"calendar"}},
      {"a one-word text far from any symbol", R"(const QString kind = QStringLiteral("primary");)", {}},
      {"a comparison inside an icon function",
       "QString sourceIcon(const QString &t) {\n  if (t == QLatin1String(\"degraded\"))\n    return {};\n}", {}},
      {"a JSON field named symbol", R"(writer.field("symbol", inputs.symbol);)", {}},
      {"a property beside a pixmap", R"(icon_->setProperty("tint", tint); icon_->setPixmap(p);)", {}},
      {"a defaults key", R"(inline constexpr std::string_view kThemeDefaultsKey = "ui.theme";)", {}},
      {"a file name and a host", R"(open("workspace.json"); get("www.example.com");)", {}},
      {"a comment", R"(// Reads "ui.theme" and the "chevron.down" look.)", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<QString> found;
    for (const auto &[name, line] : symbolNamesIn(QString::fromUtf8(c.source)))
      found.push_back(name);
    std::vector<QString> expected;
    for (const char *name : c.names)
      expected.push_back(QString::fromLatin1(name));
    EXPECT_EQ(found, expected);
  }
}

TEST(SymbolScan, EverySymbolTheProgramNamesIsInTheTable) {
  QSet<QString> table;
  for (const SymbolEntry &entry : symbolTable())
    table.insert(QString::fromUtf8(entry.systemName.data(), static_cast<qsizetype>(entry.systemName.size())));
  // Gathers names over all files, for the check after the loop.
  QSet<QString> seen;
  // A wrong directory yields no files and no error here; the loop would simply not run, and only
  // the list of expected names at the end would fail.
  QDirIterator files(QStringLiteral(LV_APP_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    // Left out so that a name counts as seen only when some other file uses it.
    if (path.endsWith(QLatin1String("/kit/SymbolTable.cpp")))
      continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    for (const auto &[name, line] : symbolNamesIn(QString::fromUtf8(file.readAll()))) {
      seen.insert(name);
      // EXPECT lets the scan go on, so one run reports each missing name, once per file.
      EXPECT_TRUE(table.contains(name)) << "\"" << name.toStdString() << "\" at " << path.toStdString() << ":" << line
                                        << " has no icon in the symbol table";
    }
  }
  // The scan reaches the places that once drew blanks, so an empty or broken scan cannot pass.
  for (const char *name : {"calendar", "calendar.badge.clock", "stop.fill", "doc.plaintext",
                           "waveform.path.ecg.rectangle", "doc.viewfinder", "brain.head.profile", "link", "chevron.down"})
    EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name;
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
  // Shows that hasIllustration can say no, without which the checks above would prove little.
  EXPECT_FALSE(hasIllustration(QStringLiteral("no-such-illustration")));
}

} // namespace
} // namespace lv
