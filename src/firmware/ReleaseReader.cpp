#include "firmware/ReleaseReader.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <limits>
#include <optional>

#include "devices/FirmwareVersion.h"

namespace {

bool IsAsciiDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

// Leading blanks, an optional sign, then decimal digits up to the first other
// character. Whatever was read up to there counts; a digit that would
// overflow 64 bits ends the reading like any other character.
qint64 LeadingInteger(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Accumulate towards the sign so that the most negative value fits too.
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  qint64 value = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
    const int digit = text[i].unicode() - u'0';
    if (negative) {
      if (value < (kMin + digit) / 10) break;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) break;
      value = value * 10 + digit;
    }
  }
  return value;
}

// minCount to maxCount ASCII digits at `pos`, read as a number.
std::optional<int> ReadField(QStringView text, qsizetype& pos, int minCount, int maxCount) {
  int value = 0;
  int count = 0;
  while (count < maxCount && pos < text.size() && IsAsciiDigit(text[pos])) {
    value = value * 10 + (text[pos].unicode() - u'0');
    ++pos;
    ++count;
  }
  if (count < minCount) return std::nullopt;
  return value;
}

bool Expect(QStringView text, qsizetype& pos, QChar c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "dd.mm.yyyy HH:nn" or "dd.mm.yyyy" (midnight); day, month, hour and minute
// may have one or two digits, the year has four. Anything else is unreadable.
std::optional<QDateTime> ReadDateTime(QStringView text) {
  qsizetype pos = 0;
  const auto day = ReadField(text, pos, 1, 2);
  if (!day || !Expect(text, pos, u'.')) return std::nullopt;
  const auto month = ReadField(text, pos, 1, 2);
  if (!month || !Expect(text, pos, u'.')) return std::nullopt;
  const auto year = ReadField(text, pos, 4, 4);
  if (!year) return std::nullopt;
  const QDate date(*year, *month, *day);
  if (!date.isValid()) return std::nullopt;
  if (pos == text.size()) return QDateTime(date, QTime(0, 0));

  if (!Expect(text, pos, u' ')) return std::nullopt;
  const auto hour = ReadField(text, pos, 1, 2);
  if (!hour || !Expect(text, pos, u':')) return std::nullopt;
  const auto minute = ReadField(text, pos, 1, 2);
  if (!minute || pos != text.size()) return std::nullopt;
  const QTime time(*hour, *minute);
  if (!time.isValid()) return std::nullopt;
  return QDateTime(date, time);
}

}  // namespace

bool IsReleaseOpen(const ReleaseFile& file) {
  return file.Value(QStringLiteral("Blocked")) == QLatin1String("false");
}

qint64 ReadReleaseInfo(const ReleaseFile& file, const QString& model, ReleaseInfo& info) {
  auto value = [&](const char* suffix) { return file.Value(model + QLatin1String(suffix)); };

  // The "-" is there even when both parts are missing; the version rule
  // reads "-" as 0.0.0.0.
  info.VersionText = value(" Build Info") + u'-' + value(" Build Minor");
  info.Version = ParseFirmwareVersion(info.VersionText);
  info.FpgaVersion = value(" FPGA-Version");
  info.SvFirmware = value(" SV-Firmware");
  info.SwFirmware = value(" SW-Firmware");
  info.FilterVersion = value(" Filterversion");
  info.FileName = value(" FileName");

  // The published files spell the size key this way, whatever the model.
  const qint64 size = LeadingInteger(file.Value(QStringLiteral("ZEOF T4 FileSize")));

  if (const auto dateTime = ReadDateTime(value(" DateTime"))) info.DateTime = *dateTime;
  return size;
}
