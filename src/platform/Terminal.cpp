/*
 * Asks isatty on Unix; elsewhere always false, so output is treated as a pipe.
 */
#include "platform/Terminal.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

bool IsTerminal(StandardStream stream) {
#ifdef Q_OS_UNIX
  return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
#else
  Q_UNUSED(stream);
  return false;
#endif
}
