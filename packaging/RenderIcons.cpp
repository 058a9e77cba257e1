// Writes the application icon for the hicolor theme, painted by the program's
// own drawing code (Glyphs): OUTDIR/scalable/apps/NAME.svg and
// OUTDIR/<n>x<n>/apps/NAME.png for every size given.
//   render-icons OUTDIR NAME SIZE...
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "app/Glyphs.h"

namespace {

bool WriteSvg(const QString& path) {
  QSvgGenerator svg;
  svg.setFileName(path);
  svg.setSize(QSize(100, 100));
  svg.setViewBox(QRect(0, 0, 100, 100));
  svg.setTitle(QStringLiteral("ZEFO Updater"));
  svg.setDescription(QStringLiteral("A speaker cone with three sound waves"));
  QPainter p;
  if (!p.begin(&svg)) return false;
  p.setRenderHint(QPainter::Antialiasing);
  PaintAppIcon(p);
  return p.end();
}

bool WritePng(const QString& path, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 100.0, size / 100.0);
  PaintAppIcon(p);
  p.end();
  return image.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  // No application object: painting into images and SVG needs none, and the
  // build may run without a display.
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: render-icons OUTDIR NAME SIZE...\n");
    return 2;
  }
  const QDir out(args[1]);
  const QString name = args[2];
  bool ok = out.mkpath(QStringLiteral("scalable/apps")) &&
            WriteSvg(out.filePath(QStringLiteral("scalable/apps/%1.svg").arg(name)));
  for (const QString& arg : args.mid(3)) {
    const int size = arg.toInt();
    const QString dir = QStringLiteral("%1x%1/apps").arg(size);
    ok = ok && size > 0 && out.mkpath(dir) &&
         WritePng(out.filePath(dir + QStringLiteral("/%1.png").arg(name)), size);
  }
  if (!ok)
    std::fprintf(stderr, "render-icons: could not write the icons into %s\n", qPrintable(args[1]));
  return ok ? 0 : 1;
}
