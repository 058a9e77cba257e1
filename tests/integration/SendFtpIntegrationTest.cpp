// One TSendFTP with the real libcurl clients against loopback stand-ins for a
// device: the FTP service (servers/ftp_upload_server.py, log-in directory
// "/login" beside an absolute "/update") and the installation answer
// (servers/install_answer_server.py, which sends each piece only after the
// job has reported the one before).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "support/PumpUntil.h"

#include "integration/servers/ScriptServer.h"
#include "platform/CurlFtpClient.h"
#include "platform/CurlHttpClient.h"
#include "platform/LocalFileSystem.h"
#include "platform/UiThreadGate.h"
#include "update/SendFtp.h"

namespace {

constexpr int kHangGuardMs = 120000;

bool PumpUntil(const std::function<bool()>& done) { return PumpUntilOrGuard(done, kHangGuardMs); }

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
    SendFtpServices services{gate, fileSystem,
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

  // Runs one job to its end notification. Each piece report lets the
  // installation server send its next piece.
  void Run(const QString& remotePath) {
    auto* job = new TSendFTP("127.0.0.1", "127.0.0.1", remotePath, firmwarePath, Services());
    job->OnTransferInfo = [this](const QString& host, const QString& text, int status) {
      EXPECT_EQ(host, "127.0.0.1");
      reports.append({text, status});
      if (piecesSeen < kPieceReports.size() && text == kPieceReports[piecesSeen]) {
        ++piecesSeen;
        QFile(steps.filePath(QString("go%1").arg(piecesSeen))).open(QIODevice::WriteOnly);
      }
    };
    job->SetOnTerminate([this](WorkerThread& sender) {
      const auto& j = static_cast<const TSendFTP&>(sender);
      end = Reported{j.InfoText(), j.Status()};
      endHost = j.RemoteHost();
    });
    job->Start();
    ASSERT_TRUE(PumpUntil([this] { return end.has_value(); })) << "the job did not end";
  }

  QStringList Requests() const {
    if (!QFile::exists(steps.filePath("requests"))) return {};
    return QString::fromUtf8(ReadAll(steps.filePath("requests"))).split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir root;   // the FTP server's "/"
  QTemporaryDir files;  // the local firmware file and the FTP log
  QTemporaryDir steps;  // the installation server's step files
  QString firmwarePath;
  UiThreadGate gate;
  LocalFileSystem fileSystem;
  std::unique_ptr<ScriptServer> ftp, http;
  QVector<Reported> reports;
  int piecesSeen = 0;
  std::optional<Reported> end;
  QString endHost;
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
    EXPECT_EQ(*end, installation.last());
    EXPECT_EQ(endHost, "127.0.0.1");
  }
}

TEST_F(SendFtpIntegrationTest, UploadFailuresEndWithOneErrorReportAndTheRowMarked) {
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
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), (Reported{c.text, 1}));
    for (int k = 0; k + 1 < reports.size(); ++k) {
      EXPECT_TRUE(reports[k].text.startsWith("Upload ")) << reports[k].text.toStdString();
    }
    EXPECT_EQ(*end, reports.last());
    EXPECT_TRUE(Requests().isEmpty());
  }
}

}  // namespace
