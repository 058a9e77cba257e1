#include "app/MainForm.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "app/DeviceGridModel.h"
#include "app/ScaledLayout.h"
#include "devices/UpdateState.h"
#include "fakes/WindowServices.h"
#include "support/PumpUntil.h"

namespace {

using C = DeviceColumn;

class MainFormTest : public ::testing::Test {
 protected:
  std::unique_ptr<WindowServices> fakes = std::make_unique<WindowServices>();
  TempFileSystem& fs = fakes->fs;
  FakeClipboard& clipboard = fakes->clipboard;
  FakeShell& shell = fakes->shell;
  FakeConfirmation& confirmation = fakes->confirmation;
  std::unique_ptr<TMainForm> form;

  void SetUp() override { form = std::make_unique<TMainForm>(fakes->Services()); }

  void AddDevice(int nr, const QString& ip, int update, const QString& modell = {}) {
    DeviceTable& t = form->Devices();
    t.Append();
    t.SetInteger(C::Nr, nr);
    t.SetText(C::IpAddress, ip);
    t.SetText(C::MAC, QStringLiteral("00:00:00:00:00:%1").arg(nr, 2, 10, QLatin1Char('0')));
    t.SetText(C::Modell, modell);
    t.SetInteger(C::Update, update);
    t.Post();
    t.First();
    form->RefreshGrid();
  }

  // An update run with one fake job (for a device of its own, Nr 99) that
  // the test ends by hand, or never.
  void StartRun() {
    AddDevice(99, QStringLiteral("10.0.0.99"), UpdateMarked);
    form->ButtonStartUpdateClick();
    ASSERT_TRUE(form->UpdateInProgress());
  }

  int GridColumnOf(const char* header) {
    for (int c = 0; c < form->Grid1->model()->columnCount(); ++c) {
      if (form->Grid1->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(header))
        return c;
    }
    return -1;
  }
};

TEST_F(MainFormTest, StartsInTheCompactViewWithUpdateButtonsHidden) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("ZEFO Updater"));
  EXPECT_FALSE(form->ButtonStartUpdate->isVisibleTo(form.get()));
  EXPECT_FALSE(form->ButtonAktualisieren->isVisibleTo(form.get()));
  EXPECT_TRUE(form->ButtonSelectAll->isVisibleTo(form.get()));
  EXPECT_FALSE(form->ProgressBar->isVisibleTo(form.get()));
  EXPECT_EQ(form->StatusLine(), QStringLiteral("Info"));
  EXPECT_EQ(form->LabelAktFileName->text(), QStringLiteral("---"));
  EXPECT_EQ(form->LabelAdapterName->text(), QStringLiteral("Using Standard Network Adapter"));
  EXPECT_EQ(form->ButtonSelectAll->text(), QStringLiteral("Select all"));
  EXPECT_EQ(form->width(), 885);
  EXPECT_EQ(form->Grid1->width(), 881);
  EXPECT_EQ(form->Image1->x(), 780);
  for (int c = 8; c <= 12; ++c) EXPECT_TRUE(form->Grid1->isColumnHidden(c)) << c;

  const QString expectedDir = fs.appData + QDir::separator() + QStringLiteral("ZEFO_Downloads");
  EXPECT_EQ(form->DownloadDir, expectedDir + QDir::separator());
  EXPECT_TRUE(QFileInfo(expectedDir).isDir());
}

TEST_F(MainFormTest, LogoDoubleClickTogglesTheColumnViews) {
  struct View {
    int window, grid, logo;
    bool componentsShown;
  } expected[] = {{1322, 1316, 1217, true}, {885, 881, 780, false}, {1322, 1316, 1217, true}};
  for (const View& v : expected) {
    SCOPED_TRACE(v.window);
    QTest::mouseDClick(form->Image1, Qt::LeftButton);
    EXPECT_EQ(form->width(), v.window);
    EXPECT_EQ(form->Grid1->width(), v.grid);
    EXPECT_EQ(form->Image1->x(), v.logo);
    EXPECT_EQ(form->ScaledLayout1->ReferenceSize().width(), v.window);
    EXPECT_EQ(!form->Grid1->isColumnHidden(10), v.componentsShown);
  }
}

