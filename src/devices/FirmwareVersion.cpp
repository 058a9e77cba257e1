#include "devices/FirmwareVersion.h"

#include <array>

namespace {

// Devices and the release file may use any script's digits; all of them
// split pieces the same way, although only ASCII digits carry a value.
// (QChar::isNumber: decimal digit, letter number, other number.)
bool IsDigit(QChar c) {
  return c.isNumber();
}

// Leading ASCII digits, kept to their low 16 bits (the wrap is part of the
// format: 70000 reads as 4464).
quint16 PieceValue(QStringView piece) {
  quint16 value = 0;
  for (QChar c : piece) {
    if (c < u'0' || c > u'9') break;
    value = quint16(value * 10 + (c.unicode() - u'0'));
  }
  return value;
}

qsizetype FirstSeparator(QStringView text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return i;
  }
  return -1;
}

}  // namespace

quint16 FirmwareVersion::Number(int n) const {
  switch (n) {
    case 1:
      return quint16(high >> 16);
    case 2:
      return quint16(high);
    case 3:
      return quint16(low >> 16);
    case 4:
      return quint16(low);
    default:
      return 0;
  }
}

// The odd results of this rule (a three-digit build landing in N3, "1.4"
// reading as 4.0.0.0) are what deployed devices and releases were compared
// by; keep them.
FirmwareVersion ParseFirmwareVersion(const QString& text) {
  if (text.isEmpty()) return {};

  // Slot 0 stands for N1; slots from 4 on (a fifth place) are never written.
  std::array<quint16, 4> n{};
  auto store = [&n](qsizetype place, quint16 value) {
    if (place >= 1 && place <= 4) n[place - 1] = value;
  };

  // Leading separators go, but the last character is never looked at.
  QStringView rest(text);
  for (qsizetype i = 0; i + 1 < rest.size(); ++i) {
    if (IsDigit(rest[i])) {
      rest = rest.mid(i);
      break;
    }
  }

  // Each pass removes what it scanned, so the loop stays linear in the
  // text's length.
  qsizetype k = 1;
  while (k <= rest.size()) {
    const qsizetype j = FirstSeparator(rest);
    if (j < 0) {
      // The text no longer changes: the loop would only count k up.
      k = rest.size() + 1;
      break;
    }
    store(k, PieceValue(rest.first(j)));
    rest = rest.mid(j + 1);
    ++k;
  }
  if (!rest.isEmpty()) store(k - 1, PieceValue(rest));

  FirmwareVersion v;
  v.high = (quint32(n[0]) << 16) | n[1];
  v.low = (quint32(n[2]) << 16) | n[3];
  return v;
}

bool OlderThan(FirmwareVersion a, FirmwareVersion b) {
  return a.Value() < b.Value();
}

bool Below14(FirmwareVersion v) {
  return v.high < 0x00010004u;
}
