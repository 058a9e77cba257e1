// QueryDeviceInfo: asks one device's web service for its information document
// and reads it into the device's record. Blocking: run it on a worker thread,
// never on the UI thread. The HTTP client belongs to the caller (one per
// query); the record is filled in place.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "devices/ZefoInfo.h"

class HttpClient;

// A device on the LAN answers within milliseconds; a few seconds cover a busy
// one, and a device that accepts and never answers holds a worker no longer.
constexpr int kDeviceInfoTimeoutMs = 4000;
// The document is well below 1 KiB; anything near this size is not a device.
constexpr qint64 kDeviceInfoMaxBodyBytes = 1024 * 1024;

// The information URL of the device at `address`; `port` 0 means the scheme's
// default port (the devices' own), another value is for loopback tests.
QString DeviceInfoUrl(const QString& address, quint16 port = 0);

// Posts to the device at r.IpAddress and reads the answer into r. False when
// the request fails (no connection, time-out, error status, answer too large);
// r keeps what it had. Throws PlatformError when the answer is not a JSON
// document or lacks one of its fourteen entries; r is then half filled.
bool QueryDeviceInfo(TZefoInfo& r, HttpClient& http, quint16 port = 0);

// Reads a device's answer `body` into r, as QueryDeviceInfo does after its
// request; throws the same errors. Any thread.
void ReadDeviceInfo(TZefoInfo& r, const QByteArray& body);
