/*
 * Builds and runs the main window. BuildControls places every control at fixed design coordinates
 * inside one content widget that ScaledLayout scales to the window, and BindEvents creates the
 * helper objects and wires the buttons, grid, socket, timer and logo to handlers, running those
 * through Guarded. The constructor then lets NetworkAdapterChoice pick an adapter; unless that
 * asks to end the program, InitialiseMainWindow prepares the download folder, configures
 * discovery, starts the update-server check and shows the compact column view. The DeviceTable is
 * the shared state: discovery, list actions, the update run and verified runs all work on it, and
 * each change to it schedules a grid refresh. The server check reports through checkMailbox_,
 * which StopWorkers closes before it joins the threads.
 */
#include "app/MainForm.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <chrono>

#include "app/CutTextDelegate.h"
#include "app/DeviceGridModel.h"
#include "app/Glyphs.h"
#include "app/HistoryWindow.h"
#include "app/NetAdapterForm.h"
#include "app/NetworkAdapterChoice.h"
#include "app/QtFileDialog.h"
#include "app/ScaledLayout.h"
#include "devices/DeviceDiscovery.h"
#include "devices/DeviceListActions.h"
#include "firmware/LookForUpdates.h"
#include "firmware/ServerCheckOutcome.h"
#include "history/RunDescription.h"
#include "platform/Confirmation.h"
#include "platform/ErrorDisplay.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/UdpSocket.h"
#include "update/TargetVersion.h"
#include "update/UpdateRun.h"
#include "update/UpdateRunView.h"
#include "update/VerifiedRuns.h"

