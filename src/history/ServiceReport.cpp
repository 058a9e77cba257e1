/*
 * Draws a one-page A4 PDF of a run with QPainter. WriteServiceReport opens the file, sets the
 * writer to 300 dpi and feeds a Page cursor that lays text, gaps, rules and table rows from top to
 * bottom, moving its y position down after each. The table's font size is chosen before any row is
 * drawn, shrinking until all rows plus the reserved footer fit; no call starts a second page.
 */
#include "history/ServiceReport.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>

namespace {

// Painter units are pixels at this resolution, so one point is 300 / 72, about 4.17 pixels.
constexpr int kDpi = 300;
constexpr double kTableFontPt = 8.5;
// About 130 devices still fit the page at the smallest size.
constexpr double kSmallestFontPt = 3.0;

struct Column {
  const char* title;
  double share;  // of the table's width
};
// The shares sum to 1.0, so the columns fill the table's width; Row indexes this array by cell
// position, so cells come in this order and number at most eight.
constexpr std::array<Column, 8> kColumns = {{{"Name", 0.15},
                                             {"Model", 0.12},
                                             {"Serial", 0.09},
                                             {"MAC", 0.17},
                                             {"Address", 0.11},
                                             {"Build before", 0.12},
                                             {"Build after", 0.12},
                                             {"Result", 0.12}}};

// Fixed English grouping gives "12,345,678 bytes" whatever the system locale.
QString SizeText(qint64 bytes) {
  return QLocale(QLocale::English).toString(bytes) + QStringLiteral(" bytes");
}

// A downward cursor over the printable area: each call draws at y_ and moves y_ down by the height
// it used.
class Page {
 public:
  Page(QPainter& p, QRectF area) : p_(p), area_(area), y_(area.top()) {}

  void Text(const QString& text, double pt, bool bold = false) {
    SetFont(pt, bold);
    const QRectF box(area_.left(), y_, area_.width(), area_.bottom() - y_);
    // Measures with the same flags as the draw, so y_ advances by the wrapped height actually
    // used.
    const QRectF used = p_.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    p_.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    y_ += used.height();
  }
  // Points to pixels: a 6 pt gap is 6 × 300 / 72 = 25 pixels.
  void Gap(double pt) { y_ += pt * kDpi / 72.0; }
  void Rule() {
    p_.setPen(QPen(Qt::black, 2));
    p_.drawLine(QPointF(area_.left(), y_), QPointF(area_.right(), y_));
    y_ += 6;
  }
  void Row(const QStringList& cells, double pt, bool bold) {
    SetFont(pt, bold);
    // The font height plus 8%, the same formula as RowHeight, which the size search relies on.
    const double height = QFontMetricsF(p_.font()).height() * 1.08;
    double x = area_.left();
    for (int i = 0; i < cells.size(); ++i) {
      const double width = area_.width() * kColumns[i].share;
      // Eight pixels of each column are left as spacing; text too wide is cut with an ellipsis
      // instead of wrapping, so each row stays one line.
      const QRectF cell(x, y_, width - 8, height);
      p_.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(p_.font()).elidedText(cells[i], Qt::ElideRight, cell.width()));
      x += width;
    }
    y_ += height;
  }
  double RowHeight(double pt) {
    SetFont(pt, false);
    return QFontMetricsF(p_.font()).height() * 1.08;
  }
  double Remaining() const { return area_.bottom() - y_; }

 private:
  void SetFont(double pt, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(pt);
    f.setBold(bold);
    // No ligatures: text copied out of the PDF must read "fi", not one
    // ligature character.
    f.setStyleStrategy(QFont::PreferNoShaping);
    p_.setFont(f);
    p_.setPen(Qt::black);
  }
  QPainter& p_;
  QRectF area_;
  double y_;
};

}  // namespace

bool WriteServiceReport(const QString& pdfPath, const RunRecord& run,
                        const QVector<DeviceRecord>& results, QString* error) {
  QFile file(pdfPath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error) *error = file.errorString();
    return false;
  }
  QPdfWriter pdf(&file);
  pdf.setResolution(kDpi);
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
  pdf.setTitle(QStringLiteral("Service report, update run %1").arg(run.id));
  pdf.setCreator(QStringLiteral("ZEFO Updater"));
  QPainter painter;
  if (!painter.begin(&pdf)) {
    if (error) *error = QStringLiteral("the PDF cannot be started");
    return false;
  }
  const RunInfo& info = run.info;
  // paintRectPixels is relative to the whole page; moving it to start at 0,0 matches the painter,
  // whose origin is the printable area's top-left.
  Page page(painter, QRectF(pdf.pageLayout().paintRectPixels(kDpi))
                         .translated(-pdf.pageLayout().paintRectPixels(kDpi).topLeft()));
  page.Text(QStringLiteral("Service report: loudspeaker firmware update"), 16, true);
  page.Gap(6);
  // A run without an end prints a dash.
  const QString ended = run.ended.isValid() ? HistoryTimeText(run.ended) : QStringLiteral("-");
  const QStringList facts = {
      QStringLiteral("Started: %1    Ended: %2").arg(HistoryTimeText(info.started), ended),
      QStringLiteral("Computer: %1    User: %2    Adapter address: %3")
          .arg(info.computer, info.user,
               info.adapterAddress.isEmpty() ? QStringLiteral("any (standard adapter)")
                                             : info.adapterAddress),
      QStringLiteral("Program: ZEFO Updater %1").arg(info.programVersion),
      QStringLiteral("Firmware: %1 (%2)").arg(info.firmwareFile, SizeText(info.firmwareSize)),
      QStringLiteral("SHA-256: %1").arg(info.firmwareSha256),
      QStringLiteral("Target version: %1")
          .arg(info.targetVersion.isEmpty() ? QStringLiteral("unknown") : info.targetVersion),
  };
  for (const QString& fact : facts) page.Text(fact, 9.5);
  page.Gap(8);

  // The summary line and the signature line go below the table: keep room.
  const double reserved = 220;
  double pt = kTableFontPt;
  // Steps down by 0.25 pt until the header and all rows (results.size() + 1), plus 12 pixels for
  // the two rules, fit above the 220 pixels kept for the footer; it stops at 3 pt even if they
  // still do not fit.
  while (pt > kSmallestFontPt &&
         page.RowHeight(pt) * (results.size() + 1) + 12 > page.Remaining() - reserved) {
    pt -= 0.25;
  }
  QStringList header;
  for (const Column& c : kColumns) header << QString::fromLatin1(c.title);
  page.Row(header, pt, true);
  page.Rule();
  for (const DeviceRecord& d : results) {
    page.Row({d.name, d.model, d.serial, d.mac, d.address, d.buildBefore, d.buildAfter,
              StageName(d.stage)},
             pt, false);
  }
  page.Rule();
  page.Gap(4);
  page.Text(RunStatusText(run), 11, true);
  page.Gap(18);
  page.Text(QStringLiteral("Technician: ______________________    Signature: "
                           "______________________"),
            9.5);
  // Ending the painter finishes the PDF; only then is the file complete.
  if (!painter.end()) {
    if (error) *error = QStringLiteral("the PDF cannot be finished");
    return false;
  }
  return true;
}
