// Text entries held to the length their store accepts, counted in characters as the user sees them.
#include "app/kit/FieldLimit.hpp"

#include <QLineEdit>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace lv {

GraphemeLimitValidator::GraphemeLimitValidator(std::size_t limit, QObject *parent) : QValidator(parent), limit_(limit) {}

QValidator::State GraphemeLimitValidator::validate(QString &input, int &position) const {
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, input);
  std::size_t count = 0;
  while (boundaries.toNextBoundary() != -1) {
    if (++count <= limit_)
      continue;
    // Past the limit: keep the clusters that fit, never half of one.
    boundaries.toPreviousBoundary();
    input.truncate(boundaries.position());
    position = std::min(position, static_cast<int>(input.size()));
    emit cut();
    break;
  }
  return Acceptable;
}

GraphemeLimitValidator &limitGraphemes(QLineEdit &edit, std::size_t limit) {
  auto *validator = new GraphemeLimitValidator(limit, &edit);
  edit.setValidator(validator);
  // A text set before the limit is held to it too.
  if (const QString text = edit.text(); !text.isEmpty()) {
    QString held = text;
    int position = static_cast<int>(held.size());
    GraphemeLimitValidator(limit).validate(held, position);
    if (held != text)
      edit.setText(held);
  }
  return *validator;
}

std::size_t graphemeLimit(const QLineEdit &edit) {
  const auto *validator = qobject_cast<const GraphemeLimitValidator *>(edit.validator());
  return validator ? validator->limit() : 0;
}

} // namespace lv
