// The main window rendered offscreen at its minimum size: the picture must show a real window, not a blank.
#include "app/core/LaunchOptions.hpp"
#include "app/core/MainWindow.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <map>

namespace lv {
namespace {

using namespace lv::testing;

// Builds the real main window on a rig of fakes, grabs its central widget and judges the pixels by
// statistics, so no reference image has to be kept. One helper counts colours over the whole grab,
// the other averages lightness over a rectangle. Both read the same RGB32 image, taken after the
// rig has settled queued work.
struct Picture {
  std::size_t distinctColours = 0;
  double largestShare = 0; // of the most frequent colour
};

// Tallies packed pixel values in a map: four pixels, three of them alike, give 2 colours and a
// share of 0.75. The image needs at least one pixel, or the share is zero divided by zero.
Picture describe(const QImage &image) {
  std::map<QRgb, std::size_t> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ++counts[image.pixel(x, y)];
  std::size_t largest = 0;
  for (const auto &[colour, count] : counts)
    largest = std::max(largest, count);
  return {counts.size(), static_cast<double>(largest) / (image.width() * image.height())};
}

// QRect's right and bottom are the last pixels inside, hence the inclusive loops; the area must
// lie within the image.
double meanLightness(const QImage &image, const QRect &area) {
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      sum += QColor(image.pixel(x, y)).lightnessF();
  return sum / (area.width() * area.height());
}

TEST(MainWindowPicture, TheShellRendersAtTheMinimumWindowSize) {
  ShellRig rig;
  rig.selectWatchlist("Core Watchlist", {"MSFT", "AAPL", "NVDA"});
  rig.app().showToast("Native workspace loaded.", ToastType::success);
  const SceneContents contents = defaultSceneContents();
  {
    MainWindow window(rig.context(), contents.mainShell, LaunchOptions{}, {});
    window.resize(1180, 760);
    window.show();
    rig.settle();
    const QImage image = window.centralWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Saved before the assertions, so a failing picture can still be looked at.
    if (const QByteArray keep = qgetenv("LV_SHELL_SCREENSHOT"); !keep.isEmpty())
      image.save(QString::fromLocal8Bit(keep));
    // Fatal, because the detail area below reads up to x 999 and y 599.
    ASSERT_GE(image.width(), 1180);
    ASSERT_GE(image.height(), 760);

    const Picture picture = describe(image);
    EXPECT_GT(picture.distinctColours, 200u) << "text, symbols, gradients and surfaces";
    EXPECT_LT(picture.largestShare, 0.5) << "no single colour fills the window";
    const QRect sidebar(0, 0, 240, image.height());
    const QRect detail(400, 300, 600, 300);
    EXPECT_GT(meanLightness(image, detail), 0.0);
    EXPECT_LT(meanLightness(image, sidebar), 0.5) << "a dark window";
    EXPECT_NE(image.pixel(10, image.height() / 2), image.pixel(image.width() - 10, image.height() / 2))
        << "sidebar and detail differ";
  }
}

} // namespace
} // namespace lv
