// The plain-text labels of the selection lab in its few text styles.
#pragma once

#include <QLabel>

#include <string>

namespace lv {

enum class LabTextStyle { body, caption, caption2, captionMono, calloutMono, headline, callout, largeTitle };

// Plain text, never markup; orange and dimmed are the two accents the lab uses.
QLabel *labText(const std::string &text, LabTextStyle style, QWidget *parent = nullptr);
QLabel *labText(const QString &text, LabTextStyle style, QWidget *parent = nullptr);
void makeLabOrange(QLabel &label);
void makeLabDimmed(QLabel &label);
void makeLabSelectable(QLabel &label);

} // namespace lv