namespace {

// The content's reference size, handed to ScaledLayout; every geometry below is in these unscaled
// pixels.
constexpr int kDesignWidth = 1328;
constexpr int kDesignHeight = 543;
// The grid runs from kGridTop to 8 px above the bottom button row: 470 - 112 - 8 = 350 px high.
constexpr int kGridTop = 112;
constexpr int kBottomRowTop = 470;
// The status bar sits on the content's bottom edge, at 543 - 26 = 517.
constexpr int kStatusBarHeight = 26;

// A control's integer tag, kept as a dynamic property.
int Tag(const QObject* object) {
  // A control that never got a tag has no such property, and the invalid QVariant's toInt() gives
  // 0, so it counts as tag 0.
  return object->property("tag").toInt();
}
void SetTag(QObject* object, int value) {
  object->setProperty("tag", value);
}

// Style sheets for the plain controls only: a style sheet that reaches the
// grid makes every cell paint through the style-sheet engine, which costs the
// UI thread tens of milliseconds per repaint with a large fleet. The grid and
// the panel get their dark colours from a palette instead.
const char* const kDarkStyle = R"(
  QLabel, QStatusBar, QPushButton, QProgressBar { color: #e6e6e6; font-size: 13px; }
  QPushButton { background-color: #33383d; border: 1px solid #4a5157; border-radius: 4px;
                padding: 4px 10px; }
  QPushButton:hover { background-color: #3d444a; }
  QPushButton:default { border-color: #3cd06a; }
  QStatusBar { background-color: #16181a; border-top: 1px solid #33383d; }
  QProgressBar { border: 1px solid #4a5157; border-radius: 3px; text-align: center; }
  QProgressBar::chunk { background-color: #3cd06a; }
)";

// Used on the content, the grid and the grid's header, because the style sheet deliberately leaves
// the grid out; Window fills the auto-filled content background.
QPalette DarkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1e, 0x21, 0x24));
  p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
  p.setColor(QPalette::Base, QColor(0x16, 0x18, 0x1a));
  p.setColor(QPalette::AlternateBase, QColor(0x1c, 0x1f, 0x22));
  p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
  p.setColor(QPalette::Button, QColor(0x2a, 0x2e, 0x33));
  p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
  p.setColor(QPalette::Highlight, QColor(0x2d, 0x5a, 0x3b));
  p.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
  p.setColor(QPalette::Mid, QColor(0x33, 0x38, 0x3d));
  return p;
}

}  // namespace

// The window as the update run sees it: the controls it shows itself in and
// the settings it starts with.
class TMainForm::RunView : public UpdateRunView {
 public:
  // Keeps a reference to the form, so it must not outlive it; the form owns it and resets
  // updateRun_, which uses it, first.
  explicit RunView(TMainForm& form) : f_(form) {}
  void SetStatusLine(const QString& text) override { f_.SetStatusLine(text); }
  // History goes with the run buttons, so no bottom-row button can be pressed while they are
  // hidden.
  void SetRunButtonsVisible(bool visible) override {
    f_.ButtonSelectAll->setVisible(visible);
    f_.ButtonStartUpdate->setVisible(visible);
    f_.ButtonAktualisieren->setVisible(visible);
    f_.ButtonHistory->setVisible(visible);
  }
  // Tag 1 pairs with "Select All", the same pairing ButtonSelectAllClick keeps, so the next press
  // selects.
  void ResetSelectAll() override {
    f_.ButtonSelectAll->setText(QStringLiteral("Select All"));
    SetTag(f_.ButtonSelectAll, 1);
  }
  QString SelectedAdapterAddress() const override { return f_.SelectedAdapterAddress; }
  QString FirmwarePath() const override { return f_.FirmwarePath; }
  // Worked out on every call from the current firmware path and the handed-over release info, so a
  // firmware chosen later is followed.
  QString TargetVersion() const override {
    return TargetVersionFor(f_.FirmwarePath, f_.ReleaseInfo.FileName, f_.ReleaseInfo.VersionText);
  }

 private:
  TMainForm& f_;
};

TMainForm::TMainForm(MainFormServices services, QWidget* parent)
    : QMainWindow(parent), services_(services) {
  // 1. Controls from the design; state takes its initial values.
  BuildControls();
  // Creates discovery_ and adapterChoice_, which the adapter choice below needs, so it must come
  // first.
  BindEvents();
  // 2.-4. Count the Ethernet adapters, set the adapter label, and with two or
  // more ask which to use.
  terminationRequested_ = adapterChoice_->ChooseAtStartUp(services_.adapters);
  // 5. "Close App" ends the program before anything is created or sent.
  if (!terminationRequested_) InitialiseMainWindow();
}

// Workers stop before anything is torn down, so no thread report lands midway. The update run then
// goes while runView_ and table_ still exist, and the table, socket and query callbacks, which
// capture this, are emptied.
TMainForm::~TMainForm() {
  StopWorkers();
  updateRun_.reset();
  table_.SetChangeListener({});
  services_.discoverySocket.SetDataHandler({});
  services_.queries.SetOutcomeHandler({});
}

// Controls are children of the content widget, except the status-bar widgets, which the status bar
// adopts, and Timer1, owned by the form.
void TMainForm::BuildControls() {
  setWindowTitle(QStringLiteral("ZEFO Updater"));
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("content"));
  content->setPalette(DarkPalette());
  content->setAutoFillBackground(true);
  // The sheet cascades to the content's children; the grid is coloured by palette instead, as
  // explained above.
  content->setStyleSheet(QString::fromLatin1(kDarkStyle));

  ButtonLoadFirmware = new QPushButton(QStringLiteral("Select Firmware Manually"), content);
  ButtonLoadFirmware->setGeometry(10, 10, 210, 30);
  Label3 = new QLabel(QStringLiteral("Selected Firmware Filename:"), content);
  Label3->setGeometry(235, 14, 200, 22);
  LabelAktFileName = new QLabel(QStringLiteral("---"), content);
  LabelAktFileName->setGeometry(440, 14, 500, 22);
  ButtonSelectNetwork = new QPushButton(QStringLiteral("Select Network Adapter"), content);
  ButtonSelectNetwork->setGeometry(10, 48, 210, 30);
  LabelAdapterName = new QLabel(QStringLiteral("AdapterName"), content);
  LabelAdapterName->setGeometry(235, 52, 600, 22);
  Image1 = new QLabel(content);
  Image1->setPixmap(LogoPixmap(100));
  // 1328 - 105 = 1223 puts the logo 5 px from the right edge; ApplyColumnView moves it along when
  // the width changes.
  Image1->setGeometry(kDesignWidth - 105, 4, 100, 100);
  // Tag 0 means the compact column view is shown; Image1DblClick flips it.
  SetTag(Image1, 0);
  Label1 = new QLabel(QStringLiteral("Devices in the Network"), content);
  Label1->setGeometry(10, 88, 300, 22);

  Grid1 = new QTableView(content);
  // Parented to the form, so Qt deletes it; it reads from table_.
  model_ = new DeviceGridModel(table_, this);
  Grid1->setModel(model_);
  // The header highlights no section, yet repaints its whole width whenever
  // the selected row moves (a run's every report); its own selection model
  // keeps it out of that.
  Grid1->horizontalHeader()->setSelectionModel(new QItemSelectionModel(model_, Grid1));
  // 1322 px wide leaves 3 px on either side; 350 px high, as worked out at kGridTop.
  Grid1->setGeometry(3, kGridTop, kDesignWidth - 6, kBottomRowTop - kGridTop - 8);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid1->setWordWrap(false);
  QFont gridFont = Grid1->font();
  gridFont.setPixelSize(12);
  Grid1->setFont(gridFont);
  Grid1->setPalette(DarkPalette());
  Grid1->horizontalHeader()->setPalette(DarkPalette());
  Grid1->setItemDelegate(new CutTextDelegate(Grid1));
  // The headers fit the narrow columns ("Serial Number" in 85 px) only in a
  // smaller font, and only when a selected row does not make them bold.
  QFont headerFont = Grid1->font();
  headerFont.setPixelSize(11);
  Grid1->horizontalHeader()->setFont(headerFont);
  // The labels are painted on the header's viewport, which the style sheet
  // above keeps from inheriting the header's font.
  Grid1->horizontalHeader()->viewport()->setFont(headerFont);
  Grid1->horizontalHeader()->setHighlightSections(false);
  Grid1->verticalHeader()->setVisible(false);
  // Rows 44 px high so the 42 px icons set below fit.
  Grid1->verticalHeader()->setDefaultSectionSize(44);
  Grid1->setIconSize(QSize(42, 42));
  Grid1->horizontalHeader()->setSectionsClickable(true);
  Grid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // A column whose described width is 0 or less falls back to kDefaultWidth.
  for (int c = 0; c < DeviceGridModel::kColumnCount; ++c) {
    const int width = DeviceGridModel::Column(c).width;
    Grid1->setColumnWidth(c, width > 0 ? width : DeviceGridModel::kDefaultWidth);
  }

  ButtonSelectAll = new QPushButton(QStringLiteral("Select all"), content);
  ButtonSelectAll->setGeometry(10, kBottomRowTop, 150, 32);
  ButtonStartUpdate = new QPushButton(QStringLiteral("Start Update"), content);
  ButtonStartUpdate->setGeometry(170, kBottomRowTop, 150, 32);
  ButtonStartUpdate->setDefault(true);
  ButtonAktualisieren = new QPushButton(QStringLiteral("Refresh"), content);
  ButtonAktualisieren->setGeometry(330, kBottomRowTop, 150, 32);
  ButtonHistory = new QPushButton(QStringLiteral("History"), content);
  ButtonHistory->setGeometry(490, kBottomRowTop, 150, 32);

  StatusBar1 = new QStatusBar(content);
  // Inside the scaled scene its own grip would resize the content, not the
  // window: the scaled layout keeps the grip instead.
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(0, kDesignHeight - kStatusBarHeight, kDesignWidth, kStatusBarHeight);
  LabelInfo = new QLabel(QStringLiteral("Info"));
  StatusBar1->addWidget(LabelInfo, 1);
  ProgressBar = new QProgressBar;
  // The bar shows percentages, as ShowProgress passes them.
  ProgressBar->setRange(0, 100);
  ProgressBar->setFixedWidth(200);
  StatusBar1->addPermanentWidget(ProgressBar);

  Timer1 = new QTimer(this);
  // A 2 s tick driving verified runs and discovery; it is started at the end of BindEvents.
  Timer1->setInterval(2000);

  ScaledLayout1 = new ScaledLayout(content, QSize(kDesignWidth, kDesignHeight), this);
  ScaledLayout1->ShowSizeGrip();
  setCentralWidget(ScaledLayout1);
  setStyleSheet(QStringLiteral("QMainWindow { background-color: #1e2124; }"));
  // Initial size only: showEvent refits the width once the window frame is known.
  resize(kDesignWidth, kDesignHeight);
}

void TMainForm::BindEvents() {
  // Turns a handler into a slot that runs it through Guarded, so an exception from it is shown
  // rather than reaching Qt's event loop.
  auto guard = [this](auto handler) { return [this, handler] { Guarded(handler); }; };
  connect(ButtonSelectAll, &QPushButton::clicked, this, guard([this] { ButtonSelectAllClick(); }));
  connect(Grid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { Guarded([this, column] { Grid1HeaderClick(column); }); });
  connect(Grid1, &QTableView::clicked, this, [this](const QModelIndex& index) {
    Guarded([this, index] { Grid1CellClick(index.column(), index.row()); });
  });
  connect(Grid1, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    Guarded([this, index] { Grid1CellDblClick(index.column(), index.row()); });
  });
  // Double-clicks on the logo arrive in eventFilter.
  Image1->installEventFilter(this);