TEST_F(MainFormTest, CloseAsksOnlyDuringAnUpdateRun) {
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(confirmation.asked.isEmpty());
  EXPECT_FALSE(form->Timer1->isActive());

  form->Timer1->start();
  StartRun();
  confirmation.answer = false;
  EXPECT_FALSE(form->close());
  ASSERT_EQ(confirmation.asked.size(), 1);
  EXPECT_EQ(confirmation.asked[0],
            QStringLiteral("The update is in progress!\r\n Are you sure you want to stop this?"));
  EXPECT_TRUE(form->Timer1->isActive()) << "\"No\" keeps everything running";

  confirmation.answer = true;
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->Timer1->isActive());

  // The job's report after the close is never applied.
  ASSERT_EQ(fakes->jobs.jobs.size(), 1);
  fakes->jobs.jobs[0].handlers.onReport(QStringLiteral("Upload 10%"), UpdateStarted);
  QCoreApplication::processEvents();
  ASSERT_TRUE(form->Devices().Locate(C::MAC, fakes->jobs.jobs[0].request.mac));
  EXPECT_EQ(form->Devices().AsText(C::Progress), QString());
}

TEST_F(MainFormTest, SelectAllMarksThenClearsEveryRowAndFlipsTheText) {
  form->ButtonSelectAll->click();  // empty table: only the toggle and text change
  EXPECT_EQ(form->ButtonSelectAll->text(), QStringLiteral("Deselect All"));
  form->ButtonSelectAll->click();
  EXPECT_EQ(form->ButtonSelectAll->text(), QStringLiteral("Select All"));

  AddDevice(1, QStringLiteral("10.0.0.1"), UpdateOff);
  AddDevice(2, QStringLiteral("10.0.0.2"), UpdateInstalling);
  AddDevice(3, QStringLiteral("10.0.0.3"), UpdateResetting);
  DeviceTable& t = form->Devices();
  for (int expected : {1, 0}) {
    form->ButtonSelectAll->click();
    for (t.First(); !t.Eof(); t.Next()) EXPECT_EQ(t.AsInteger(C::Update), expected);
  }
  StartRun();
  form->ButtonSelectAll->click();
  EXPECT_EQ(form->ButtonSelectAll->text(), QStringLiteral("Select All")) << "ignored during a run";
}

TEST_F(MainFormTest, HeaderClicksSortAscendingThenDescending) {
  AddDevice(1, QStringLiteral("10.0.0.1"), 0, QStringLiteral("ZEFO T4"));
  AddDevice(2, QStringLiteral("10.0.0.2"), 0, QStringLiteral("ZEFO K 12"));
  const int modell = GridColumnOf("Modell");
  const char* expected[][2] = {{"Sorting by Modell", "Modell"},
                               {"Descending sorting by Modell", "Modell:D"},
                               {"Sorting by Modell", "Modell"}};
  for (auto& e : expected) {
    form->Grid1->horizontalHeader()->sectionClicked(modell);
    EXPECT_EQ(form->StatusLine(), QString::fromLatin1(e[0]));
    EXPECT_EQ(form->Devices().IndexFieldNames(), QString::fromLatin1(e[1]));
  }
  form->RefreshGrid();
  EXPECT_EQ(form->Grid1->model()->index(0, modell).data().toString(), QStringLiteral("ZEFO K 12"));
  form->Grid1HeaderClick(GridColumnOf("MAC-Address"));
  EXPECT_EQ(form->Devices().IndexFieldNames(), QStringLiteral("MAC"));
}

