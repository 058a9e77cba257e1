// TSendFTP on its own thread with scripted clients: the reports of a whole
// job, failures before and after "ubifs is ready" with the texts they give, a
// missing firmware file, what the clients are asked, and a stop in the
// middle of an upload.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>
#include <optional>

#include <gtest/gtest.h>

#include "support/PumpUntil.h"

#include "fakes/FakeDesktop.h"
#include "fakes/ScriptedFtpClient.h"
#include "fakes/ScriptedStreamingHttpClient.h"
#include "platform/UiMailbox.h"
#include "update/JobTexts.h"
#include "update/SendFtp.h"

namespace {

// This guard makes a hung job fail the surrounding ASSERT after 60 seconds instead of blocking the
// test run forever.
constexpr int kHangGuardMs = 60000;

bool PumpUntil(const std::function<bool()>& done) {
  return ::PumpUntil(done, kHangGuardMs);
}

// Reported holds one report as the UI thread received it. The defaulted == lets whole vectors be
// compared with EXPECT_EQ, and PrintTo makes gtest print a failing report as host, quoted text and
// status.
struct Reported {
  QString host;
  QString text;
  int status;
  bool operator==(const Reported&) const = default;
};

void PrintTo(const Reported& r, std::ostream* os) {
  *os << r.host.toStdString() << " \"" << r.text.toStdString() << "\" " << r.status;
}

// The job is expected to hand kLocal to both clients as the local address, and kHost as the
// device.
const QString kHost = QStringLiteral("10.0.0.7");
const QString kLocal = QStringLiteral("10.0.0.1");
const QString kDone = QStringLiteral("Done! Resetting, please wait!");
using E = HttpScript;

class SendFtpTest : public ::testing::Test {
 protected:
  // The local file name differs from the remote name "firmware.zefo" that the clients are later
  // asked for, so that check shows the remote name does not come from the local one.
  void SetUp() override {
    firmware = files.dir.filePath(QStringLiteral("ZEFO_T4_1.4-2105.zefo"));
    QFile f(firmware);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("firmware");
  }

  // Both factories read the shared ftp and http scripts, so a test must fill those before Run. The
  // FTP factory counts the clients it makes and hands its abort check to the scripted client,
  // which the stop test depends on. The HTTP factory drops its abort check.
  SendFtpServices Services() {
    return SendFtpServices{files,
                           [this](std::function<bool()> abort) {
                             ++ftpClientsMade;
                             return std::make_unique<ScriptedFtpClient>(ftp, std::move(abort));
                           },
                           [this](std::function<bool()>) {
                             return std::make_unique<ScriptedStreamingHttpClient>(http);
                           }};
  }

  // A job whose reports and end are posted to this (the UI) thread, as the
  // update run does.
  std::unique_ptr<TSendFTP> MakeJob(const QString& remotePath, const QString& path) {
    auto job = std::make_unique<TSendFTP>(kLocal, kHost, remotePath, path, Services());
    // Each report is appended through the mailbox, so reports is only touched on the UI thread and
    // in the order the job posted.
    job->OnTransferInfo = [this](const QString& host, const QString& text, int status) {
      mailbox.Post([this, host, text, status] { reports.append({host, text, status}); });
    };
    TSendFTP* self = job.get();
    job->SetOnEnded(
        [this, self] { mailbox.Post([this, outcome = self->Outcome()] { end = outcome; }); });
    return job;
  }

  // Runs one job to its end; the reports as the UI thread saw them.
  void Run(const QString& remotePath = QString(), const QString& path = QString()) {
    // A null path means the firmware written in SetUp. The job is destroyed on return, after its
    // end has reached this thread.
    auto job = MakeJob(remotePath, path.isNull() ? firmware : path);
    job->Start();
    ASSERT_TRUE(PumpUntil([this] { return end.has_value(); }));
  }

