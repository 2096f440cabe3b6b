/*
 * Paints a check box with its label broken to fit the current width. The wrapping is redone at
 * each paint, so a resize needs no bookkeeping.
 */
#include "app/wrapping_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace trameline {
namespace {

// Greedy word wrap into lines no wider than width pixels.
QString WrapWords(const QString& text, const QFontMetrics& metrics, int width) {
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString wrapped;
  QString line;
  for (const QString& word : words) {
    const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    // The test for an empty line lets a word wider than the limit stand whole on a line of its
    // own, with no blank line before it.
    if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
      wrapped += line + QLatin1Char('\n');
      line = word;
    } else {
      line = candidate;
    }
  }
  return wrapped + line;
}

}  // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent) {}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
                        style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
  // The label gets what the tick box and its gap leave: at 120 pixels wide with 20 taken, lines
  // wrap at 100.
  option.text = WrapWords(text(), fontMetrics(), width() - indicator);
  painter.drawControl(QStyle::CE_CheckBox, option);
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const {
  // The whole widget takes clicks, so the lower lines of a wrapped label toggle the box too.
  return rect().contains(pos);
}

}  // namespace trameline
