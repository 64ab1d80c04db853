// Where the desktop's save and open panels start: the folder last used for the kind of file, else the
// documents folder, else home; never the process's working directory.
#include "app/core/AppDependencies.hpp"
#include "app/core/DesktopSeams.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lv {
namespace {

using namespace lv::testing;

// HOME points at a scratch folder for the test's length, so the documents folder is one it made.
class ScratchHome {
public:
  ScratchHome() {
    if (const char *old = std::getenv("HOME"))
      old_ = old;
    ::setenv("HOME", folder.path.c_str(), 1);
  }
  ~ScratchHome() {
    if (old_)
      ::setenv("HOME", old_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  TempFolder folder;

private:
  std::optional<std::string> old_;
};

QString qtPath(const std::filesystem::path &path) { return QDir(QString::fromStdString(path.string())).absolutePath(); }

// The next panel that comes up: the folder it shows, then `choose` (a file name in that folder) or a cancel.
struct PanelAnswer {
  std::optional<std::filesystem::path> choose;
  QString shownFolder;
  bool shown = false;
};

void answerNextPanel(PanelAnswer &answer) {
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [attempt, &answer] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog) {
      QTimer::singleShot(0, *attempt);
      return;
    }
    answer.shown = true;
    answer.shownFolder = dialog->directory().absolutePath();
    if (!answer.choose) {
      dialog->reject();
      return;
    }
    dialog->selectFile(QString::fromStdString(answer.choose->string()));
    static_cast<QDialog *>(dialog)->accept();
  };
  QTimer::singleShot(0, *attempt);
}

// One panel of each sort the screens open, answered with `choose`; the folder it started in.
enum class Panel { modalSave, save, modalOpen, open };

QString folderOf(RememberingFileDialogs dialogs, Panel panel, const QString &extension,
                 std::optional<std::filesystem::path> choose) {
  PanelAnswer answer{std::move(choose)};
  answerNextPanel(answer);
  const QString name = QStringLiteral("export.") + extension;
  const QString filter = extension.toUpper() + QStringLiteral(" (*.") + extension + QLatin1Char(')');
  bool done = false;
  const auto finish = [&done](std::optional<QString>) { done = true; };
  switch (panel) {
  case Panel::modalSave:
    dialogs.saveFileName(nullptr, name, QString());
    done = true;
    break;
  case Panel::save:
    dialogs.openSaveFile(nullptr, name, extension, finish);
    break;
  case Panel::modalOpen:
    dialogs.openFileName(nullptr, filter);
    done = true;
    break;
  case Panel::open:
    dialogs.openExistingFile(nullptr, extension, finish);
    break;
  }
  EXPECT_TRUE(runUntil([&] { return done; })) << "the panel was answered";
  EXPECT_TRUE(answer.shown) << "a panel came up";
  return answer.shownFolder;
}

void touch(const std::filesystem::path &file) { std::ofstream(file) << "{}"; }

TEST(FileDialogFolders, EachKindStartsWhereTheUserLastKeptOneElseInDocuments) {
  const struct {
    const char *description;
    Panel panel;
  } panels[] = {{"a modal save panel", Panel::modalSave},
                {"a save panel that does not block", Panel::save},
                {"a modal open panel", Panel::modalOpen},
                {"an open panel that does not block", Panel::open}};
  for (const auto &c : panels) {
    SCOPED_TRACE(c.description);
    ScratchHome home;
    const std::filesystem::path documents = home.folder.path / "Documents";
    const std::filesystem::path exports = home.folder.path / "exports";
    std::filesystem::create_directories(documents);
    std::filesystem::create_directories(exports);
    // An open panel takes a file that is there; a save panel one that is not (no question to replace it).
    touch(exports / "export.csv");
    const bool opens = c.panel == Panel::modalOpen || c.panel == Panel::open;
    const std::filesystem::path chosen = exports / (opens ? "export.csv" : "saved.csv");
    const std::filesystem::path settings = home.folder.path / "settings.json";
    AppDependencies dependencies;
    dependencies.defaults = std::make_shared<UserDefaults>(settings);

    EXPECT_EQ(folderOf(fileDialogsOf(dependencies), c.panel, "csv", chosen), qtPath(documents))
        << "the first panel starts in the documents folder";
    EXPECT_EQ(folderOf(fileDialogsOf(dependencies), c.panel, "csv", std::nullopt), qtPath(exports))
        << "the next one where the last file of its kind was chosen";
    EXPECT_EQ(folderOf(fileDialogsOf(dependencies), c.panel, "json", std::nullopt), qtPath(documents))
        << "another kind keeps its own folder";
    EXPECT_EQ(folderOf(fileDialogsOf(dependencies), c.panel, "csv", std::nullopt), qtPath(exports))
        << "a cancelled panel forgets nothing";

    // After a restart the folder is read back from the settings file.
    ASSERT_EQ(dependencies.defaults->flush(), std::nullopt);
    AppDependencies restarted;
    restarted.defaults = std::make_shared<UserDefaults>(settings);
    EXPECT_EQ(folderOf(fileDialogsOf(restarted), c.panel, "csv", std::nullopt), qtPath(exports));

    // A kept folder that is gone, and no documents folder: home.
    std::filesystem::remove_all(exports);
    std::filesystem::remove_all(documents);
    EXPECT_EQ(folderOf(fileDialogsOf(restarted), c.panel, "csv", std::nullopt), qtPath(home.folder.path));
  }
}

TEST(FileDialogFolders, TellsTheKindOfFileFromTheNameOrTheFilter) {
  const struct {
    const char *name;
    const char *filter;
    const char *kind;
  } cases[] = {
      {"sec_AAPL.csv", "", "csv"},        {"Report.MD", "*.json", "md"}, {"", "JSON (*.json)", "json"},
      {"", "*.csv", "csv"},               {"workspace", "json", "json"}, {"", "", "file"},
      {"notes", "All files (*)", "file"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fileKindOf(c.name, c.filter), c.kind) << c.name << " / " << c.filter;
}

} // namespace
} // namespace lv