  UiMailbox mailbox;
  TempFileSystem files;
  QString firmware;
  FtpScript ftp;
  HttpScript http;
  int ftpClientsMade = 0;
  QVector<Reported> reports;
  std::optional<JobOutcome> end;
};

QVector<Reported> At(const QVector<std::pair<QString, int>>& texts) {
  QVector<Reported> out;
  for (const auto& [text, status] : texts) out.append({kHost, text, status});
  return out;
}

// What a device that installs normally streams.
QVector<HttpScript::Event> NormalAnswer() {
  // Each line ends in CRLF. The expected reports show the first two lines turned into fixed texts,
  // while the kernel line is passed on with only LF.
  return {E::Connection(ConnectionEvent::Connected), E::Piece("Update Script started\r\n"),
          E::Piece("ubifs is ready\r\n"), E::Piece("Writing kernel\r\n"),
          E::Connection(ConnectionEvent::Disconnected)};
}

// Reading the expected list: uploads and preparation carry status 2 and "Please wait" carries
// status 3. "Prepare Update" comes twice, once before the request and once on connecting. "Update
// Script started" becomes "Update Script", and the disconnect after ubifs gives kDone twice with
// status 4.
TEST_F(SendFtpTest, WholeJobReportsEveryStepAndEndsWithResettingTwice) {
  ftp.percents = {0, 50, 100};
  http.events = NormalAnswer();
  Run();
  const auto expected = At({{"Upload 0%", 2},
                            {"Upload 50%", 2},
                            {"Upload 100%", 2},
                            {"Prepare Update", 2},
                            {"Prepare Update", 2},
                            {"Update Script", 2},
                            {"Please wait", 3},
                            {"Writing kernel\n", 3},
                            {kDone, 4},
                            {kDone, 4}});
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(end->result, JobOutcome::Result::Succeeded);
  EXPECT_EQ(FailureText(*end), QString());
}

TEST_F(SendFtpTest, FailureBeforeUbifsEndsWithItsStepAndReason) {
  struct Case {
    const char* name;
    std::optional<PlatformError> ftpError;
    QVector<HttpScript::Event> answer;
    std::optional<PlatformError> httpError;
    QVector<Reported> expected;
    JobOutcome::Result result;
    QString text;  // what the row shows at the end
  };
  // The platform's own message for a timeout never reaches the row. Both FTP and HTTP timeouts end
  // as "no answer from device".
  const PlatformError timeout(ErrorKind::Timeout, "no answer from 10.0.0.7:21");
  const auto connected = E::Connection(ConnectionEvent::Connected);
  const Case cases[] = {
      {"upload silent",
       timeout,
       {},
       {},
       At({{"Upload 50%", 2}}),
       JobOutcome::Result::UploadFailed,
       "ERROR! Upload failed: no answer from device"},
      {"log-in refused",
       PlatformError(ErrorKind::Refused, ""),
       {},
       {},
       At({{"Upload 50%", 2}}),
       JobOutcome::Result::UploadFailed,
       "ERROR! Upload failed: log-in refused"},
      {"remote directory missing",
       PlatformError(ErrorKind::Protocol, "remote directory missing"),
       {},
       {},
       At({{"Upload 50%", 2}}),
       JobOutcome::Result::UploadFailed,
       "ERROR! Upload failed: remote directory missing"},
      {"installation request cannot connect",
       {},
       {E::Connection(ConnectionEvent::ConnectFailed, "connection refused")},
       PlatformError(ErrorKind::Network, "connection refused"),
       At({{"Upload 50%", 2}, {"Prepare Update", 2}, {"ERROR! Please reset and try again!", 2}}),
       JobOutcome::Result::InstallationRequestFailed,
       "ERROR! Installation request failed: connection refused"},
      {"installation request silent before ubifs",
       {},
       {connected, E::Piece("Update Script started\r\n")},
       timeout,
       At({{"Upload 50%", 2}, {"Prepare Update", 2}, {"Prepare Update", 2}, {"Update Script", 2}}),
       JobOutcome::Result::InstallationRequestFailed,
       "ERROR! Installation request failed: no answer from device"},
      {"installation refused by an error status",
       {},
       {connected},
       PlatformError(ErrorKind::Protocol, "HTTP status 500"),
       At({{"Upload 50%", 2}, {"Prepare Update", 2}, {"Prepare Update", 2}}),
       JobOutcome::Result::InstallationRequestFailed,
       "ERROR! Installation request failed: HTTP status 500"},
  };
  // Each case resets the scripts, the reports and end, because the scripts also record what was
  // asked and end is what Run waits on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ftp = FtpScript{};
    ftp.percents = {50};
    ftp.error = c.ftpError;
    http = HttpScript{};
    http.events = c.answer;
    http.error = c.httpError;
    reports.clear();
    end.reset();
    Run();
    EXPECT_EQ(reports, c.expected);
    EXPECT_EQ(end->result, c.result);
    EXPECT_TRUE(end->Failed());
    EXPECT_EQ(FailureText(*end), c.text);
    // An installation request is posted once when the upload succeeds, and never after an upload
    // fails.
    EXPECT_EQ(http.posts, c.ftpError ? 0 : 1);
  }
}

