// Stand-in screens for the families not built yet: the screen's title and what it is for.
#include "app/shell/PlaceholderScreen.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace lv {

namespace {

// Makes simple centred screens through factories. placeholderScreenFor() looks up an item's title,
// raw name and purpose and hands them to placeholderScreen(), which stores them in a function that
// builds a new screen on each call. Each screen ends in a health line that keeps following the
// settings store.
QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Until the screens that report market access exist, every stand-in says what the last check found.
QLabel *healthLine(AppCoordinator &coordinator, QWidget *parent) {
  auto *line = new QLabel(parent);
  line->setObjectName("placeholder_health");
  line->setAlignment(Qt::AlignCenter);
  line->setWordWrap(true);
  // The same function fills the line the first time and serves as the slot later, so both show
  // text and colour by the same rule.
  const auto show = [line, &coordinator] {
    const DiagnosticStatus &status = coordinator.settingsStore.healthStatus();
    line->setText(QString::fromStdString(status.message));
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText,
                     status.severity == DiagnosticSeverity::error ? AppPalette::danger : AppPalette::mutedText);
    line->setPalette(palette);
  };
  show();
  // The label is the context object, so the connection ends with it and the captured pointer is
  // not used after deletion.
  QObject::connect(&coordinator.settingsStore, &ObservableStore::changed, line, show);
  return line;
}

} // namespace

SceneContentFactory placeholderScreen(std::string title, std::string identifier, std::string purpose) {
  // The closure owns the strings, so it outlives the caller's arguments and can be called
  // repeatedly.
  return [title = std::move(title), identifier = std::move(identifier), purpose = std::move(purpose)](
             const SceneContext &context, QWidget *parent) -> QWidget * {
    auto *screen = new QWidget(parent);
    screen->setObjectName(qtText("placeholder_" + identifier));
    auto *column = new QVBoxLayout(screen);
    // Together with the equal stretch at the end, this centres the column vertically.
    column->addStretch(1);
    auto *heading = new QLabel(qtText(title), screen);
    QFont font = heading->font();
    // A 10-point default becomes 16 points.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    if (!purpose.empty()) {
      auto *line = new QLabel(qtText(purpose), screen);
      line->setAlignment(Qt::AlignCenter);
      line->setWordWrap(true);
      column->addWidget(line);
    }
    column->addSpacing(12);
    column->addWidget(healthLine(context.coordinator, screen));
    column->addStretch(1);
    return screen;
  };
}

SceneContentFactory placeholderScreenFor(SidebarItem item) {
  // An item without a guide yields an empty purpose, and the screen then leaves that line out.
  const auto itemGuide = guide(item);
  return placeholderScreen(std::string(title(item)), std::string(toRaw(item)),
                           itemGuide ? std::string(itemGuide->purpose) : std::string());
}

} // namespace lv
