// FirmwareVersion: four unsigned 16-bit numbers N1.N2.N3.N4 packed into two
// 32-bit words (low word first) so that two versions compare as one unsigned
// 64-bit value. A plain value; any thread.
#pragma once

#include <QString>
#include <QtGlobal>

struct FirmwareVersion {
  quint32 low = 0;   // N3 * 65536 + N4
  quint32 high = 0;  // N1 * 65536 + N2

  quint64 Value() const { return (quint64(high) << 32) | low; }
  // Number 1 to 4.
  quint16 Number(int n) const;
  bool operator==(const FirmwareVersion&) const = default;
};

// Reads a version text by the device and release rule; never fails.
FirmwareVersion ParseFirmwareVersion(const QString& text);

// Unsigned 64-bit a < b.
bool OlderThan(FirmwareVersion a, FirmwareVersion b);

// True when N1.N2 is below 1.4 (the high word below 0x00010004).
bool Below14(FirmwareVersion v);