TEST_F(MainFormTest, CellClickMarksUnmarksAndCopiesTheAddress) {
  struct Case {
    const char* header;
    int before;
    bool running;
    int after;
    const char* status;
  } cases[] = {
      {"Update", UpdateMarked, false, UpdateOff, "Disable Update"},
      {"Update", UpdateOff, false, UpdateMarked, "Enable Update"},
      {"Update", UpdateInstalling, false, UpdateMarked, "Enable Update"},
      {"Update", UpdateOff, true, UpdateOff, "Info"},
      {"Update Progress", UpdateOff, false, UpdateOff, "Info"},
      {"IP-Address", UpdateOff, true, UpdateOff, "Copy IP-Address to Clipboard: 10.0.0.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " from " + std::to_string(c.before));
    form.reset();
    SetUp();
    AddDevice(7, QStringLiteral("10.0.0.7"), c.before);
    if (c.running) {
      StartRun();
      form->SetStatusLine(QStringLiteral("Info"));
    }
    form->Grid1CellClick(GridColumnOf(c.header), 0);
    ASSERT_TRUE(form->Devices().Locate(C::IpAddress, QStringLiteral("10.0.0.7")));
    EXPECT_EQ(form->Devices().AsInteger(C::Update), c.after);
    EXPECT_EQ(form->StatusLine(), QString::fromLatin1(c.status));
  }
  EXPECT_EQ(clipboard.text, QStringLiteral("10.0.0.7"));
}

TEST_F(MainFormTest, DoubleClickCopiesTheAddressAndOpensTheStatusPage) {
  AddDevice(1, QStringLiteral("10.0.0.1"), 0);
  AddDevice(2, QStringLiteral("10.0.0.2"), 0);
  StartRun();
  form->Grid1CellClick(GridColumnOf("Name"), 1);
  form->Grid1CellDblClick(GridColumnOf("Name"), 1);
  EXPECT_EQ(clipboard.text, QStringLiteral("10.0.0.2"));
  EXPECT_EQ(form->StatusLine(), QStringLiteral("Copy IP-Address to Clipboard: 10.0.0.2"));
  EXPECT_EQ(shell.opened, QStringList{QStringLiteral("http://10.0.0.2/amp_status/")});

  clipboard.available = false;
  form->SetStatusLine(QStringLiteral("before"));
  form->Grid1CellDblClick(0, 0);
  EXPECT_EQ(form->StatusLine(), QStringLiteral("before")) << "no clipboard: status unchanged";
  EXPECT_EQ(shell.opened.size(), 2) << "the page still opens";
}

TEST_F(MainFormTest, ZoomedGridStillTakesClicks) {
  AddDevice(1, QStringLiteral("10.0.0.1"), UpdateOff);
  form->show();
  form->resize(form->width() * 2, form->height() * 2);
  QCoreApplication::processEvents();
  const int update = GridColumnOf("Update");
  const QRect cell = form->Grid1->visualRect(form->Grid1->model()->index(0, update));
  QWidget* content = form->ScaledLayout1->Content();
  const QPoint inContent = form->Grid1->viewport()->mapTo(content, cell.center());
  const QPoint inView = form->ScaledLayout1->mapFromScene(QPointF(inContent));
  QTest::mouseClick(form->ScaledLayout1->viewport(), Qt::LeftButton, {}, inView);
  EXPECT_EQ(form->Devices().AsInteger(C::Update), UpdateMarked);
  EXPECT_EQ(form->StatusLine(), QStringLiteral("Enable Update"));
}

// A job's report writes both ends of its row (the state glyph and the
// progress text), and only those cells are repainted: the screen then shows
// what a full repaint draws, at the design size and zoomed.
TEST_F(MainFormTest, RepaintOfTheCellsAJobWroteShowsWhatAFullRepaintDraws) {
  for (int nr = 1; nr <= 6; ++nr)
    AddDevice(nr, QStringLiteral("10.0.0.%1").arg(nr), UpdateMarked, QStringLiteral("ZEFO T4"));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const auto screenImage = [&] {
    QTest::qWait(50);  // the scene passes the view's update on in a later turn
    return form->windowHandle()->screen()->grabWindow(form->winId()).toImage();
  };
  const QSize designSize = form->size();
  int step = 0;
  for (const double zoom : {1.0, 1.5}) {
    SCOPED_TRACE(zoom);
    form->resize(designSize * zoom);
    form->ScaledLayout1->viewport()->repaint();
    screenImage();
    for (const int nr : {2, 5}) {
      DeviceTable& t = form->Devices();
      ASSERT_TRUE(
          t.Locate(C::MAC, QStringLiteral("00:00:00:00:00:%1").arg(nr, 2, 10, QLatin1Char('0'))));
      t.Edit();
      t.SetInteger(C::Update, ++step % 2 ? UpdateStarted : UpdateInstalling);
      t.SetText(C::Progress, QStringLiteral("Upload %1%").arg(step * 7));
      t.Post();
    }
    form->RefreshGrid();
    const QImage partial = screenImage();
    form->ScaledLayout1->viewport()->repaint();
    const QImage full = screenImage();
    EXPECT_TRUE(partial == full) << "stale cells after a partial repaint";
  }
}

// The zoomed window draws its content through a scene that would redraw
// the whole box around two changes far apart; the selection moving from the
// top row to a low one must repaint those two rows, not every row between.
TEST_F(MainFormTest, ASelectionMoveFarDownRepaintsTwoRowsNotTheRowsBetween) {
  for (int nr = 1; nr <= 10; ++nr) AddDevice(nr, QStringLiteral("10.0.0.%1").arg(nr), UpdateOff);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->resize(form->size() * 1.5);
  QTest::qWait(50);
  QTableView* grid = form->Grid1;
  ASSERT_TRUE(grid->selectionModel()->isRowSelected(0));

  struct PaintLog : QObject {
    QVector<QRect> rects;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) rects << static_cast<QPaintEvent*>(e)->rect();
      return false;
    }
  } log;
  grid->viewport()->installEventFilter(&log);
  DeviceTable& t = form->Devices();  // a job's report for the device in row 8
  ASSERT_TRUE(t.Locate(C::MAC, QStringLiteral("00:00:00:00:00:09")));
  t.Edit();
  t.SetText(C::Progress, QStringLiteral("Upload 42%"));
  t.Post();
  QTest::qWait(200);
  grid->viewport()->removeEventFilter(&log);

  EXPECT_TRUE(grid->selectionModel()->isRowSelected(8));
  EXPECT_FALSE(grid->selectionModel()->isRowSelected(0));
  const QRect between = grid->visualRect(grid->model()->index(4, 3));
  ASSERT_FALSE(log.rects.isEmpty()) << "the move was not painted";
  for (const QRect& r : log.rects) {
    EXPECT_FALSE(r.intersects(between))
        << "painted " << r.y() << "+" << r.height() << ", row 4 is at " << between.y();
  }
}

