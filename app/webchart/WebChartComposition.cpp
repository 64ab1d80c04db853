// The choice between GL-composed and software-painted web views, made from the display's GL renderer.
#include "app/webchart/WebChartComposition.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace lv {

namespace {

// The renderer text of a fresh context on this display; empty when none can be made current.
QString displayGlRenderer() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
    return {};
  const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
  QString text = renderer ? QString::fromLatin1(renderer) : QString();
  context.doneCurrent();
  return text;
}

} // namespace

bool isSoftwareGlRenderer(const QString &renderer) {
  static const char *const softwareNames[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"};
  for (const char *name : softwareNames)
    if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
      return true;
  return false;
}

void chooseWebChartComposition() {
  static const bool chosen = [] {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
      return true;
    const QString renderer = displayGlRenderer();
    if (renderer.isEmpty() || isSoftwareGlRenderer(renderer))
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
  }();
  (void)chosen;
}

bool webChartPaintsInSoftware() { return QQuickWindow::graphicsApi() == QSGRendererInterface::Software; }

} // namespace lv
