// MainFormServices: everything the main window uses from the platform, handed
// in by main() (real adapters) or by a test (fakes). Not owned by the window;
// every service must outlive it.
#pragma once

#include <QString>

class AdapterList;
class DeviceQueryRunner;
class UdpSocket;
class Clipboard;
class Confirmation;
class ErrorDisplay;
class FileSystem;
class Shell;

struct MainFormServices {
  FileSystem& fileSystem;
  Clipboard& clipboard;
  Shell& shell;
  Confirmation& confirmation;
  ErrorDisplay& errors;
  AdapterList& adapters;
  UdpSocket& discoverySocket;   // `MCast`
  DeviceQueryRunner& queries;   // device information queries off the UI thread
  // Where discovery probes go: the limited broadcast in the product; a test
  // on loopback injects its own address.
  QString probeDestination = QStringLiteral("255.255.255.255");
};
