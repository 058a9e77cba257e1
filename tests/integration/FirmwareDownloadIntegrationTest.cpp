// The update-server check with the real HTTP client against a loopback update
// server (servers/update_server.py) that, like real web servers, refuses a
// raw blank in the request line: a firmware name with blanks must still be
// fetched, under exactly its name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVector>

#include "firmware/LookForUpdates.h"
#include "firmware/ServerCheckView.h"
#include "integration/servers/ScriptServer.h"
#include "platform/CurlHttpClient.h"
#include "platform/LocalFileSystem.h"
#include "platform/UiMailbox.h"

namespace {

const QString kFirmwareName = QStringLiteral("ZEFO T4 1.4-2105.zefo");
const QString kBasePath = QStringLiteral("/RX58-Remote-Updater/ZEFO_Firmware/");

class RecordingView : public ServerCheckView {
 public:
  QStringList statuses;
  QVector<ReleaseInfo> handOvers;
  void ShowStatus(const QString& text) override { statuses << text; }
  void ShowProgress(int) override {}
  void HandOverReleaseInfo(const ReleaseInfo& release) override { handOvers << release; }
};

// Execute runs on the test's thread, which is also the UI thread: what it
// posts is applied once the test lets the events run.
class CheckUnderTest : public TLookForUpdates {
 public:
  using TLookForUpdates::Execute;
  using TLookForUpdates::TLookForUpdates;
};

void Write(const QString& path, const QByteArray& data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(data), data.size());
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The status line of the server's answer to one raw request line.
QByteArray AnswerTo(quint16 port, const QByteArray& requestLine) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(5000)) return "<no connection>";
  socket.write(requestLine + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  QByteArray answer;
  while (!answer.contains("\r\n") && socket.waitForReadyRead(5000)) answer += socket.readAll();
  return answer.left(answer.indexOf("\r\n"));
}

TEST(FirmwareDownloadIntegration, NameWithBlanksIsFetchedUnderExactlyThatName) {
  QTemporaryDir served, downloads;
  ASSERT_TRUE(served.isValid() && downloads.isValid());
  QByteArray firmware;
  for (int i = 0; i < 5000; ++i) firmware += char(i * 7);
  Write(served.filePath(kFirmwareName), firmware);
  Write(served.filePath(QStringLiteral("ZEFOInfo")),
        "Blocked=false\r\nZEFO T4 Build Info=1.4\r\nZEFO T4 Build Minor=2105\r\n"
        "ZEFO T4 FileName=" +
            kFirmwareName.toUtf8() + "\r\nZEOF T4 FileSize=" + QByteArray::number(firmware.size()) +
            "\r\n");
  ScriptServer server(QStringLiteral("update_server.py"), {served.path()});
  ASSERT_NE(server.port(), 0) << "the update server did not start";
  // The server behaves as the test needs: a raw blank is refused, %20 served.
  const QByteArray target = (kBasePath + kFirmwareName).toUtf8();
  EXPECT_TRUE(AnswerTo(server.port(), "GET " + target + " HTTP/1.1").contains(" 400"));
  EXPECT_TRUE(AnswerTo(server.port(), "GET " + QByteArray(target).replace(' ', "%20") + " HTTP/1.1")
                  .contains(" 200"));

  LocalFileSystem fs;
  UiMailbox mailbox;
  RecordingView view;
  const QString downloadDir = QDir::toNativeSeparators(downloads.path()) + QDir::separator();
  CheckUnderTest check(
      downloadDir, view,
      [](std::function<bool()> abortRequested) {
        auto client = std::make_unique<CurlHttpClient>();
        client->SetAbortCheck(std::move(abortRequested));
        return std::unique_ptr<HttpClient>(std::move(client));
      },
      fs, mailbox, QStringLiteral("http://127.0.0.1:%1").arg(server.port()) + kBasePath);
  check.Execute();
  QCoreApplication::processEvents();

  ASSERT_EQ(view.handOvers.size(), 1);
  EXPECT_EQ(view.handOvers[0].State, Ready);
  EXPECT_EQ(view.handOvers[0].FileName, kFirmwareName);
  EXPECT_EQ(view.statuses.join(QStringLiteral(" | ")).toStdString(),
            "Download ZEFO Info | Download ZEFO T4 1.4-2105.zefo | Download Fertig");
  EXPECT_EQ(ReadAll(downloadDir + kFirmwareName), firmware);
}

}  // namespace
