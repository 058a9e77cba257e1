// One TSendFTP with the real libcurl clients against loopback stand-ins for a
// device: the FTP service (servers/ftp_upload_server.py, log-in directory
// "/login" beside an absolute "/update") and the installation answer
// (servers/install_answer_server.py, which sends each piece only after the
// job's report of the one before was applied on the UI thread); and an upload
// that goes on while the UI thread is busy.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "support/PumpUntil.h"

#include "integration/servers/ScriptServer.h"
#include "platform/CurlFtpClient.h"
#include "platform/CurlHttpClient.h"
#include "platform/LocalFileSystem.h"
#include "platform/UiMailbox.h"
#include "update/JobTexts.h"
#include "update/SendFtp.h"

namespace {

constexpr int kHangGuardMs = 120000;

bool PumpUntil(const std::function<bool()>& done) {
  return ::PumpUntil(done, kHangGuardMs);
}

QByteArray Firmware(int size) {
  QByteArray data(size, '\0');
  for (int i = 0; i < size; ++i) data[i] = char((qint64(i) * 131 + i / 509) & 0xff);
  return data;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

struct Reported {
  QString text;
  int status;
  bool operator==(const Reported&) const = default;
};

void PrintTo(const Reported& r, std::ostream* os) {
  *os << '"' << r.text.toStdString() << "\" " << r.status;
}

// The piece reports the answer of install_answer_server.py gives, in order.
const QStringList kPieceReports = {"Update Script", "Checking firmware.zefo\n", "Please wait",
                                   "Writing kernel\nWriting root file system\r\n",
                                   "Update finished, rebooting\n"};

class SendFtpIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid() && files.isValid() && steps.isValid());
    QDir(root.path()).mkpath("update");
    firmwarePath = files.filePath("ZEFO_T4_1.4-2105.zefo");
  }

  void StartServers(const QString& ftpMode) {
    ftp = std::make_unique<ScriptServer>(
        "ftp_upload_server.py", QStringList{root.path(), files.filePath("ftp.log"), ftpMode});
    http = std::make_unique<ScriptServer>("install_answer_server.py", QStringList{steps.path()});
    ASSERT_NE(ftp->port(), 0) << "the FTP server did not start";
    ASSERT_NE(http->port(), 0) << "the installation server did not start";
  }

  SendFtpServices Services() {
    SendFtpServices services{fileSystem,
                             [](std::function<bool()> abort) {
                               auto client = std::make_unique<CurlFtpClient>();
                               client->SetAbortCheck(std::move(abort));
                               return client;
                             },
                             [](std::function<bool()> abort) {
                               auto client = std::make_unique<CurlHttpClient>();
                               client->SetAbortCheck(std::move(abort));
                               return client;
                             }};
    services.ftpPort = ftp->port();
    services.httpPort = http->port();
    return services;
  }

  // A job whose reports and end are posted to the UI thread, as the update
  // run does. Each applied piece report lets the installation server send
  // its next piece. `uploadDone` is set on the job's own thread.
  std::unique_ptr<TSendFTP> MakeJob(const QString& remotePath) {
    auto job =
        std::make_unique<TSendFTP>("127.0.0.1", "127.0.0.1", remotePath, firmwarePath, Services());
    job->OnTransferInfo = [this](const QString& host, const QString& text, int status) {
      if (text == PrepareUpdateText()) uploadDone = true;
      mailbox.Post([this, host, text, status] { Apply(host, text, status); });
    };
    TSendFTP* self = job.get();
    job->SetOnEnded(
        [this, self] { mailbox.Post([this, outcome = self->Outcome()] { end = outcome; }); });
    return job;
  }

  void Apply(const QString& host, const QString& text, int status) {
    EXPECT_EQ(host, "127.0.0.1");
    reports.append({text, status});
    if (piecesSeen < kPieceReports.size() && text == kPieceReports[piecesSeen]) {
      ++piecesSeen;
      QFile(steps.filePath(QString("go%1").arg(piecesSeen))).open(QIODevice::WriteOnly);
    }
  }

  // Runs one job to its end.
  void Run(const QString& remotePath) {
    auto job = MakeJob(remotePath);
    job->Start();
    ASSERT_TRUE(PumpUntil([this] { return end.has_value(); })) << "the job did not end";
  }

  // Checks the reports of a whole, successful job.
  void ExpectWholeJob() {
    // Upload percentages rise to 100 in state 2, then the installation steps.
    int i = 0;
    int last = -1;
    for (; i < reports.size() && reports[i].text.startsWith("Upload "); ++i) {
      const int percent = reports[i].text.mid(7).chopped(1).toInt();
      EXPECT_GT(percent, last) << reports[i].text.toStdString();
      EXPECT_EQ(reports[i].status, 2);
      last = percent;
    }
    EXPECT_EQ(last, 100);
    const QVector<Reported> installation = {{"Prepare Update", 2},
                                            {"Prepare Update", 2},
                                            {kPieceReports[0], 2},
                                            {kPieceReports[1], 2},
                                            {kPieceReports[2], 3},
                                            {kPieceReports[3], 3},
                                            {kPieceReports[4], 3},
                                            {"Done! Resetting, please wait!", 4},
                                            {"Done! Resetting, please wait!", 4}};
    EXPECT_EQ(reports.mid(i), installation);
    EXPECT_EQ(end->result, JobOutcome::Result::Succeeded);
  }

  QStringList Requests() const {
    if (!QFile::exists(steps.filePath("requests"))) return {};
    return QString::fromUtf8(ReadAll(steps.filePath("requests"))).split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir root;   // the FTP server's "/"
  QTemporaryDir files;  // the local firmware file and the FTP log
  QTemporaryDir steps;  // the installation server's step files
  QString firmwarePath;
  UiMailbox mailbox;
  LocalFileSystem fileSystem;
  std::unique_ptr<ScriptServer> ftp, http;
  QVector<Reported> reports;
  int piecesSeen = 0;
  std::optional<JobOutcome> end;
  std::atomic<bool> uploadDone{false};
};

