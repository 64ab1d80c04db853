// The gallery's sections, one builder per family of kit components.
#pragma once

class QWidget;

namespace lv::gallery {

QWidget *tokensSection();
QWidget *primitivesSection();
QWidget *surfacesSection();
QWidget *statusSection();
QWidget *buttonsSection();
QWidget *fieldsSection();
QWidget *sparklineSection();
QWidget *choicesSection();
QWidget *panelsSection();
QWidget *microinteractionsSection();
// The native candle renderer over recorded answers, with the empty and loading cards.
QWidget *chartsSection();

} // namespace lv::gallery
