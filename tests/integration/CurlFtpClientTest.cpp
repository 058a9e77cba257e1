// The libcurl FTP client against a loopback pyftpdlib server standing in for
// a device (servers/ftp_upload_server.py): the anonymous log-in lands in
// "/login", and "/update" is an absolute directory beside it.
#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

#include "integration/servers/ScriptServer.h"
#include "platform/CurlFtpClient.h"
#include "platform/PlatformError.h"

namespace {

// Builds deterministic bytes. The i / 251 term shifts the pattern every 251 bytes, so the data
// does not repeat every 256 bytes. For example, at i = 251 the result is (1757 + 1) & 0xff = 222,
// not 221.
QByteArray Firmware(int size) {
  QByteArray data(size, '\0');
  for (int i = 0; i < size; ++i) data[i] = char((i * 7 + i / 251) & 0xff);
  return data;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // A missing file reads as "<missing>", so a comparison with the firmware fails rather than
  // matching empty data.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& data) {
  QFile file(path);
  // ASSERT_TRUE in a void helper only returns from the helper, so the caller carries on after a
  // failed open.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

class CurlFtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root_.isValid() && files_.isValid()); }

  // Starts the device stand-in; "update" creates the absolute "/update".
  void StartServer(const QString& mode, bool withUpdateDir = true) {
    // Creates "update" under the server's root, which the server sees as the absolute directory
    // "/update".
    if (withUpdateDir) QDir(root_.path()).mkpath(QStringLiteral("update"));
    server_ = std::make_unique<ScriptServer>(QStringLiteral("ftp_upload_server.py"),
                                             QStringList{root_.path(), LogPath(), mode});
    // A port of 0 means the script server did not come up.
    ASSERT_NE(server_->port(), 0) << "the FTP server did not start";
  }

  FtpUpload UploadOf(const QByteArray& firmware, const QString& remotePath = {}) {
    const QString local = files_.filePath(QStringLiteral("local.zefo"));
    Write(local, firmware);
    FtpUpload upload;
    upload.remoteHost = QStringLiteral("127.0.0.1");
    // With no server running the port stays 0, and the failure cases then set the port themselves
    // through change.
    upload.port = server_ ? server_->port() : 0;
    upload.remotePath = remotePath;
    upload.localFile = local;
    upload.remoteFile = QStringLiteral("firmware.zefo");
    upload.noResponseTimeoutMs = 2000;
    return upload;
  }

  QString LogPath() const { return files_.filePath(QStringLiteral("server.log")); }
  // Returns one entry per line of the server's log, with empty lines dropped.
  QStringList Log() const {
    return QString::fromUtf8(ReadAll(LogPath())).split('\n', Qt::SkipEmptyParts);
  }
  QString Stored(const QString& relative) const { return root_.filePath(relative); }

  QTemporaryDir root_;   // the server's "/"
  QTemporaryDir files_;  // local files and the server's log
  std::unique_ptr<ScriptServer> server_;
};

TEST_F(CurlFtpClientTest, StoresFirmwareInChosenDirectory) {
  StartServer(QStringLiteral("normal"));
  struct Case {
    const char* name;
    QString remotePath;
    QString storedAs;
    bool existsBefore;
  };
  const std::vector<Case> cases = {
      {"log-in directory", "", "login/firmware.zefo", false},
      {"absolute /update", "/update", "update/firmware.zefo", false},
      {"replaces an existing file", "/update", "update/firmware.zefo", true},
  };
  // The 17 extra bytes leave the last piece of the file only partly filled.
  const QByteArray firmware = Firmware(3 * 1024 * 1024 + 17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existsBefore) Write(Stored(c.storedAs), QByteArray(5 * 1024 * 1024, 'x'));
    std::vector<int> percents;
    CurlFtpClient client;
    client.Upload(UploadOf(firmware, c.remotePath), [&](int p) { percents.push_back(p); });
    EXPECT_TRUE(ReadAll(Stored(c.storedAs)) == firmware);
    ASSERT_FALSE(percents.empty());
    // Strictly increasing percentages from 0 to 100 can number at most 101.
    EXPECT_LE(percents.size(), 101u);
    EXPECT_EQ(percents.back(), 100);
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
  }
}

TEST_F(CurlFtpClientTest, ConnectionStaysOpenUntilClientIsDestroyed) {
  StartServer(QStringLiteral("normal"));
  auto client = std::make_unique<CurlFtpClient>();
  client->Upload(UploadOf(Firmware(1000)), nullptr);
  QThread::msleep(300);  // a log-off or close would reach the server by now
  // The log shows only the connection and the store. There is no log-off or disconnect while the
  // client still exists.
  EXPECT_EQ(Log(), (QStringList{"connect 127.0.0.1", "stored login/firmware.zefo"}));

  // Destroying the client must close the connection. The log is polled every 20 ms for up to 10
  // seconds.
  client.reset();
  QDeadlineTimer deadline(10000);
  while (!Log().contains(QStringLiteral("disconnect")) && !deadline.hasExpired())
    QThread::msleep(20);
  EXPECT_TRUE(Log().contains(QStringLiteral("disconnect"))) << Log().join(", ").toStdString();
}