  // The window's default button: Return presses "Start Update" while it is
  // visible and enabled, whatever control has the focus.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (ButtonStartUpdate->isVisible() && ButtonStartUpdate->isEnabled())
        ButtonStartUpdate->click();
    });
  }

  listActions_ =
      std::make_unique<DeviceListActions>(table_, services_.clipboard, services_.shell,
                                          [this](const QString& text) { SetStatusLine(text); });
  // The release version is read through a callable at each use, so a release handed over later by
  // the server check is seen.
  discovery_ = std::make_unique<DeviceDiscovery>(
      table_, services_.discoverySocket, static_cast<DiscoveryView&>(*this),
      [this] { return ReleaseInfo.Version; }, services_.queries);
  services_.discoverySocket.SetDataHandler(
      [this](const Datagram& datagram) { Guarded([&] { MCastDataIn(datagram); }); });
  checkOutcome_ = std::make_unique<ServerCheckOutcome>(static_cast<FirmwareChoiceView&>(*this),
                                                       services_.fileDialog);
  // An injected dialog runner replaces the real adapter dialog; without one, TFormNetAdapter::Run
  // is used.
  auto runDialog = services_.runAdapterDialog;
  if (!runDialog) {
    runDialog = [this](bool showCloseApp, QString* address, QString* description) {
      return TFormNetAdapter::Run(services_.adapters, this, showCloseApp, address, description);
    };
  }
  // Built after discovery_, which it takes by reference.
  adapterChoice_ = std::make_unique<NetworkAdapterChoice>(
      *discovery_, [this] { return UpdateInProgress(); }, SelectedAdapterAddress,
      AdapterChoiceHooks{runDialog,
                         [this](const QString& text) { LabelAdapterName->setText(text); },
                         [this] { StartDiscovery(); }, [this] { RestartDiscovery(); }});
  connect(ButtonSelectNetwork, &QPushButton::clicked, this,
          guard([this] { ButtonSelectNetworkClick(); }));
  // The view must exist before the update run that is given it.
  runView_ = std::make_unique<RunView>(*this);
  updateRun_ = std::make_unique<UpdateRun>(table_, *runView_, services_.startJob);
  verifiedRuns_ = std::make_unique<VerifiedRuns>(RunFollowUp::Services{
      table_, services_.history,
      [] {
        using namespace std::chrono;
        // A steady clock in milliseconds, so verification deadlines are not moved by wall-clock
        // changes.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
      },
      nullptr, [this](const QString& text) { SetStatusLine(text); },
      [this](const QString& message) { services_.errors.ShowError(message); },
      services_.verificationDeadlineMs});
  // The run description and firmware path are read when asked, not now, so they reflect the
  // firmware and adapter chosen at that time.
  verifiedRuns_->Follow(
      *updateRun_, *discovery_,
      [this] {
        return DescribeRun(FirmwarePath, runView_->TargetVersion(), SelectedAdapterAddress,
                           QStringLiteral(ZEFO_PROGRAM_VERSION));
      },
      [this] { return FirmwarePath; });
  connect(ButtonHistory, &QPushButton::clicked, this, guard([this] { ButtonHistoryClick(); }));
  connect(ButtonStartUpdate, &QPushButton::clicked, this,
          guard([this] { ButtonStartUpdateClick(); }));
  connect(ButtonLoadFirmware, &QPushButton::clicked, this,
          guard([this] { ButtonLoadFirmwareClick(); }));
  connect(ButtonAktualisieren, &QPushButton::clicked, this,
          guard([this] { ButtonAktualisierenClick(); }));
  connect(Timer1, &QTimer::timeout, this, guard([this] { Timer1Timer(); }));
  model_->SetCurrentRowHandler(
      [this](int row, DeviceGridModel::RowSelection how) { ShowCurrentRow(row, how); });
  // A table change only schedules a refresh, so many changes in one turn lead to one repaint.
  table_.SetChangeListener([this] { model_->ScheduleRefresh(); });
  Timer1->start();
}

