// FileSha256: the SHA-256 of a file's content as lower-case hex, read in
// pieces (firmware files are tens of MiB). Empty text when the file cannot be
// read. Any thread; it takes about 5 ms per MiB, so the UI thread calls it
// through a worker.
#pragma once

#include <QString>

QString FileSha256(const QString& path);
