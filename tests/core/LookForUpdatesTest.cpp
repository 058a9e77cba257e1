// The update-server check against a fake server and a temporary download
// folder: the outcome table, the status texts in order, exactly one
// hand-over, what lies in the folder afterwards, and the requests made.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>
#include <map>

#include <gtest/gtest.h>

#include "fakes/FakeDownloadClient.h"
#include "firmware/LookForUpdates.h"
#include "firmware/ServerCheckView.h"
#include "platform/LocalFileSystem.h"
#include "platform/UiMailbox.h"
#include "support/PumpUntil.h"

namespace {

const QString kBase = QStringLiteral("http://updates.test/RX58-Remote-Updater/ZEFO_Firmware/");
const QString kReleaseUrl = kBase + QStringLiteral("ZEFOInfo");
const QString kFirmwareUrl = kBase + QStringLiteral("fw.zefo");

QByteArray Release(const QByteArray& fileName, const QByteArray& sizeLine = "ZEOF T4 FileSize=5",
                   const QByteArray& blocked = "false") {
  return "Blocked=" + blocked + "\r\nZEFO T4 Build Info=1.5.0\r\nZEFO T4 Build Minor=12\r\n" +
         "ZEFO T4 FileName=" + fileName + "\r\n" + sizeLine + "\r\n";
}

class RecordingView : public ServerCheckView {
 public:
  QStringList statuses;
  QVector<int> progress;
  QVector<ReleaseInfo> handOvers;
  void ShowStatus(const QString& text) override { statuses << text; }
  void ShowProgress(int percent) override { progress << percent; }
  void HandOverReleaseInfo(const ReleaseInfo& release) override { handOvers << release; }
};

// Execute is run directly on the test's thread, which is also the UI thread:
// what it posts is applied, in order, once the test lets the events run.
class CheckUnderTest : public TLookForUpdates {
 public:
  using TLookForUpdates::Execute;
  using TLookForUpdates::TLookForUpdates;
};

class LookForUpdatesTest : public ::testing::Test {
 protected:
  QString Dir() const { return QDir::toNativeSeparators(tmp.path()) + QDir::separator(); }

