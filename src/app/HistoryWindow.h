// HistoryWindow: the "History" window — past update runs, newest first, and
// the device results of the selected run, each with a glyph and its text;
// the selected run can be exported as CSV or as a PDF service report.
//
// UI thread only. Borrows the history, which must outlive the window; the
// save-file choice is injected so tests need no modal dialog.
#pragma once

#include <QDialog>
#include <functional>

#include "history/HistoryRecords.h"

class QLabel;
class QPushButton;
class QTableWidget;
class UpdateHistory;

class HistoryWindow : public QDialog {
 public:
  // Asks for the file to save to; empty text: cancelled.
  using SaveFileChooser =
      std::function<QString(const QString& suggestedName, const QString& filter)>;

  HistoryWindow(const UpdateHistory& history, SaveFileChooser chooseSaveFile,
                QWidget* parent = nullptr);

  // Reads the runs again and selects the newest.
  void Reload();
  // Shows the results of the run in row `row` of the run list.
  void SelectRun(int row);
  // The selected run into a file the user chooses; false when nothing was
  // written (cancelled or failed; a failure is shown in the window).
  bool ExportCsv();
  bool ExportReport();

  QTableWidget* Runs = nullptr;
  QTableWidget* Results = nullptr;
  QPushButton* ButtonExportCsv = nullptr;
  QPushButton* ButtonServiceReport = nullptr;
  QPushButton* ButtonClose = nullptr;
  QLabel* LabelMessage = nullptr;

 private:
  void BuildControls();
  QString SuggestedName(const QString& extension) const;

  const UpdateHistory& history_;
  SaveFileChooser chooseSaveFile_;
  QVector<RunRecord> runs_;
  QVector<DeviceRecord> results_;
  int selected_ = -1;
};
