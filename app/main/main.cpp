// Program entry: the application with the screens of the screen table.
#include "app/core/LumbrevaultApp.hpp"
#include "app/intel/SharedWorkbench.hpp"
#include "app/shell/ScreenRegistry.hpp"

int main(int argc, char **argv) {
  return lv::runLumbrevault(argc, argv, {&lv::defaultSceneContents, {}, &lv::addMonitoredFeedRefresh});
}
