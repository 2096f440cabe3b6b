#pragma once
// A checkbox whose text runs over several lines when it is wider than the box, as the
// "Utiliser caractères semi-graphiques" box needs. text() stays the text as given.
#include <QCheckBox>

namespace trameline {

class WrappingCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  WrappingCheckBox(const QString& text, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace trameline
