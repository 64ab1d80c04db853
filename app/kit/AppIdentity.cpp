// The program's desktop identity: one id names its desktop entry, icon, metainfo and bus identity.
#include "app/kit/AppIdentity.hpp"

#include "app/kit/KitImages.hpp"

namespace lv {

QIcon applicationIcon() {
  ensureKitResources();
  return QIcon::fromTheme(QString::fromLatin1(kApplicationId),
                          QIcon(QStringLiteral(":/AppIcon/%1.svg").arg(QString::fromLatin1(kApplicationId))));
}

} // namespace lv