void TMainForm::InitialiseMainWindow() {
  // 6. (No run is in progress: the run starts idle.)
  SetTag(ButtonSelectAll, 1);
  // These stay hidden until ShowUpdateButtons reveals them once firmware is chosen.
  ButtonStartUpdate->hide();
  ButtonAktualisieren->hide();
  // 7. The cache folder; only its last level is created and a failure is not
  // reported (the update-server check meets the missing folder).
  FileSystem& fs = services_.fileSystem;
  // For example roaming folder + separator + "ZEFO_Downloads"; the trailing separator added below
  // lets file names be appended directly.
  DownloadDir = fs.RoamingAppDataFolder() + fs.Separator() + QStringLiteral("ZEFO_Downloads");
  if (!fs.DirectoryExists(DownloadDir)) fs.CreateDirectory(DownloadDir);
  DownloadDir += fs.Separator();
  // 8.
  discovery_->ConfigureSocket(services_.probeDestination);
  // 9.
  ProgressBar->hide();
  ProgressBar->setValue(0);
  // 10.
  StartUpdateServerCheck();
  // 11.
  for (int c = 0; c < DeviceGridModel::kColumnCount; ++c) {
    // Recorded before the compact view; ShowCompactColumns then forces the component-version
    // columns off whatever is recorded.
    SavedColumnVisible[c] = !Grid1->isColumnHidden(c);
    // The table column names, used by Grid1HeaderClick to sort by the clicked column.
    gridColumnNames_[c] =
        QString::fromLatin1(DeviceTable::Column(DeviceGridModel::Column(c).column).name);
  }
  // 12.
  ShowCompactColumns();
}

