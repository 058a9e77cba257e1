// The small rules of the update-server check: the model names it knows, the
// size test of a downloaded firmware file, the release and firmware URLs and
// which release file names may be used as a local file name.
// Free functions without state; any thread.
#pragma once

#include <QString>
#include <array>

class FileSystem;

// Ten model slots; slot kReleaseModelSlot is the model whose release is read.
std::array<QString, 10> ModelNames();
inline constexpr int kReleaseModelSlot = 1;

// True exactly when the file's size (0 when nothing is found) equals `size`,
// compared as whole 64-bit numbers.
bool FileSizeMatches(const FileSystem& fileSystem, const QString& path, qint64 size);

// Backslashes become "/", every trailing "/" goes, blanks become "%20".
QString NormalizeUrl(const QString& text);

// The firmware file's URL: `baseUrl` + `fileName`, the name otherwise unchanged
// but percent-encoded where a URL path cannot carry it as it is (a blank
// travels as %20, "%" as %25), so the server decodes back the very same name.
QString FirmwareUrl(const QString& baseUrl, const QString& fileName);

// True for a plain file name that may be joined to the download folder: not
// empty, not "." or "..", without "/", "\" or a zero character. The release
// file comes from the network, so its FileName is never trusted as a path.
bool IsPlainFileName(const QString& name);
