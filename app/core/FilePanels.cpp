// Qt's own (non-native) save and open panels, run modally.
#include "app/core/FilePanels.hpp"

#include <QFileDialog>
#include <QStringList>

namespace lv {

namespace {

std::optional<QString> runPanel(QFileDialog &dialog) {
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty())
    return std::nullopt;
  return chosen.front();
}

} // namespace

std::optional<QString> runSavePanel(QWidget *parent, const QString &folder, const QString &suggestedName,
                                    const QString &nameFilter) {
  QFileDialog dialog(parent);
  // Set first: the options below then configure Qt's own widgets, never a platform helper.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setObjectName(QString::fromLatin1(kSavePanelName));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!nameFilter.isEmpty())
    dialog.setNameFilter(nameFilter);
  dialog.setDirectory(folder);
  dialog.selectFile(suggestedName);
  return runPanel(dialog);
}

std::optional<QString> runOpenPanel(QWidget *parent, const QString &folder, const QString &nameFilter) {
  QFileDialog dialog(parent);
  // Set first: the options below then configure Qt's own widgets, never a platform helper.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setObjectName(QString::fromLatin1(kOpenPanelName));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(nameFilter);
  dialog.setDirectory(folder);
  return runPanel(dialog);
}

} // namespace lv