  void Put(const QString& name, const QByteArray& bytes) {
    QFile f(Dir() + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Content of a file in the folder; nullopt when there is none.
  std::optional<QByteArray> Read(const QString& name) const {
    QFile f(Dir() + name);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
  }

  TLookForUpdates::HttpClientFactory Factory() {
    return [this](std::function<bool()> abortRequested) {
      auto client = std::make_unique<FakeDownloadClient>();
      client->bodies = server;
      client->errors = serverErrors;
      http = client.get();
      abort = std::move(abortRequested);
      return std::unique_ptr<HttpClient>(std::move(client));
    };
  }
  // The check stays alive until the next one, so its client can be read.
  CheckUnderTest& MakeCheck(const QString& downloadDir, const QString& base = kBase) {
    check = std::make_unique<CheckUnderTest>(downloadDir, view, Factory(), fs, mailbox, base);
    return *check;
  }
  static void Execute(CheckUnderTest& c) {
    c.Execute();
    QCoreApplication::processEvents();
  }
  void RunCheck() { Execute(MakeCheck(Dir())); }

  // The single hand-over's State; fails the test unless there was exactly one.
  int OutcomeState() const {
    EXPECT_EQ(view.handOvers.size(), 1);
    return view.handOvers.isEmpty() ? -1 : view.handOvers.back().State;
  }

  QTemporaryDir tmp;
  LocalFileSystem fs;
  UiMailbox mailbox;
  RecordingView view;
  QMap<QString, QByteArray> server;
  std::map<QString, PlatformError> serverErrors;
  std::unique_ptr<CheckUnderTest> check;
  FakeDownloadClient* http = nullptr;  // owned by the check
  std::function<bool()> abort;         // what the check gave its client
};

// One row of the outcome table: what lies in the folder and on the server
// before, what the user sees and what lies in the folder after.
struct OutcomeCase {
  const char* name;
  std::map<QString, QByteArray> cached;
  std::map<QString, QByteArray> served;  // by file name below the base URL
  QStringList statuses;
  int state;
  std::map<QString, std::optional<QByteArray>> filesAfter;
};

TEST_F(LookForUpdatesTest, OutcomeTable) {
  const QString info = QStringLiteral("ZEFOInfo");
  const QString fw = QStringLiteral("fw.zefo");
  const QString dl = QStringLiteral("Download ZEFO Info");
  const QString offline = QStringLiteral("Server not reachable");
  const QString done = QStringLiteral("Download Fertig");
  const QString dlFw = QStringLiteral("Download fw.zefo");
  const OutcomeCase cases[] = {
      {"first start offline",
       {},
       {},
       {dl, offline, QStringLiteral("Kein Server, keine lokalen Dateien")},
       SelectManually,
       {{info, std::nullopt}}},
      {"fresh start online",
       {},
       {{info, Release("fw.zefo")}, {fw, "12345"}},
       {dl, dlFw, done},
       Ready,
       {{info, Release("fw.zefo")}, {fw, "12345"}}},
      {"offline with cached files: cache kept",
       {{info, Release("fw.zefo")}, {fw, "12345"}},
       {},
       {dl, offline, done},
       Ready,
       {{info, Release("fw.zefo")}, {fw, "12345"}}},
      {"online, firmware of the stated size already cached",
       {{fw, "abcde"}},
       {{info, Release("fw.zefo")}, {fw, "12345"}},
       {dl, done},
       Ready,
       {{fw, "abcde"}}},
      {"cached release without firmware, offline",
       {{info, Release("fw.zefo")}},
       {},
       {dl, offline, dlFw, QStringLiteral("Download Fehler")},
       DownloadFailed,
       {{info, Release("fw.zefo")}, {fw, std::nullopt}}},
      {"blocked release still fetches its firmware",
       {},
       {{info, Release("fw.zefo", "ZEOF T4 FileSize=5", "False")}, {fw, "12345"}},
       {dl, dlFw, done},
       Maintained,
       {{fw, "12345"}}},
      {"wrong cached size is replaced",
       {{fw, "123"}},
       {{info, Release("fw.zefo")}, {fw, "12345"}},
       {dl, dlFw, done},
       Ready,
       {{fw, "12345"}}},
      {"wrong size twice",
       {{fw, "123"}},
       {{info, Release("fw.zefo")}, {fw, "1234567"}},
       {dl, dlFw},
       SelectManually,
       {{fw, std::nullopt}}},
      {"missing size key",
       {},
       {{info, Release("fw.zefo", "ZEFO T4 FileSize=5")}, {fw, "12345"}},
       {dl, dlFw},
       SelectManually,
       {{fw, std::nullopt}}},
      {"failed firmware GET",
       {},
       {{info, Release("fw.zefo")}},
       {dl, dlFw, QStringLiteral("Download Fehler")},
       DownloadFailed,
       {{info, Release("fw.zefo")}, {fw, std::nullopt}}},
      {"server release replaces the cached one",
       {{info, Release("old.zefo")}},
       {{info, Release("fw.zefo")}, {fw, "12345"}},
       {dl, dlFw, done},
       Ready,
       {{info, Release("fw.zefo")}}},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    view = RecordingView();
    ASSERT_TRUE(QDir(tmp.path()).removeRecursively() && QDir().mkpath(tmp.path()));
    for (const auto& [name, bytes] : c.cached) Put(name, bytes);
    server.clear();
    for (const auto& [name, bytes] : c.served) server.insert(kBase + name, bytes);

    RunCheck();

    EXPECT_EQ(view.statuses, c.statuses);
    EXPECT_EQ(OutcomeState(), c.state);
    for (const auto& [name, bytes] : c.filesAfter) {
      SCOPED_TRACE(name.toStdString());
      EXPECT_EQ(Read(name), bytes);
    }
  }
}

TEST_F(LookForUpdatesTest, HandsOverTheReleaseAndRequestsAsTheReleaseNamesIt) {
  server.insert(kReleaseUrl, Release("new fw.zefo"));
  server.insert(kBase + QStringLiteral("new%20fw.zefo"), "12345");
  RunCheck();

  ASSERT_EQ(OutcomeState(), Ready);
  const ReleaseInfo& r = view.handOvers.back();
  EXPECT_EQ(r.FileName, QStringLiteral("new fw.zefo"));
  EXPECT_EQ(r.VersionText, QStringLiteral("1.5.0-12"));
  EXPECT_EQ(r.Version, ParseFirmwareVersion(QStringLiteral("1.5.0-12")));
  ASSERT_EQ(http->gets.size(), 2);
  // The firmware URL asks for the name as the release gives it (its blank
  // percent-encoded, as a URL needs it); only the release URL is normalised.
  EXPECT_EQ(http->gets[0].url, kReleaseUrl);
  EXPECT_EQ(http->gets[0].localFile, Dir() + QStringLiteral("ZEFOInfo"));
  EXPECT_EQ(http->gets[1].url, kBase + QStringLiteral("new%20fw.zefo"));
  EXPECT_EQ(http->gets[1].localFile, Dir() + QStringLiteral("new fw.zefo"));
  for (const auto& get : http->gets) EXPECT_EQ(get.noDataTimeoutMs, 8000);
  EXPECT_EQ(view.statuses.last(), QStringLiteral("Download Fertig"));
}

TEST_F(LookForUpdatesTest, ReleaseUrlIsNormalised) {
  Execute(MakeCheck(Dir(), QStringLiteral("http://h\\x y/")));
  ASSERT_FALSE(http->gets.isEmpty());
  EXPECT_EQ(http->gets[0].url, QStringLiteral("http://h/x%20y/ZEFOInfo"));
}

TEST_F(LookForUpdatesTest, ProgressOnlyOnChangeAndAfreshForEachDownload) {
  server.insert(kReleaseUrl, Release("fw.zefo"));
  server.insert(kFirmwareUrl, "12345");
  RunCheck();
  EXPECT_EQ(view.progress, (QVector<int>{0, 37, 100, 0, 37, 100}));
}

TEST_F(LookForUpdatesTest, UnsafeFileNameIsNeverJoinedToTheFolder) {
  const QByteArray names[] = {
      "", ".", "..", "../fw.zefo", "sub/fw.zefo", "..\\fw.zefo", QByteArray("fw\0.zefo", 8)};
  for (const QByteArray& name : names) {
    SCOPED_TRACE(name.toStdString());
    view = RecordingView();
    server.clear();
    server.insert(kReleaseUrl, Release(name, "ZEOF T4 FileSize=0"));
    // Whatever the name resolves to must not be asked for or written.
    server.insert(kBase + QString::fromLatin1(name), "");
    RunCheck();

    EXPECT_EQ(view.statuses,
              (QStringList{QStringLiteral("Download ZEFO Info"),
                           QStringLiteral("Release names an invalid firmware file")}));
    EXPECT_EQ(OutcomeState(), SelectManually);
    ASSERT_EQ(http->gets.size(), 1);
    EXPECT_EQ(http->gets[0].url, kReleaseUrl);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ZEFOInfo")});
  }
}

TEST_F(LookForUpdatesTest, UnreadableReleaseFileEndsWithOneManualHandOver) {
  // Too large to be a release file: the load refuses it.
  Put(QStringLiteral("ZEFOInfo"), QByteArray(2 * 1024 * 1024, 'x'));
  RunCheck();
  EXPECT_EQ(view.statuses, (QStringList{QStringLiteral("Download ZEFO Info"),
                                        QStringLiteral("Server not reachable"),
                                        QStringLiteral("ZEFO Info cannot be read")}));
  EXPECT_EQ(OutcomeState(), SelectManually);
  EXPECT_TRUE(view.handOvers.back().FileName.isEmpty());
}

TEST_F(LookForUpdatesTest, MissingDownloadFolderEndsWithManualChoice) {
  server.insert(kReleaseUrl, Release("fw.zefo"));
  server.insert(kFirmwareUrl, "12345");
  Execute(MakeCheck(Dir() + QStringLiteral("missing") + QDir::separator()));
  EXPECT_EQ(view.statuses.last(), QStringLiteral("Kein Server, keine lokalen Dateien"));
  EXPECT_EQ(OutcomeState(), SelectManually);
}

TEST_F(LookForUpdatesTest, AStopAbortsTheClientAndEndsTheCheck) {
  Put(QStringLiteral("ZEFOInfo"), Release("fw.zefo"));
  CheckUnderTest& shutDown = MakeCheck(Dir());
  EXPECT_FALSE(abort());
  mailbox.Close();  // as the window does when it closes
  shutDown.RequestStop();
  EXPECT_TRUE(abort());  // the client stops its transfer
  Execute(shutDown);
  EXPECT_EQ(http->gets.size(), 1);  // no firmware GET for a window that is gone
  EXPECT_TRUE(view.statuses.isEmpty());
  EXPECT_TRUE(view.handOvers.isEmpty());
}

// On its own thread: the posts arrive on the UI thread in order, and the end
// posted through the same mailbox comes after the one hand-over.
TEST_F(LookForUpdatesTest, RunsOnItsOwnThreadAndEndsAfterTheHandOver) {
  server.insert(kReleaseUrl, Release("fw.zefo"));
  server.insert(kFirmwareUrl, "12345");
  auto running = std::make_unique<TLookForUpdates>(Dir(), view, Factory(), fs, mailbox, kBase);
  bool finished = false;
  int handOversAtEnd = -1;
  running->SetOnEnded([&] {
    mailbox.Post([&] {
      finished = true;
      handOversAtEnd = view.handOvers.size();
    });
  });
  running->Start();
  // The guard only keeps a broken build from hanging.
  ASSERT_TRUE(PumpUntil([&] { return finished; }, 60000));
  EXPECT_EQ(handOversAtEnd, 1);
  EXPECT_EQ(view.handOvers.back().State, Ready);
  EXPECT_EQ(view.statuses.last(), QStringLiteral("Download Fertig"));
}

}  // namespace