// After "ubifs is ready", a dropped connection counts as the device restarting. The job succeeds,
// and the last report stays the kernel line with no kDone.
TEST_F(SendFtpTest, FailureAfterUbifsIsTheDeviceRestartingAndAddsNoReport) {
  ftp.percents = {100};
  http.events = {E::Connection(ConnectionEvent::Connected), E::Piece("ubifs is ready\r\n"),
                 E::Piece("Writing kernel\r\n")};
  http.error = PlatformError(ErrorKind::Network, "Connection reset by peer");
  Run();
  EXPECT_EQ(reports.last(), (Reported{kHost, "Writing kernel\n", 3}));
  EXPECT_EQ(end->result, JobOutcome::Result::Succeeded);
}

// A missing firmware file ends the job before any report, before any FTP client is made and before
// any request is posted.
TEST_F(SendFtpTest, MissingFirmwareFileEndsAtOnceAndMakesNoClient) {
  Run(QString(), files.dir.filePath(QStringLiteral("gone.zefo")));
  EXPECT_TRUE(reports.isEmpty());
  EXPECT_EQ(end->result, JobOutcome::Result::FirmwareMissing);
  EXPECT_EQ(FailureText(*end), "ERROR! Firmware file not found");
  EXPECT_EQ(ftpClientsMade, 0);
  EXPECT_EQ(http.posts, 0);
}

TEST_F(SendFtpTest, ClientsAreAskedForTheDeviceDirectoryFileAndTimeOuts) {
  // The remote directory is passed through as given, even when it is empty. The clients are asked
  // for port 21, an FTP no-response limit of 2000 and an HTTP no-data limit of 90000. The URL is
  // built from the device address.
  for (const QString& dir : {QStringLiteral("/update"), QString()}) {
    SCOPED_TRACE(dir.toStdString());
    // end must be cleared each round, since Run waits for it to be set again.
    end.reset();
    Run(dir);
    EXPECT_EQ(ftp.asked.remoteHost, kHost);
    EXPECT_EQ(ftp.asked.port, 21);
    EXPECT_EQ(ftp.asked.localHost, kLocal);
    EXPECT_EQ(ftp.asked.remotePath, dir);
    EXPECT_EQ(ftp.asked.localFile, firmware);
    EXPECT_EQ(ftp.asked.remoteFile, "firmware.zefo");
    EXPECT_EQ(ftp.asked.noResponseTimeoutMs, 2000);
    EXPECT_EQ(http.url, "http://10.0.0.7/cgi-bin/zefo_webservice.cgi?action=102");
    EXPECT_EQ(http.localHost, kLocal);
    EXPECT_EQ(http.noDataTimeoutMs, 90000);
  }
}

TEST_F(SendFtpTest, StopDuringUploadEndsTheJobAsStoppedWithoutFurtherReports) {
  ftp.percents = {10};
  // The scripted client reports 10% and then waits until the job's abort check turns true.
  ftp.blockUntilAborted = true;
  auto job = MakeJob(QString(), firmware);
  job->Start();
  ASSERT_TRUE(PumpUntil([this] { return !reports.isEmpty(); }));
  job->Stop();  // returns once the thread has ended: the abort check reached the client
  EXPECT_EQ(job->Outcome().result, JobOutcome::Result::Stopped);
  // Stop has already set the outcome, but the ended call still goes through the mailbox, so it
  // must be pumped before end is filled.
  ASSERT_TRUE(PumpUntil([this] { return end.has_value(); }));
  EXPECT_EQ(reports, At({{"Upload 10%", 2}}));
  EXPECT_EQ(http.posts, 0);
}

}  // namespace
