// WindowServices: every fake the main window needs, in one place, and the
// MainFormServices that hands them to a TMainForm.
#pragma once

#include "app/MainFormServices.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeQueryRunner.h"
#include "fakes/FakeUdpSocket.h"

struct WindowServices {
  TempFileSystem fs;
  FakeClipboard clipboard;
  FakeShell shell;
  FakeConfirmation confirmation;
  RecordingErrorDisplay errors;
  FakeAdapterList adapters;
  FakeUdpSocket udp;
  FakeQueryRunner queries;

  MainFormServices Services() {
    return MainFormServices{fs, clipboard, shell, confirmation, errors, adapters, udp, queries};
  }
};