TEST_F(MainFormTest, ReturnPressesStartUpdateOnlyWhileItIsVisible) {
  QSignalSpy clicks(form->ButtonStartUpdate, &QPushButton::clicked);
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_Return);
  EXPECT_EQ(clicks.count(), 0);
  form->ButtonStartUpdate->show();
  QTest::keyClick(form.get(), Qt::Key_Return);
  EXPECT_EQ(clicks.count(), 1);
}

}  // namespace

// The grid follows the table: a change after a quiet spell shows at the next
// turn of the event loop, and a stream of changes (a run's reports) repaints
// it at most once per interval, however many changes arrive.
TEST(DeviceGridModelTest, RefreshesAtOnceAfterQuietAndAtMostOncePerIntervalInAStream) {
  DeviceTable table;
  DeviceGridModel model(table);
  int refreshes = 0;  // each tells the view one thing: a reset or a range of cells
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++refreshes; });
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++refreshes; });
  table.SetChangeListener([&] { model.ScheduleRefresh(); });
  table.Append();
  table.SetText(DeviceColumn::MAC, QStringLiteral("00:1B:2C:3D:4E:5F"));
  table.Post();
  QCoreApplication::processEvents();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(model.rowCount(), 1);

  QElapsedTimer stream;
  stream.start();
  int changes = 0;
  int pauses = 0;  // a loaded machine may pause the stream; each pause may show
  qint64 lastChange = 0;
  while (stream.elapsed() < 250) {
    table.Edit();
    table.SetText(DeviceColumn::Progress, QStringLiteral("Upload %1%").arg(changes++ % 100));
    table.Post();
    QCoreApplication::processEvents();
    QThread::usleep(500);
    const qint64 now = stream.elapsed();
    if (now - lastChange >= DeviceGridModel::kQuietMs) ++pauses;
    lastChange = now;
  }
  const qint64 ms = stream.elapsed();
  EXPECT_GT(changes, 100);
  EXPECT_LE(refreshes, 2 + pauses + ms / DeviceGridModel::kMinRefreshIntervalMs)
      << changes << " changes, " << pauses << " pauses";
  EXPECT_GE(refreshes, 3);  // the stream is shown while it goes on
}

