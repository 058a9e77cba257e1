/*
 * A dialog that lists the recorded update runs and, for the selected run, each device's result,
 * and exports that run as a CSV file or a PDF service report. Reload copies the runs from
 * UpdateHistory into runs_ and fills the upper table. SelectRun, called by Reload and on each
 * change of the current cell, loads that run's results into results_ and the lower table. The
 * exports read selected_, runs_ and results_ as SelectRun left them, so they write what is shown,
 * and they report in LabelMessage.
 */
#include "app/HistoryWindow.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/ResultGlyphs.h"
#include "history/HistoryCsv.h"
#include "history/ServiceReport.h"
#include "history/UpdateHistory.h"

namespace {

// Read-only tables that select whole rows, one at a time, with the last column stretched to the
// width.
QTableWidget* MakeTable(const QStringList& headers, QWidget* parent) {
  auto* table = new QTableWidget(0, int(headers.size()), parent);
  table->setHorizontalHeaderLabels(headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setWordWrap(false);
  return table;
}

void Put(QTableWidget* table, int row, int column, const QString& text) {
  // The table takes ownership of the new item, replacing any item already in that cell.
  table->setItem(row, column, new QTableWidgetItem(text));
}

}  // namespace

HistoryWindow::HistoryWindow(const UpdateHistory& history, SaveFileChooser chooseSaveFile,
                             QWidget* parent)
    : QDialog(parent), history_(history), chooseSaveFile_(std::move(chooseSaveFile)) {
  // Controls first: Reload writes into the tables and the label.
  BuildControls();
  Reload();
}

void HistoryWindow::BuildControls() {
  setWindowTitle(QStringLiteral("History"));
  resize(1060, 620);
  Runs = MakeTable({QStringLiteral("Started"), QStringLiteral("Firmware"), QStringLiteral("Target"),
                    QStringLiteral("Devices"), QStringLiteral("Result")},
                   this);
  Results = MakeTable({QStringLiteral("Result"), QStringLiteral("Name"), QStringLiteral("Model"),
                       QStringLiteral("Serial"), QStringLiteral("MAC"), QStringLiteral("Address"),
                       QStringLiteral("Build before"), QStringLiteral("Build after"),
                       QStringLiteral("Last text"), QStringLiteral("Last change")},
                      this);
  // The results only display; their first column carries a result glyph at 20 px.
  Results->setSelectionMode(QAbstractItemView::NoSelection);
  Results->setIconSize(QSize(20, 20));
  // Widths are set for every column but the last, which stretches.
  const int runWidths[] = {150, 220, 90, 70};
  for (int c = 0; c < 4; ++c) Runs->setColumnWidth(c, runWidths[c]);
  const int resultWidths[] = {110, 110, 90, 80, 130, 90, 85, 85, 250};
  for (int c = 0; c < 9; ++c) Results->setColumnWidth(c, resultWidths[c]);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(Runs);
  splitter->addWidget(Results);
  splitter->setSizes({220, 360});

  ButtonExportCsv = new QPushButton(QStringLiteral("Export CSV"), this);
  ButtonServiceReport = new QPushButton(QStringLiteral("Service Report (PDF)"), this);
  ButtonClose = new QPushButton(QStringLiteral("Close"), this);
  LabelMessage = new QLabel(this);
  LabelMessage->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ButtonExportCsv);
  buttons->addWidget(ButtonServiceReport);
  buttons->addWidget(LabelMessage, 1);
  buttons->addWidget(ButtonClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);

