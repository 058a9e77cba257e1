// TMainForm: the main window "ZEFO Updater" — its controls, its shared state
// and its event handlers. Handlers forward to plain classes (DeviceListActions
// and the like) that tests drive without a window; this class only shows state.
//
// UI thread only. Owns its controls and the DeviceTable; borrows the services.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "app/DeviceGridModel.h"
#include "app/MainFormServices.h"
#include "devices/DeviceTable.h"
#include "devices/DiscoveryView.h"
#include "firmware/FirmwareChoiceView.h"
#include "firmware/LookForUpdates.h"
#include "firmware/ReleaseInfo.h"
#include "firmware/ServerCheckView.h"
#include "platform/UiMailbox.h"
#include "update/JobOutcome.h"

class DeviceDiscovery;
class DeviceListActions;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableView;
class QTimer;
class ServerCheckOutcome;
class UpdateRun;
class VerifiedRuns;
class NetworkAdapterChoice;
struct Datagram;
class ScaledLayout;

class TMainForm : public QMainWindow,
                  private DiscoveryView,
                  private ServerCheckView,
                  private FirmwareChoiceView {
 public:
  explicit TMainForm(MainFormServices services, QWidget* parent = nullptr);
  ~TMainForm() override;

  // True when start-up was told to end the program (the adapter dialog's
  // "Close App"); main() then does not run the event loop.
  bool TerminationRequested() const { return terminationRequested_; }

  void InitialiseMainWindow();
  void ShowAllColumns();
  void ShowCompactColumns();

  // Event handlers, bound to the controls.
  void Image1DblClick();
  void FormClose(bool& allowClose);
  void ButtonSelectAllClick();
  void Grid1HeaderClick(int column);
  void Grid1CellClick(int column, int row);
  void Grid1CellDblClick(int column, int row);
  void ButtonAktualisierenClick();
  // "History": the past runs and their service reports.
  void ButtonHistoryClick();
  void ButtonLoadFirmwareClick();
  void ButtonSelectNetworkClick();
  // Runs the adapter dialog and applies its result to the discovery socket.
  void ChooseNetworkAdapter(bool ShowCloseApp);
  void ButtonStartUpdateClick();
  // A device update job's report and end, applied to the device's row (by
  // MAC); forwarded to the update run, which posts them here from the jobs.
  void JobTransferInfo(const QString& mac, const QString& InfoText, int Status);
  void JobFinished(const QString& mac, const JobOutcome& outcome);
  // The update-server check's end notification.
  void ServerCheckFinished();
  void Timer1Timer();
  void MCastDataIn(const Datagram& datagram);

  // Discovery: activate and probe; "Refresh".
  void StartDiscovery() override;
  void RestartDiscovery();

  QString StatusLine() const;
  void SetStatusLine(const QString& text) override;
  DeviceTable& Devices() { return table_; }
  // The update run: its jobs, running count, in-progress flag and records.
  UpdateRun& Run() { return *updateRun_; }
  bool UpdateInProgress() const;
  // Brings the grid up to date with the table now (it follows by itself once
  // control returns to the event loop).
  void RefreshGrid();
  // Grid column width as the column views count it: -1 when hidden.
  int CountedColumnWidth(int column) const;

  // Window state shared with the other handlers. The update-server check is
  // owned here while it runs (null once its end was shown) and joined at
  // close; the update run's state lives in UpdateRun.
  std::unique_ptr<TLookForUpdates> UpdateCheckThread;
  QString DownloadDir;
  QString FirmwarePath;
  std::array<bool, 20> SavedColumnVisible{};
  ::ReleaseInfo ReleaseInfo;
  QString SelectedAdapterAddress;

  // Controls, under their design names.
  QPushButton* ButtonLoadFirmware = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* LabelAktFileName = nullptr;
  QPushButton* ButtonSelectNetwork = nullptr;
  QLabel* LabelAdapterName = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QTableView* Grid1 = nullptr;
  QPushButton* ButtonSelectAll = nullptr;
  QPushButton* ButtonStartUpdate = nullptr;
  QPushButton* ButtonAktualisieren = nullptr;
  QPushButton* ButtonHistory = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLabel* LabelInfo = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QTimer* Timer1 = nullptr;
  ScaledLayout* ScaledLayout1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BindEvents();
  void ApplyColumnView(int gridWidthInset);
  // Sizes the window to the column view's width, frame included.
  void FitWindowWidth();
  void ShowCurrentRow(int row, DeviceGridModel::RowSelection how);
  // Runs a handler; an error escaping it goes to the error display and the
  // window goes on (Qt lets no exception cross its event loop).
  void Guarded(const std::function<void()>& handler);

  // DiscoveryView.
  QString AdapterLabel() const override;
  void SetAdapterLabel(const QString& text) override;
  void ShowQueryError(const QString& message) override;

  // ServerCheckView (posted from the check's thread through checkMailbox_).
  void ShowStatus(const QString& text) override;
  void ShowProgress(int percent) override;
  void HandOverReleaseInfo(const ::ReleaseInfo& release) override;

  // FirmwareChoiceView.
  void HideProgress() override;
  void SetFileLabel(const QString& text) override;
  void SetFirmwarePath(const QString& path) override;
  void ShowUpdateButtons() override;

  void StartUpdateServerCheck();
  // Closing: no worker's report is applied any more; every thread is joined.
  void StopWorkers();

  MainFormServices services_;
  // The update-server check's reports and end reach the window through it.
  UiMailbox checkMailbox_;
  DeviceTable table_;
  DeviceGridModel* model_ = nullptr;
  std::unique_ptr<DeviceListActions> listActions_;
  std::unique_ptr<DeviceDiscovery> discovery_;
  std::unique_ptr<ServerCheckOutcome> checkOutcome_;
  class RunView;
  std::unique_ptr<RunView> runView_;
  std::unique_ptr<UpdateRun> updateRun_;
  // Verification after each job and the update history.
  std::unique_ptr<VerifiedRuns> verifiedRuns_;
  std::unique_ptr<NetworkAdapterChoice> adapterChoice_;
  std::array<QString, 16> gridColumnNames_;
  bool terminationRequested_ = false;
  int viewWidth_ = 0;         // of the column view shown, frame included
  int fittedFrameWidth_ = 0;  // the frame width the window was last sized with
  bool placed_ = false;       // centred when first shown
};
