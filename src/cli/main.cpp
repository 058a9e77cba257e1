// zefoctl: the command line over the window's core classes. Reads the
// command line first (bad input ends here, before any traffic), then builds
// the real services as the window's main() does and runs the command.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "cli/CliArguments.h"
#include "cli/CliRunner.h"
#include "devices/BatchQueryRunner.h"
#include "history/UpdateHistory.h"
#include "platform/CurlFtpClient.h"
#include "platform/CurlHttpClient.h"
#include "platform/CurlPostBatch.h"
#include "platform/LocalFileSystem.h"
#include "platform/QtUdpSocket.h"
#include "platform/SystemAdapterList.h"
#include "update/SendFtpJobStarter.h"

namespace {

void Write(FILE* stream, const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

QStringList LocalAddresses() {
  SystemAdapterList adapters;
  QStringList addresses;
  for (int i = 0; i < adapters.AdapterCount(); ++i) {
    adapters.SetAdapterIndex(i);
    addresses.append(adapters.AdapterIPAddress());
  }
  return addresses;
}

QString FirmwareFileProblem(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return QStringLiteral("does not exist");
  if (!info.isFile()) return QStringLiteral("is not a file");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("cannot be read");
  if (file.size() == 0) return QStringLiteral("is empty");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zefoctl"));

  const CliArguments::Result parsed =
      CliArguments::Parse(QCoreApplication::arguments().mid(1),
                          CliArguments::Host{&LocalAddresses, &FirmwareFileProblem});
  if (!parsed.ok) {
    Write(stderr, (QStringLiteral("zefoctl: ") + parsed.error + QLatin1Char('\n')).toUtf8());
    return static_cast<int>(ExitCode::Usage);
  }

  LocalFileSystem fileSystem;
  SystemAdapterList adapters;
  QtUdpSocket discoverySocket;
  const auto makeHttpClient = &CurlHttpClient::Create;
  const auto makeFtpClient = &CurlFtpClient::Create;
  BatchQueryRunner queries(std::make_unique<CurlPostBatch>(BatchQueryRunner::kMaxParallelQueries));
  // The window's own history file: both programs record into the same runs.
  UpdateHistory history(UpdateHistory::FileIn(fileSystem.RoamingAppDataFolder()));
  const CliServices services{
      .fileSystem = fileSystem,
      .adapters = adapters,
      .discoverySocket = discoverySocket,
      .queries = queries,
      .makeHttpClient = makeHttpClient,
      .startJob = SendFtpJobStarter(SendFtpServices{fileSystem, makeFtpClient, makeHttpClient}),
      .history = &history};

  CliRunner runner(services, {[](const QByteArray& b) { Write(stdout, b); },
                              [](const QByteArray& b) { Write(stderr, b); }});
  // Every thread the command started has been joined by now.
  return static_cast<int>(runner.Run(parsed.command));
}