  connect(Runs, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { SelectRun(row); });
  connect(ButtonExportCsv, &QPushButton::clicked, this, [this] { ExportCsv(); });
  connect(ButtonServiceReport, &QPushButton::clicked, this, [this] { ExportReport(); });
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

void HistoryWindow::Reload() {
  runs_ = history_.Runs();
  // Blocks currentCellChanged while rows are rebuilt and the cell is set, so SelectRun runs once,
  // explicitly, below.
  const QSignalBlocker block(Runs);
  Runs->setRowCount(int(runs_.size()));
  for (int row = 0; row < runs_.size(); ++row) {
    const RunRecord& r = runs_[row];
    Put(Runs, row, 0, HistoryTimeText(r.info.started));
    Put(Runs, row, 1, r.info.firmwareFile);
    Put(Runs, row, 2,
        r.info.targetVersion.isEmpty() ? QStringLiteral("unknown") : r.info.targetVersion);
    Put(Runs, row, 3, QString::number(r.deviceCount));
    Put(Runs, row, 4, RunStatusText(r));
  }
  LabelMessage->setText(runs_.isEmpty() ? QStringLiteral("No update run has been recorded yet.")
                                        : QString());
  if (!runs_.isEmpty()) Runs->setCurrentCell(0, 0);
  SelectRun(runs_.isEmpty() ? -1 : 0);
}

void HistoryWindow::SelectRun(int row) {
  // Any row outside runs_ becomes -1, which leaves the results empty.
  selected_ = row >= 0 && row < runs_.size() ? row : -1;
  results_ = selected_ >= 0 ? history_.Results(runs_[selected_].id) : QVector<DeviceRecord>{};
  Results->setRowCount(int(results_.size()));
  for (int i = 0; i < results_.size(); ++i) {
    const DeviceRecord& d = results_[i];
    auto* result = new QTableWidgetItem(QIcon(ResultGlyph(d.stage)), StageName(d.stage));
    Results->setItem(i, 0, result);
    const QStringList cells = {d.name,       d.model,   d.serial,
                               d.mac,        d.address, d.buildBefore,
                               d.buildAfter, d.text,    HistoryTimeText(d.at)};
    // Text cells start at column 1, after the result column.
    for (int c = 0; c < cells.size(); ++c) Put(Results, i, c + 1, cells[c]);
  }
  ButtonExportCsv->setEnabled(selected_ >= 0);
  ButtonServiceReport->setEnabled(selected_ >= 0);
}

// Needs a selected run (selected_ >= 0); both exports check this first. The name carries the run's
// local start time as year-month-day-hourminute.
QString HistoryWindow::SuggestedName(const QString& extension) const {
  const RunRecord& r = runs_[selected_];
  return QStringLiteral("zefo-update-%1.%2")
      .arg(r.info.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmm")), extension);
}

bool HistoryWindow::ExportCsv() {
  if (selected_ < 0) return false;
  const QString path =
      chooseSaveFile_(SuggestedName(QStringLiteral("csv")), QStringLiteral("CSV file|*.csv"));
  // An empty path is taken as a cancelled chooser: nothing is written and the message stays.
  if (path.isEmpty()) return false;
  QFile file(path);
  const QByteArray csv = RunToCsv(runs_[selected_], results_);
  // The file is truncated first; a failed open, a short write or a failed flush all count as not
  // saved.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(csv) != csv.size() ||
      !file.flush()) {
    LabelMessage->setText(QStringLiteral("Not saved: %1 (%2)").arg(path, file.errorString()));
    return false;
  }
  LabelMessage->setText(QStringLiteral("Saved %1").arg(path));
  return true;
}

bool HistoryWindow::ExportReport() {
  if (selected_ < 0) return false;
  const QString path =
      chooseSaveFile_(SuggestedName(QStringLiteral("pdf")), QStringLiteral("PDF file|*.pdf"));
  if (path.isEmpty()) return false;
  QString error;
  // On failure WriteServiceReport describes the reason in error, which is shown with the path.
  if (!WriteServiceReport(path, runs_[selected_], results_, &error)) {
    LabelMessage->setText(QStringLiteral("Not saved: %1 (%2)").arg(path, error));
    return false;
  }
  LabelMessage->setText(QStringLiteral("Saved %1").arg(path));
  return true;
}