// Each reply comes within the time-out, all of them together take longer:
// replies count as the device answering, not only moving file bytes.
TEST_F(CurlFtpClientTest, SlowRepliesWithinTimeoutSucceed) {
  StartServer(QStringLiteral("slow"));
  CurlFtpClient client;
  client.Upload(UploadOf(Firmware(1000), "/update"), nullptr);
  EXPECT_TRUE(ReadAll(Stored("update/firmware.zefo")) == Firmware(1000));
}

TEST_F(CurlFtpClientTest, BindsToChosenLocalAddress) {
  StartServer(QStringLiteral("normal"));
  FtpUpload upload = UploadOf(Firmware(200000));
  upload.localHost = QStringLiteral("127.0.0.2");  // data connection too, or the server refuses it
  CurlFtpClient client;
  client.Upload(upload, nullptr);
  // The first log line shows the source address the server saw.
  EXPECT_EQ(Log().value(0), QStringLiteral("connect 127.0.0.2"));
  EXPECT_TRUE(ReadAll(Stored("login/firmware.zefo")) == Firmware(200000));
}

TEST_F(CurlFtpClientTest, FailuresHaveKindAndShortMessage) {
  struct Case {
    const char* name;
    QString mode;  // empty: no server
    bool withUpdateDir;
    std::function<void(FtpUpload&)> change;
    ErrorKind kind;
    QString message;
  };
  // The kernel accepts connections to this listener, but nothing ever sends the greeting, so the
  // client can only time out.
  QTcpServer silent;  // accepts, never greets
  silent.listen(QHostAddress::LocalHost, 0);
  // Listening picks a free port, and closing right after leaves nothing listening there, which
  // gives "connection refused".
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  const quint16 closedPort = closed.serverPort();
  closed.close();

  const std::vector<Case> cases = {
      {"log-in refused", "noanon", true, nullptr, ErrorKind::Refused, "log-in refused"},
      {"no /update directory", "normal", false, [](FtpUpload& u) { u.remotePath = "/update"; },
       ErrorKind::Protocol, "directory /update missing"},
      {"nothing listens", "", false, [&](FtpUpload& u) { u.port = closedPort; }, ErrorKind::Network,
       "connection refused"},
      {"device never greets", "", false,
       [&](FtpUpload& u) {
         u.port = silent.serverPort();
         u.noResponseTimeoutMs = 500;
       },
       ErrorKind::Timeout, "no answer from device"},
      {"local address not on this host", "normal", true,
       [](FtpUpload& u) { u.localHost = "192.0.2.1"; }, ErrorKind::Network,
       "cannot use local address 192.0.2.1"},
      {"local file missing", "normal", true,
       [this](FtpUpload& u) { u.localFile = files_.filePath("none.zefo"); }, ErrorKind::Io,
       "cannot read local file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes and recreates the root for each case, so whether "/update" exists depends only on that
    // case's withUpdateDir.
    QDir(root_.path()).removeRecursively();
    QDir().mkpath(root_.path());
    // Stops the previous case's server before another one may start.
    server_.reset();
    // An empty mode runs the case with no server, using the listeners above.
    if (!c.mode.isEmpty()) StartServer(c.mode, c.withUpdateDir);
    FtpUpload upload = UploadOf(Firmware(100000));
    if (c.change) c.change(upload);
    CurlFtpClient client;
    try {
      client.Upload(upload, nullptr);
      // Reaching this line means Upload returned without throwing.
      ADD_FAILURE() << "upload succeeded";
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.kind(), c.kind) << error.what();
      // Compared as std::string so that a mismatch prints readable text.
      EXPECT_EQ(error.message().toStdString(), c.message.toStdString());
    }
  }
}

// The server stops reading after 256 KiB; the file is large enough to fill
// every socket buffer on the way, so no byte moves any more.
class CurlFtpStallTest : public CurlFtpClientTest {
 protected:
  // 48 MiB, far more than the 256 KiB the server reads plus the socket buffers between them.
  static constexpr int kFirmwareBytes = 48 * 1024 * 1024;
};

TEST_F(CurlFtpStallTest, StalledUploadEndsWithTimeout) {
  StartServer(QStringLiteral("stall"));
  CurlFtpClient client;
  int lastPercent = -1;
  try {
    client.Upload(UploadOf(Firmware(kFirmwareBytes), "/update"), [&](int p) { lastPercent = p; });
    ADD_FAILURE() << "upload succeeded";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::Timeout) << error.what();
    EXPECT_EQ(error.message().toStdString(), "no answer from device");
  }
  // Progress was reported at least once and stopped short of 100.
  EXPECT_GE(lastPercent, 0);
  EXPECT_LT(lastPercent, 100);
}

TEST_F(CurlFtpStallTest, AbortCheckEndsStalledUpload) {
  StartServer(QStringLiteral("stall"));
  CurlFtpClient client;
  bool uploading = false;
  // The check asks for an abort only after a percentage above 0 has been seen, so the abort comes
  // while bytes have already moved.
  client.SetAbortCheck([&] { return uploading; });
  FtpUpload upload = UploadOf(Firmware(kFirmwareBytes), "/update");
  upload.noResponseTimeoutMs = 60000;  // only the abort check can end it soon
  try {
    // Once set, uploading stays true for the rest of the upload.
    client.Upload(upload, [&](int p) { uploading = uploading || p > 0; });
    ADD_FAILURE() << "upload succeeded";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::Aborted) << error.what();
  }
  // Confirms that the abort followed real progress and did not end the upload before any bytes
  // moved.
  EXPECT_TRUE(uploading);
}

}  // namespace
