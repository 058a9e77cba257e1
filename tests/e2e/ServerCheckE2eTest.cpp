// The update-server check in the virtual LAN: the window's real HTTP client
// against the simulated update server, the download cache on disk, and what
// the window shows for a working, a missing and a failing server. Faults are
// switched on the simulator's control channel, so one LAN serves every case.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "app/MainForm.h"
#include "lab/LanSupport.h"
#include "support/PumpUntil.h"

static void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

const QString kReleaseFile = QStringLiteral("ZEFOInfo");

QStringList Sorted(QStringList names) {
  names.sort();
  return names;
}

std::optional<QByteArray> ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

void ServerFault(const QString& fault, const QJsonValue& value) {
  SimControl({{QStringLiteral("cmd"), QStringLiteral("server_fault")},
              {QStringLiteral("fault"), fault},
              {QStringLiteral("value"), value}});
}

class ServerCheckE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InsideLan()) GTEST_SKIP() << "runs inside tools/lan/run-in-lan.sh";
    release = SimInfo().value(QStringLiteral("release")).toObject();
    fileName = release.value(QStringLiteral("file_name")).toString();
  }

  void TearDown() override {
    if (!InsideLan()) return;
    CloseWindow();
    for (const char* fault : {"unreachable", "404", "cut_mid_download"})
      ServerFault(QString::fromLatin1(fault), QJsonValue::Null);
  }

  // A window on the same services, so every start shares one DownloadDir;
  // returns when its check has ended.
  void StartWindow() {
    CloseWindow();
    requestsBefore = Recorded(QStringLiteral("http_request")).size();
    responsesBefore = Recorded(QStringLiteral("http_response")).size();
    form = std::make_unique<TMainForm>(lan.Services());
    // The release GET of an unreachable server ends by its no-data time-out.
    ASSERT_TRUE(PumpUntil([&] { return form->UpdateCheckThread == nullptr; }, 30000));
  }
  void CloseWindow() {
    if (form) form->close();  // frees the discovery port for the next window
    form.reset();
  }

  QString DownloadDir() const {
    return lan.fs.appData + QDir::separator() + QStringLiteral("ZEFO_Downloads") +
           QDir::separator();
  }
  QStringList FilesInDownloadDir() const {
    return Sorted(QDir(DownloadDir()).entryList(QDir::Files | QDir::Hidden | QDir::System));
  }
  // The update server's requests or responses (`event`) since the window started.
  QList<QJsonObject> ServerEvents(const QString& event) const {
    QList<QJsonObject> events;
    const qsizetype before =
        event == QLatin1String("http_request") ? requestsBefore : responsesBefore;
    for (const QJsonObject& e : Recorded(event).mid(before))
      if (e.value(QStringLiteral("role")).toString() == QLatin1String("server")) events.append(e);
    return events;
  }
  QStringList FilesRequested() const {
    QStringList files;
    for (const QJsonObject& e : ServerEvents(QStringLiteral("http_request")))
      files << e.value(QStringLiteral("file")).toString();
    return files;
  }
  bool ButtonsVisible() const {
    return form->ButtonStartUpdate->isVisibleTo(form.get()) &&
           form->ButtonAktualisieren->isVisibleTo(form.get());
  }

  // "Server Download ready", both buttons, and the release's firmware on disk.
  void ExpectReady() {
    EXPECT_EQ(form->StatusLine(), QStringLiteral("Server Download ready"));
    EXPECT_TRUE(ButtonsVisible());
    EXPECT_EQ(form->ReleaseInfo.State, Ready);
    EXPECT_EQ(form->ReleaseInfo.VersionText, release.value(QStringLiteral("version")).toString());
    EXPECT_EQ(form->LabelAktFileName->text(), fileName);
    EXPECT_EQ(form->FirmwarePath, DownloadDir() + fileName);
    const std::optional<QByteArray> firmware = ReadFile(DownloadDir() + fileName);
    ASSERT_TRUE(firmware.has_value());
    EXPECT_EQ(firmware->size(), release.value(QStringLiteral("size")).toInteger());
    EXPECT_EQ(QCryptographicHash::hash(*firmware, QCryptographicHash::Sha256).toHex(),
              release.value(QStringLiteral("sha256")).toString().toLatin1());
  }
  void ExpectUnknownError() {
    EXPECT_EQ(form->StatusLine(), QStringLiteral("Unknown error!"));
    EXPECT_FALSE(form->ButtonStartUpdate->isVisibleTo(form.get()));
    EXPECT_FALSE(form->ButtonAktualisieren->isVisibleTo(form.get()));
    EXPECT_EQ(form->ReleaseInfo.State, DownloadFailed);
    EXPECT_EQ(form->FirmwarePath, DownloadDir() + fileName);
  }
  // The firmware response's field `key` as the server recorded it.
  QJsonValue FirmwareResponse(const char* key) const {
    for (const QJsonObject& e : ServerEvents(QStringLiteral("http_response")))
      if (e.value(QStringLiteral("file")).toString() == QLatin1String("firmware"))
        return e.value(QLatin1String(key));
    return {};
  }

  LanServices lan;
  std::unique_ptr<TMainForm> form;
  QJsonObject release;
  QString fileName;
  qsizetype requestsBefore = 0;
  qsizetype responsesBefore = 0;
};