void TMainForm::StartUpdateServerCheck() {
  UpdateCheckThread = std::make_unique<TLookForUpdates>(
      DownloadDir, static_cast<ServerCheckView&>(*this), services_.makeHttpClient,
      services_.fileSystem, checkMailbox_, services_.updateServerBaseUrl);
  // Posted from the check's thread after its hand-over, so it runs after it.
  UiMailbox* mailbox = &checkMailbox_;
  // SetOnEnded runs on the check's own thread; posting through the mailbox brings
  // ServerCheckFinished onto the UI thread after the check's hand-over, and once StopWorkers has
  // closed the mailbox it is no longer applied.
  UpdateCheckThread->SetOnEnded(
      [this, mailbox] { mailbox->Post([this] { Guarded([this] { ServerCheckFinished(); }); }); });
  UpdateCheckThread->Start();
}

void TMainForm::ServerCheckFinished() {
  // Destroying the finished check joins its thread.
  UpdateCheckThread.reset();  // it has ended: the join returns at once
  // Uses the release info the check handed over before it ended.
  checkOutcome_->ShowOutcome(ReleaseInfo, DownloadDir);
}

void TMainForm::StopWorkers() {
  // The mailbox closes first so nothing still posted runs, then both workers are asked to stop,
  // and last the check is joined.
  checkMailbox_.Close();
  if (UpdateCheckThread) UpdateCheckThread->RequestStop();
  if (updateRun_) updateRun_->Shutdown();
  UpdateCheckThread.reset();
}

bool TMainForm::UpdateInProgress() const {
  // Null-checked because the destructor resets updateRun_.
  return updateRun_ && updateRun_->UpdateInProgress();
}

void TMainForm::ButtonLoadFirmwareClick() {
  checkOutcome_->ChooseFirmwareManually(UpdateInProgress());
}

void TMainForm::ButtonSelectNetworkClick() {
  adapterChoice_->ButtonSelectNetworkClick();
}

void TMainForm::ChooseNetworkAdapter(bool ShowCloseApp) {
  // Only ever sets the flag; a later choice never clears a termination already asked for.
  if (adapterChoice_->ChooseNetworkAdapter(ShowCloseApp)) terminationRequested_ = true;
}

void TMainForm::ButtonStartUpdateClick() {
  updateRun_->ButtonStartUpdateClick();
  // Every marked row changed and the bottom buttons went: the grid is told
  // now, so that both are painted in the same turn, not one after the other.
  RefreshGrid();
}

void TMainForm::JobTransferInfo(const QString& mac, const QString& InfoText, int Status) {
  // Reports from the jobs, forwarded unchanged; the update run matches them to rows by MAC.
  updateRun_->JobTransferInfo(mac, InfoText, Status);
}

void TMainForm::JobFinished(const QString& mac, const JobOutcome& outcome) {
  updateRun_->JobFinished(mac, outcome);
}