// When a change waits for its refresh: not at all after a quiet spell; in a
// stream until it pauses for kQuietMs or the interval ends, whichever comes
// first, but never sooner than kMinQuietRefreshGapMs after the last refresh.
TEST(DeviceGridModelTest, RefreshDelayFollowsTheStream) {
  const struct {
    qint64 sinceLastRefreshMs;
    int delayMs;
  } cases[] = {
      {-1, 0},                     // never refreshed
      {25, 0}, {400, 0},           // quiet spell
      {0, 8},  {5, 3},             // the minimum gap
      {6, 3},  {10, 3},  {21, 3},  // a pause of 3 ms shows the burst
      {23, 2}, {24, 1},            // the end of the interval comes first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceGridModel::RefreshDelayMs(c.sinceLastRefreshMs), c.delayMs)
        << "since last refresh " << c.sinceLastRefreshMs << " ms";
  }
}

namespace {

// `count` rows numbered from 1, for the grid-model tests.
void AppendNumberedRows(DeviceTable& table, int count) {
  for (int nr = 1; nr <= count; ++nr) {
    table.Append();
    table.SetInteger(DeviceColumn::Nr, nr);
    table.Post();
  }
}

}  // namespace

// A timed refresh shows one piece: a run of written columns or the move of
// the current row, the next piece once the view has painted it. A job's state
// glyph, its progress and the selected row, repainted together, would redraw
// most of the grid. Changing in every interval, all keep showing in turn.
TEST(DeviceGridModelTest, TimedRefreshesShowOnePieceAtATime) {
  DeviceTable table;
  DeviceGridModel model(table);
  table.SetChangeListener([&] { model.ScheduleRefresh(); });
  AppendNumberedRows(table, 3);
  model.RefreshNow();
  constexpr int kCurrentRow = -1;
  QList<int> pieces;  // grid column of each range of cells told to the view, or kCurrentRow
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     EXPECT_EQ(from.column(), to.column());
                     pieces << from.column();
                   });
  model.SetCurrentRowHandler([&](int, DeviceGridModel::RowSelection) { pieces << kCurrentRow; });
  for (int round = 0; round < 9; ++round) {
    // Each job's report moves the cursor to its row, here rows 1 and 2 in
    // turn (neighbours: each move is one piece).
    table.First();
    table.Next();
    if (round % 2) table.Next();
    table.Edit();
    table.SetInteger(DeviceColumn::Update, (round / 2) % 2 ? UpdateStarted : UpdateInstalling);
    table.SetText(DeviceColumn::Progress, QStringLiteral("Upload %1%").arg(round));
    table.Post();
    const qsizetype before = pieces.size();
    PumpUntil([&] { return pieces.size() > before; }, 5000);
    ASSERT_EQ(pieces.size(), before + 1) << "round " << round << ": one piece per refresh";
  }
  for (int i = 1; i < pieces.size(); ++i) EXPECT_NE(pieces[i], pieces[i - 1]) << "refresh " << i;
  EXPECT_EQ(pieces.count(kCurrentRow), 3);
  pieces.clear();
  model.RefreshNow();  // the rest at once
  EXPECT_EQ(pieces.size(), 2);
}

