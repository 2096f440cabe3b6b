// Paints the program's icon, resources/trameline.png: a CPC-blue screen showing a
// picture in big mosaic cells, between the perforations of a film strip.
//   cmake --build <build> --target trameline_icon_painter && <build>/.../trameline_icon_painter
//   out.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("trameline.png");
  QImage icon(128, 128, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);

  // The film strip.
  QPainterPath strip;
  strip.addRoundedRect(QRectF(6, 10, 116, 108), 12, 12);
  p.fillPath(strip, QColor(0x20, 0x20, 0x28));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE8, 0xE8, 0xE0));
  for (int k = 0; k < 6; ++k) {
    p.drawRoundedRect(QRectF(11, 17 + 17 * k, 9, 10), 2, 2);
    p.drawRoundedRect(QRectF(108, 17 + 17 * k, 9, 10), 2, 2);
  }

  // The screen: the cells of a sunset over the sea, in CPC inks.
  const QColor sky[] = {QColor(0x00, 0x00, 0x7F), QColor(0x7F, 0x00, 0x7F),
                        QColor(0xFF, 0x00, 0x7F), QColor(0xFF, 0x7F, 0x00)};
  const QColor sun(0xFF, 0xFF, 0x00);
  const QColor sea[] = {QColor(0x00, 0x7F, 0xFF), QColor(0x00, 0x00, 0xFF)};
  p.setRenderHint(QPainter::Antialiasing, false);
  const int left = 26, top = 18, cell = 8, columns = 10, rows = 12;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      QColor c = y < 8 ? sky[y / 2] : sea[(x + y) % 2];
      const int dx = 2 * x - 9, dy = 2 * y - 11;  // the sun sits on the horizon
      if (y < 8 && dx * dx + dy * dy <= 26) c = sun;
      if (y >= 8 && (x == 4 || x == 5) && y % 2 == 0) c = QColor(0xFF, 0xFF, 0x7F);  // its glint
      p.fillRect(left + x * cell, top + y * cell, cell, cell, c);
    }
  }
  p.setPen(QPen(QColor(0x10, 0x10, 0x10), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(left - 1, top - 1, columns * cell + 2, rows * cell + 2);
  p.end();
  return icon.save(out) ? 0 : 1;
}