void TMainForm::ShowStatus(const QString& text) {
  SetStatusLine(text);
}

void TMainForm::ShowProgress(int percent) {
  // The bar, hidden at start-up, appears with the first progress report.
  ProgressBar->show();
  ProgressBar->setValue(percent);
}

void TMainForm::HandOverReleaseInfo(const ::ReleaseInfo& release) {
  // Copied here; TargetVersion, discovery and the run description read it later.
  ReleaseInfo = release;
}

void TMainForm::HideProgress() {
  ProgressBar->hide();
}

void TMainForm::SetFileLabel(const QString& text) {
  LabelAktFileName->setText(text);
}

void TMainForm::SetFirmwarePath(const QString& path) {
  FirmwarePath = path;
}

void TMainForm::ShowUpdateButtons() {
  ButtonStartUpdate->show();
  ButtonAktualisieren->show();
}

int TMainForm::CountedColumnWidth(int column) const {
  // Returning -1 for a hidden column lets ApplyColumnView subtract one pixel per hidden column.
  return Grid1->isColumnHidden(column) ? -1 : Grid1->columnWidth(column);
}

void TMainForm::ApplyColumnView(int gridWidthInset) {
  // For example three visible columns of 100 px and two hidden ones give 25 + 300 - 2 = 323.
  int w = 25;
  for (int c = 0; c < DeviceGridModel::kColumnCount; ++c) w += CountedColumnWidth(c);
  viewWidth_ = w;
  FitWindowWidth();
  // The grid is narrower by the inset, while the status bar and the scaled reference take the full
  // width.
  Grid1->resize(w - gridWidthInset, Grid1->height());
  StatusBar1->resize(w, StatusBar1->height());
  ScaledLayout1->SetReferenceWidth(w);
  Image1->move(w - 105, Image1->y());
}

