#include "app/rate_chooser.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace trameline {
namespace {

struct RateChoice {
  const char* text;  // UTF-8
  double rate;
};

constexpr RateChoice RateChoices[] = {
    {"selon la source", 0}, {"25", 25}, {"20", 20}, {"15", 15},
    {"12,5", 12.5},         {"10", 10}, {"5", 5},
};

}  // namespace

RateChooser::RateChooser(QWidget* parent, double& rate)
    : QWidget(parent), combo_(new QComboBox(this)) {
  // "Cadence (images/s) :" above the list, which takes the column's whole width so that
  // "selon la source" shows whole.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(4);
  layout->setVerticalSpacing(1);
  layout->addWidget(new QLabel(QStringLiteral("Cadence (images/s) :"), this), 0, 0);
  int selected = 0;
  for (const RateChoice& c : RateChoices) {
    if (c.rate == rate) selected = combo_->count();
    combo_->addItem(QString::fromUtf8(c.text), c.rate);
  }
  combo_->setCurrentIndex(selected);
  layout->addWidget(combo_, 1, 0);
  layout->setColumnStretch(0, 1);
  // Read by the driver at the start of each stream, like the frame range.
  connect(combo_, &QComboBox::currentIndexChanged, this,
          [this, &rate](int index) { rate = combo_->itemData(index).toDouble(); });
}

bool RateChooser::SetRate(double rate) {
  const int index = combo_->findData(rate);
  if (index < 0) return false;
  combo_->setCurrentIndex(index);
  return true;
}

}  // namespace trameline
