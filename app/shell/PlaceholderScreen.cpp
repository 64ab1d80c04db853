// Stand-in screens for the families not built yet: the screen's title and what it is for.
#include "app/shell/PlaceholderScreen.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace lv {

namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

SceneContentFactory placeholderScreen(std::string title, std::string identifier, std::string purpose) {
  return [title = std::move(title), identifier = std::move(identifier), purpose = std::move(purpose)](
             const SceneContext &, QWidget *parent) -> QWidget * {
    auto *screen = new QWidget(parent);
    screen->setObjectName(qtText("placeholder_" + identifier));
    auto *column = new QVBoxLayout(screen);
    column->addStretch(1);
    auto *heading = new QLabel(qtText(title), screen);
    QFont font = heading->font();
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
    column->addStretch(1);
    return screen;
  };
}

SceneContentFactory placeholderScreenFor(SidebarItem item) {
  const auto itemGuide = guide(item);
  return placeholderScreen(std::string(title(item)), std::string(toRaw(item)),
                           itemGuide ? std::string(itemGuide->purpose) : std::string());
}

} // namespace lv
