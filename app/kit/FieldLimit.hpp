// Text entries held to the length their store accepts, counted in characters as the user sees them.
#pragma once

#include <QValidator>

#include <cstddef>

class QLineEdit;

namespace lv {

// Accepts at most `limit` grapheme clusters (an emoji or a letter with its accents counts once). A
// longer text (a paste) is cut at the limit rather than refused whole, so the field keeps what fits;
// `cut` tells the field's owner, so it can say so.
class GraphemeLimitValidator final : public QValidator {
  Q_OBJECT
public:
  GraphemeLimitValidator(std::size_t limit, QObject *parent = nullptr);
  std::size_t limit() const { return limit_; }
  State validate(QString &input, int &position) const override;

signals:
  // Emitted when validate dropped clusters past the limit, before the field takes the text.
  void cut() const;

private:
  std::size_t limit_;
};

// Holds `edit` to `limit` grapheme clusters, the count its store's rule allows. Returns the
// validator, owned by `edit`.
GraphemeLimitValidator &limitGraphemes(QLineEdit &edit, std::size_t limit);
// The limit limitGraphemes set on `edit`; 0 when it has none.
std::size_t graphemeLimit(const QLineEdit &edit);

} // namespace lv