TEST_F(ServerCheckE2e, FreshStartDownloadsBothFiles) {
  ASSERT_TRUE(FilesInDownloadDir().isEmpty());
  StartWindow();
  ExpectReady();
  EXPECT_EQ(FilesRequested(), (QStringList{QStringLiteral("release"), QStringLiteral("firmware")}));
  EXPECT_EQ(FilesInDownloadDir(), Sorted({fileName, kReleaseFile}));
}

// Neither a server that cannot be reached nor one that answers the release
// with an error page touches the cache; the start is as ready as before.
TEST_F(ServerCheckE2e, LaterStartWithoutServerUsesTheCache) {
  StartWindow();
  ExpectReady();
  const std::optional<QByteArray> cachedRelease = ReadFile(DownloadDir() + kReleaseFile);
  ASSERT_TRUE(cachedRelease.has_value());

  struct Case {
    const char* name;
    const char* fault;
    QJsonValue value;
  } cases[] = {{"unreachable", "unreachable", true}, {"404 for the release", "404", "release"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFault(QString::fromLatin1(c.fault), c.value);
    StartWindow();
    ExpectReady();
    EXPECT_FALSE(FilesRequested().contains(QStringLiteral("firmware")));
    EXPECT_EQ(ReadFile(DownloadDir() + kReleaseFile), cachedRelease);
    EXPECT_EQ(FilesInDownloadDir(), Sorted({fileName, kReleaseFile}));
    ServerFault(QString::fromLatin1(c.fault), QJsonValue::Null);
  }
}

TEST_F(ServerCheckE2e, FirmwareAnswered404IsUnknownErrorAndStoresNothing) {
  ServerFault(QStringLiteral("404"), QStringLiteral("firmware"));
  StartWindow();
  ExpectUnknownError();
  EXPECT_EQ(FirmwareResponse("status").toInt(), 404);
  EXPECT_EQ(FilesInDownloadDir(), QStringList{kReleaseFile}) << "no error page as firmware";
}

// A download cut part-way leaves neither a partial firmware file nor its
// temporary file; the release and the firmware of an earlier release stay as
// they were, and the next start fetches the firmware whole.
TEST_F(ServerCheckE2e, CutDownloadLeavesTheCacheIntact) {
  const QString earlier = QStringLiteral("ZEFO_T4_1.3-0001.zefo");
  const QByteArray earlierBytes(4096, '\x5a');
  ASSERT_TRUE(QDir().mkpath(DownloadDir()));
  {
    QFile file(DownloadDir() + earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(earlierBytes);
  }
  ServerFault(QStringLiteral("cut_mid_download"), 0.5);
  StartWindow();
  ExpectUnknownError();
  EXPECT_EQ(FirmwareResponse("outcome").toString(), QStringLiteral("cut"));
  EXPECT_EQ(FilesInDownloadDir(), Sorted({earlier, kReleaseFile}));
  EXPECT_EQ(ReadFile(DownloadDir() + earlier), earlierBytes);
  const std::optional<QByteArray> releaseAfterCut = ReadFile(DownloadDir() + kReleaseFile);

  ServerFault(QStringLiteral("cut_mid_download"), QJsonValue::Null);
  StartWindow();
  ExpectReady();
  EXPECT_EQ(ReadFile(DownloadDir() + kReleaseFile), releaseAfterCut) << "the release was whole";
  EXPECT_EQ(ReadFile(DownloadDir() + earlier), earlierBytes);
}

}  // namespace
