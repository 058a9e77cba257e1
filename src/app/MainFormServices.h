// MainFormServices: everything the main window uses from the platform, handed
// in by main() (real adapters) or by a test (fakes). Not owned by the window;
// every service must outlive it.
#pragma once

class AdapterList;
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
};
