// make_about_logo <icon.png> <out.jpg>: draws the about box's 400 x 150 logo from the program's
// icon and name and stores it as a JPEG. The labels the about box puts over the logo keep to the
// free places: the right half of the top rows, and the bottom rows.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_about_logo <icon.png> <out.jpg>\n");
    return 2;
  }
  QGuiApplication application(argc, argv);
  const QImage icon(QString::fromLocal8Bit(argv[1]));
  if (icon.isNull()) {
    std::fprintf(stderr, "make_about_logo: cannot read %s\n", argv[1]);
    return 1;
  }

  QImage logo(400, 150, QImage::Format_RGB32);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, 0, 150);
  background.setColorAt(0, QColor(16, 28, 56));
  background.setColorAt(1, QColor(4, 8, 20));
  painter.fillRect(logo.rect(), background);

  // A quiet waveform behind the name's row, in the spirit of the program's display.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 90, 170));
  for (int x = 240; x < 392; x += 4) {
    const int h = int(3 + 20 * std::fabs(std::sin(x * 0.11) * std::sin(x * 0.031)));
    painter.drawRect(x, 76 - h, 2, 2 * h);
  }

  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(12, 8, 48, 48), icon);
  QFont name("DejaVu Sans");
  name.setPixelSize(30);
  name.setBold(true);
  painter.setFont(name);
  painter.setPen(QColor(250, 250, 250));
  painter.drawText(QRect(12, 58, 136, 38), Qt::AlignLeft | Qt::AlignVCenter, "Vocamo");
  painter.end();

  if (!logo.save(QString::fromLocal8Bit(argv[2]), "JPEG", 92)) {
    std::fprintf(stderr, "make_about_logo: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