void TMainForm::FitWindowWidth() {
  // The frame width is the frame-inclusive width minus the client width; with viewWidth_ 900 and a
  // frame of 16 the client becomes 884.
  fittedFrameWidth_ = frameGeometry().width() - width();
  resize(viewWidth_ - fittedFrameWidth_, height());
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show positions the window, so a later hide and show keeps where the user put
  // it.
  if (placed_) return;
  placed_ = true;
  // Only now is the frame known: the start-up view gets its width with the
  // frame included, as later views do, and the window opens centred.
  FitWindowWidth();
  const QRect frame = frameGeometry();
  // The frame's centre goes to the centre of the screen's available area.
  move(screen()->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // A window manager may frame the window after it was shown.
  if (placed_ && frameGeometry().width() - width() != fittedFrameWidth_) FitWindowWidth();
}

void TMainForm::ShowAllColumns() {
  for (int c = 0; c < DeviceGridModel::kColumnCount; ++c) Grid1->setColumnHidden(c, false);
  // The inset differs from the compact view's 4.
  ApplyColumnView(6);
}

void TMainForm::ShowCompactColumns() {
  ScaledLayout1->BeginUpdate();
  // The five component-version columns are hidden whatever was saved for them.
  for (int c = 8; c <= 12; ++c) SavedColumnVisible[c] = false;
  for (int c = 0; c < DeviceGridModel::kColumnCount; ++c)
    Grid1->setColumnHidden(c, !SavedColumnVisible[c]);
  ApplyColumnView(4);
  ScaledLayout1->EndUpdate();
}

void TMainForm::Image1DblClick() {
  // Tag 0 shows all columns and becomes 1; tag 1 returns to the compact view and becomes 0.
  if (Tag(Image1) != 0) {
    ShowCompactColumns();
  } else {
    ShowAllColumns();
  }
  SetTag(Image1, Tag(Image1) == 0 ? 1 : 0);
}

void TMainForm::FormClose(bool& allowClose) {
  // Closing is allowed unless a run is going and the user answers No; only then does the window
  // stay open with everything running.
  allowClose = true;
  if (UpdateInProgress() &&
      !services_.confirmation.AskYesNo(
          QStringLiteral("The update is in progress!\r\n Are you sure you want to stop this?"))) {
    allowClose = false;
    return;
  }
  Timer1->stop();
  discovery_->Deactivate();
  // The window closes for good: running jobs and the check stop, and no
  // report of theirs is applied any more.
  StopWorkers();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  bool allowClose = true;
  // If FormClose throws after its first line, allowClose is already true and the window closes.
  Guarded([&] { FormClose(allowClose); });
  if (allowClose) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
    Guarded([this] { Image1DblClick(); });
    // Consumed, so the label sees no double-click itself.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::ButtonSelectAllClick() {
  // The selection is left alone while a run is going.
  if (UpdateInProgress()) return;
  // SelectAll takes the current tag and returns the next; 1 is shown as "Select All", anything
  // else as "Deselect All".
  const int next = listActions_->SelectAll(Tag(ButtonSelectAll));
  SetTag(ButtonSelectAll, next);
  ButtonSelectAll->setText(next == 1 ? QStringLiteral("Select All")
                                     : QStringLiteral("Deselect All"));
}

void TMainForm::Grid1HeaderClick(int column) {
  // Qt can report -1 for clicks outside the sections.
  if (column < 0 || column >= DeviceGridModel::kColumnCount) return;
  listActions_->SortBy(gridColumnNames_[column]);
}

void TMainForm::Grid1CellClick(int column, int row) {
  if (column < 0 || column >= DeviceGridModel::kColumnCount) return;
  // The table's current row is set first, so the action applies to the clicked row.
  table_.SetCurrentRow(row);
  listActions_->CellClick(QString::fromLatin1(DeviceGridModel::Column(column).header),
                          UpdateInProgress());
}

void TMainForm::Grid1CellDblClick(int /*column*/, int row) {
  table_.SetCurrentRow(row);
  listActions_->CellDoubleClick();
}

void TMainForm::ButtonAktualisierenClick() {
  RestartDiscovery();
}

void TMainForm::Timer1Timer() {
  // Verified runs tick before discovery on each 2 s timeout.
  verifiedRuns_->Tick();
  discovery_->TimerTick();
}

void TMainForm::ButtonHistoryClick() {
  // The history service is optional; without it an error is shown instead of the window.
  if (!services_.history) {
    services_.errors.ShowError(QStringLiteral("No update history is kept on this computer."));
    return;
  }
  // An injected chooser replaces the file dialog; without one, a save dialog with the filter
  // converted to Qt's format is used.
  auto choose = services_.chooseSaveFile;
  if (!choose) {
    choose = [this](const QString& suggestedName, const QString& filter) {
      return QFileDialog::getSaveFileName(this, QStringLiteral("Save"), suggestedName,
                                          QtFileDialog::ToQtFilter(filter));
    };
  }
  // Window-modal without a nested event loop; it goes when closed.
  auto* window = new HistoryWindow(*services_.history, choose, this);
  // The window deletes itself on close, so the form keeps no pointer to it.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->open();
}

void TMainForm::MCastDataIn(const Datagram& datagram) {
  discovery_->DataIn(datagram);
}

void TMainForm::StartDiscovery() {
  discovery_->StartDiscovery();
}

void TMainForm::RestartDiscovery() {
  discovery_->RestartDiscovery();
}

QString TMainForm::AdapterLabel() const {
  return LabelAdapterName->text();
}

void TMainForm::SetAdapterLabel(const QString& text) {
  LabelAdapterName->setText(text);
}

void TMainForm::ShowQueryError(const QString& message) {
  services_.errors.ShowError(message);
}

void TMainForm::RefreshGrid() {
  model_->RefreshNow();
}

QString TMainForm::StatusLine() const {
  return LabelInfo->text();
}

void TMainForm::SetStatusLine(const QString& text) {
  LabelInfo->setText(text);
}

void TMainForm::ShowCurrentRow(int row, DeviceGridModel::RowSelection how) {
  // Rows outside the model are ignored.
  if (row < 0 || row >= model_->rowCount()) return;
  // Select without scrolling: the view keeps its place while announcements
  // move the table's cursor.
  const QItemSelectionModel::SelectionFlags keep = how == DeviceGridModel::RowSelection::Also
                                                       ? QItemSelectionModel::Select
                                                       : QItemSelectionModel::ClearAndSelect;
  Grid1->selectionModel()->select(model_->index(row, 0), keep | QItemSelectionModel::Rows);
}

void TMainForm::Guarded(const std::function<void()>& handler) {
  // Only exceptions are caught; a handler that returns normally shows nothing.
  try {
    handler();
  } catch (const std::exception& error) {
    services_.errors.ShowError(QString::fromUtf8(error.what()));
  } catch (...) {
    services_.errors.ShowError(QStringLiteral("Unknown error"));
  }
}