// The selection follows the cursor. Moved far, it comes in two pieces: the
// new row as well, then the new row alone, so that no repaint spans the rows
// between; a move to a neighbour is one piece.
TEST(DeviceGridModelTest, AFarMoveOfTheCurrentRowIsShownInTwoPieces) {
  using How = DeviceGridModel::RowSelection;
  DeviceTable table;
  DeviceGridModel model(table);
  table.SetChangeListener([&] { model.ScheduleRefresh(); });
  AppendNumberedRows(table, 10);
  table.First();
  model.RefreshNow();
  QStringList shown;  // "<row><how>" per handler call, "cells" per range of cells
  model.SetCurrentRowHandler([&](int row, How how) {
    shown << QString::number(row) + (how == How::Also ? QStringLiteral("+") : QString());
  });
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { shown << "cells"; });
  const auto report = [&](int row) {  // a job's report: writes its row, moves the cursor
    table.First();
    for (int i = 0; i < row; ++i) table.Next();
    table.Edit();
    table.SetText(DeviceColumn::Progress, QStringLiteral("Upload %1%").arg(row));
    table.Post();
    PumpFor(200);
  };
  const struct {
    int row;
    QStringList expected;
  } cases[] = {
      {8, {"cells", "8+", "8"}},
      {7, {"cells", "7"}},
      {0, {"cells", "0+", "0"}},
  };
  for (const auto& c : cases) {
    shown.clear();
    report(c.row);
    EXPECT_EQ(shown, c.expected) << "moved to row " << c.row;
  }
  shown.clear();
  table.First();
  for (int i = 0; i < 5; ++i) table.Next();
  table.Edit();
  table.SetText(DeviceColumn::Progress, QStringLiteral("Upload 5%"));
  table.Post();
  model.RefreshNow();  // everything at once: the new row alone
  EXPECT_EQ(shown, (QStringList{"cells", "5"}));
}

// A value written in place repaints only its cells; a write that moves the
// row (the grid's sort key) or adds one repaints or resets everything.
TEST(DeviceGridModelTest, RepaintsOnlyTheCellsWrittenInPlace) {
  DeviceTable table;
  DeviceGridModel model(table);
  table.SetChangeListener([&] { model.ScheduleRefresh(); });
  for (int nr = 1; nr <= 5; ++nr) {
    table.Append();
    table.SetInteger(DeviceColumn::Nr, nr);
    table.SetText(DeviceColumn::MAC, QString::number(nr));
    table.Post();
  }
  model.RefreshNow();
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  const auto gridColumn = [](DeviceColumn c) {
    for (int g = 0; g < DeviceGridModel::kColumnCount; ++g)
      if (DeviceGridModel::Column(g).column == c) return g;
    return -1;
  };
  const auto write = [&](const QString& mac, DeviceColumn column, int value, const QString& text) {
    ASSERT_TRUE(table.Locate(DeviceColumn::MAC, mac));
    table.Edit();
    if (value >= 0) table.SetInteger(column, value);
    if (!text.isNull()) table.SetText(DeviceColumn::Progress, text);
    table.Post();
  };
  write("2", DeviceColumn::Update, UpdateStarted, QStringLiteral("Upload 5%"));
  write("4", DeviceColumn::Update, -1, QStringLiteral("Upload 7%"));
  model.RefreshNow();
  ASSERT_EQ(changed.size(), 2);  // the Update column and the Progress column, rows 2 to 4
  QSet<int> columns;
  for (const QList<QVariant>& args : changed) {
    const auto from = args[0].value<QModelIndex>(), to = args[1].value<QModelIndex>();
    EXPECT_EQ(from.row(), 1);
    EXPECT_EQ(to.row(), 3);
    EXPECT_EQ(from.column(), to.column());
    columns << from.column();
  }
  EXPECT_EQ(columns,
            (QSet<int>{gridColumn(DeviceColumn::Update), gridColumn(DeviceColumn::Progress)}));

  changed.clear();
  write("1", DeviceColumn::Nr, 9, QString());  // moves to the end
  model.RefreshNow();
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>(), model.index(0, 0));
  EXPECT_EQ(changed[0][1].value<QModelIndex>(), model.index(4, DeviceGridModel::kColumnCount - 1));

  changed.clear();
  table.Append();
  table.SetText(DeviceColumn::MAC, QStringLiteral("6"));
  table.Post();
  model.RefreshNow();
  EXPECT_EQ(reset.size(), 1);
  EXPECT_EQ(model.rowCount(), 6);
}
