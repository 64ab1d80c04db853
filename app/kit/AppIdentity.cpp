// The program's desktop identity: one id names its desktop entry, icon, metainfo and bus identity.
#include "app/kit/AppIdentity.hpp"

#include "app/kit/KitImages.hpp"

namespace lv {

QIcon applicationIcon() {
  ensureKitResources();
  const QIcon drawn = QIcon::fromTheme(QString::fromLatin1(kApplicationId),
                                       QIcon(QStringLiteral(":/AppIcon/%1.svg").arg(QString::fromLatin1(kApplicationId))));
  // One image per size a window manager, panel or switcher asks for, so none of them has to scale
  // the one it was given (a drawing offers none of its own, and the window gets what is listed here).
  QIcon sized;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    sized.addPixmap(drawn.pixmap(QSize(size, size), 1.0));
  return sized;
}

} // namespace lv