TEST_F(SendFtpIntegrationTest, UploadsIntoTheDirectoryAndFollowsTheAnswerPieceByPiece) {
  const struct {
    const char* name;
    QString remotePath;
    QString stored, notStored;
  } cases[] = {{"log-in directory, replacing an older file", "", "login/firmware.zefo",
                "update/firmware.zefo"},
               {"absolute /update", "/update", "update/firmware.zefo", "login/firmware.zefo"}};
  const QByteArray firmware = Firmware(3 * 1024 * 1024 + 17);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(root.path()).removeRecursively();
    QDir().mkpath(root.filePath("login"));
    QDir().mkpath(root.filePath("update"));
    Write(root.filePath("login/firmware.zefo"), "an older firmware");
    QDir(steps.path()).removeRecursively();
    QDir().mkpath(steps.path());
    Write(firmwarePath, firmware);
    reports.clear();
    piecesSeen = 0;
    end.reset();
    StartServers("normal");
    Run(c.remotePath);

    EXPECT_TRUE(ReadAll(root.filePath(c.stored)) == firmware) << "not byte-identical";
    if (c.remotePath == "/update") {
      EXPECT_EQ(ReadAll(root.filePath(c.notStored)), "an older firmware");
    } else {
      EXPECT_FALSE(QFile::exists(root.filePath(c.notStored)));
    }
    EXPECT_EQ(Requests(), QStringList({"POST /cgi-bin/zefo_webservice.cgi?action=102 0"}));

    ExpectWholeJob();
  }
}

TEST_F(SendFtpIntegrationTest, UploadFailuresEndWithTheirReason) {
  const struct {
    const char* name;
    QString mode;
    int size;
    QString text;
  } cases[] = {
      {"log-in refused", "noanon", 1000, "ERROR! Upload failed: log-in refused"},
      // The server stops reading; the file fills every buffer on the way.
      {"device stops taking the file", "stall", 48 * 1024 * 1024,
       "ERROR! Upload failed: no answer from device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(firmwarePath, Firmware(c.size));
    reports.clear();
    end.reset();
    StartServers(c.mode);
    Run("/update");
    EXPECT_EQ(end->result, JobOutcome::Result::UploadFailed);
    EXPECT_EQ(FailureText(*end), c.text);
    for (const Reported& r : reports)
      EXPECT_TRUE(r.text.startsWith("Upload ")) << r.text.toStdString();
    EXPECT_TRUE(Requests().isEmpty());
  }
}

// The UI thread is busy (it serves no event) while a job uploads: the upload
// runs to its end meanwhile, no report is applied before the UI thread is
// back, and then every report arrives in order.
TEST_F(SendFtpIntegrationTest, AnUploadFinishesWhileTheUiThreadIsBusy) {
  const QByteArray firmware = Firmware(8 * 1024 * 1024);
  Write(firmwarePath, firmware);
  StartServers("normal");
  auto job = MakeJob("/update");
  job->Start();
  // Busy for a second, and longer if a slow machine needs it to upload.
  QThread::sleep(1);
  QDeadlineTimer guard(kHangGuardMs);
  while (!uploadDone && !guard.hasExpired()) QThread::msleep(10);
  ASSERT_TRUE(uploadDone) << "the upload waited for the UI thread";
  EXPECT_TRUE(reports.isEmpty());
  EXPECT_TRUE(ReadAll(root.filePath("update/firmware.zefo")) == firmware);

  ASSERT_TRUE(PumpUntil([this] { return end.has_value(); })) << "the job did not end";
  ExpectWholeJob();
}

}  // namespace
