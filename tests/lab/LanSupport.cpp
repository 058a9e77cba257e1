/*
 * Reads the simulator's files from the paths in its environment variables and talks to its control
 * socket; every reader returns an empty result when its file or socket is unavailable.
 */
#include "lab/LanSupport.h"

QJsonObject SimInfo() {
  QFile file(qEnvironmentVariable("ZEFO_SIM_INFO"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// Only checks that the variable is set, not that its file can be read.
bool InsideLan() {
  return !qEnvironmentVariableIsEmpty("ZEFO_SIM_INFO");
}

QList<QJsonObject> Recorded(const QString& event) {
  QList<QJsonObject> events;
  QFile file(qEnvironmentVariable("ZEFO_SIM_RECORDING"));
  if (!file.open(QIODevice::ReadOnly)) return events;
  // Blank and unparseable lines give empty objects and are dropped.
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (!o.isEmpty() && (event.isEmpty() || o.value(QStringLiteral("event")).toString() == event))
      events.append(o);
  }
  return events;
}

// Empty object when no connection comes within 3 s or the answer does not parse.
QJsonObject SimControl(const QJsonObject& request) {
  QLocalSocket socket;
  socket.connectToServer(qEnvironmentVariable("ZEFO_SIM_CONTROL"));
  if (!socket.waitForConnected(3000)) return {};
  socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
  socket.waitForBytesWritten(3000);
  QByteArray answer;
  while (!answer.contains('\n') && socket.waitForReadyRead(5000)) answer += socket.readAll();
  return QJsonDocument::fromJson(answer.trimmed()).object();
}

// Static, so it can be handed on as a plain function pointer.
std::unique_ptr<HttpClient> LanServices::MakeHttpClient(std::function<bool()> abortRequested) {
  return CurlHttpClient::Create(std::move(abortRequested));
}

std::unique_ptr<FtpClient> LanServices::MakeFtpClient(std::function<bool()> abortRequested) {
  return CurlFtpClient::Create(std::move(abortRequested));
}

MainFormServices LanServices::Services() {
  return MainFormServices{.fileSystem = fs,
                          .clipboard = clipboard,
                          .shell = shell,
                          .confirmation = confirmation,
                          .errors = errors,
                          .adapters = adapters,
                          .discoverySocket = udp,
                          .queries = queries,
                          .fileDialog = fileDialog,
                          .makeHttpClient = &LanServices::MakeHttpClient,
                          .startJob = SendFtpJobStarter(SendFtpServices{
                              fs, &LanServices::MakeFtpClient, &LanServices::MakeHttpClient}),
                          .runAdapterDialog = adapterDialog};
}
