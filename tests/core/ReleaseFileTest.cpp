/*
 * Tests the release file reader: bytes are loaded into a ReleaseFile, ReadReleaseInfo fills a
 * ReleaseInfo for one model prefix and returns the stated size, and IsReleaseOpen reads the
 * Blocked line. A table of byte inputs checks the rules for each field: key matching, trimming,
 * size parsing, version text, date form, line ends and text encodings. Further tests check what
 * ReadReleaseInfo leaves alone, and how Load treats a file at its size limit, one over it, a
 * missing file and a folder.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "firmware/ReleaseFile.h"
#include "firmware/ReleaseReader.h"
#include "platform/PlatformError.h"

namespace {

using namespace Qt::StringLiterals;

// Picks the one result a table row compares, so each row tests a single rule.
enum class Field { Open, VersionText, Version, FileName, Fpga, Size, DateTime };

// The one field a case looks at, as text.
QString Read(const QByteArray& bytes, Field field) {
  // Every row parses its bytes afresh and always runs ReadReleaseInfo, even for Open rows, then
  // renders the chosen field as text, so all rows compare strings.
  ReleaseFile file;
  file.LoadFromBytes(bytes);
  ReleaseInfo info;
  // The prefix picks the lines of one model; the "ZEFO K" rows show other prefixes are ignored.
  // The size is not read under this prefix: the "size under model key" row returns 0.
  const qint64 size = ReadReleaseInfo(file, u"ZEFO T4"_s, info);
  switch (field) {
    case Field::Open:
      return IsReleaseOpen(file) ? u"open"_s : u"blocked"_s;
    case Field::VersionText:
      return info.VersionText;
    case Field::Version:
      // Four parts joined by dots show the whole parsed version: Build Info 1.4 with Minor 2105
      // gives 1.4.0.2105, but Minor 999 lands in the third part, as in 1.3.999.0.
      return u"%1.%2.%3.%4"_s.arg(info.Version.Number(1))
          .arg(info.Version.Number(2))
          .arg(info.Version.Number(3))
          .arg(info.Version.Number(4));
    case Field::FileName:
      return info.FileName;
    case Field::Fpga:
      return info.FpgaVersion;
    case Field::Size:
      return QString::number(size);
    case Field::DateTime:
      // A missing or rejected date leaves the date time invalid, which is shown as "zero" so rows
      // can name it.
      return info.DateTime.isValid() ? info.DateTime.toString(u"yyyy-MM-dd HH:mm"_s) : u"zero"_s;
  }
  // Reached only if field holds a value outside the enumeration.
  return {};
}

// Writes a byte order mark, so the UTF-16 rows check that the reader takes the encoding from the
// mark, in both byte orders.
QByteArray Utf16(const QString& text, QStringConverter::Encoding encoding) {
  QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
  return encoder.encode(text);
}

TEST(ReleaseFileTest, ReadsTheReleaseByItsRules) {
  // Holds a non-ASCII letter in the file name, so a wrong decoding changes the result.
  const QString named = u"Blocked=true\r\nZEFO T4 FileName=\u00E4.zefo\r\n"_s;
  struct Case {
    const char* what;
    QByteArray bytes;
    Field field;
    QString expected;
  };
  // Key names match without regard to case, but the Blocked value must be exactly "false";
  // "False", blanks, an empty value, no Blocked line or an empty file all mean blocked. Only the
  // first Blocked line counts. Nothing is trimmed: a blank before = hides the key, and blanks in a
  // value stay. The value is everything after the first =.
  const Case cases[] = {
      {"open", "Blocked=false\n", Field::Open, u"open"_s},
      {"name in small letters", "blocked=false\n", Field::Open, u"open"_s},
      {"value case counts", "Blocked=False\n", Field::Open, u"blocked"_s},
      {"blank before value", "Blocked= false\n", Field::Open, u"blocked"_s},
      {"blank after value", "Blocked=false \n", Field::Open, u"blocked"_s},
      {"blank before =", "Blocked =false\n", Field::Open, u"blocked"_s},
      {"empty value", "Blocked=\n", Field::Open, u"blocked"_s},
      {"no Blocked line", "ZEFO T4 FileName=x.zefo\n", Field::Open, u"blocked"_s},
      {"first line wins", "Blocked=true\nBlocked=false\n", Field::Open, u"blocked"_s},
      {"first line wins, open", "Blocked=false\nBLOCKED=true\n", Field::Open, u"open"_s},
      {"lines without = ignored", "Blocked\nnoise\nBlocked=false", Field::Open, u"open"_s},
      {"empty file", "", Field::Open, u"blocked"_s},

      {"file name", "ZEFO T4 FileName=x.zefo\n", Field::FileName, u"x.zefo"_s},
      {"name matched without case", "zefo t4 filename=x.zefo", Field::FileName, u"x.zefo"_s},
      {"blank before =", "ZEFO T4 FileName =x.zefo\n", Field::FileName, u""_s},
      {"= inside value", "ZEFO T4 FileName=a=b.zefo\n", Field::FileName, u"a=b.zefo"_s},
      {"value not trimmed", "ZEFO T4 FileName= x.zefo \n", Field::FileName, u" x.zefo "_s},
      {"other model", "ZEFO K FileName=k.zefo\nZEFO T4 FileName=t.zefo\n", Field::FileName,
       u"t.zefo"_s},
      {"other model only", "ZEFO K FileName=k.zefo\n", Field::FileName, u""_s},
      {"free text", "ZEFO T4 FPGA-Version=v 1.2 = new\n", Field::Fpga, u"v 1.2 = new"_s},

      {"size", "ZEOF T4 FileSize=1234\n", Field::Size, u"1234"_s},
      {"size under model key", "ZEFO T4 FileSize=1234\n", Field::Size, u"0"_s},
      {"size leading digits", "ZEOF T4 FileSize=12ab\n", Field::Size, u"12"_s},
      {"size and word", "ZEOF T4 FileSize=1234 bytes\n", Field::Size, u"1234"_s},
      {"blank before key", " ZEOF T4 FileSize=1234\n", Field::Size, u"0"_s},
      {"size above 32 bits", "ZEOF T4 FileSize=5000000000\n", Field::Size, u"5000000000"_s},
      {"blanks and sign", "ZEOF T4 FileSize=  -42\n", Field::Size, u"-42"_s},
      {"plus sign", "ZEOF T4 FileSize=+7\n", Field::Size, u"7"_s},
      {"tab is no blank", "ZEOF T4 FileSize=\t7\n", Field::Size, u"0"_s},
      {"empty size", "ZEOF T4 FileSize=\n", Field::Size, u"0"_s},
      {"overflow stops reading", "ZEOF T4 FileSize=99999999999999999999\n", Field::Size,
       u"999999999999999999"_s},
      {"most negative", "ZEOF T4 FileSize=-9223372036854775808\n", Field::Size,
       u"-9223372036854775808"_s},

      {"no version keys", "Blocked=false\n", Field::VersionText, u"-"_s},
      {"build info only", "ZEFO T4 Build Info=1.4\n", Field::VersionText, u"1.4-"_s},
      {"minor only", "ZEFO T4 Build Minor=2105\n", Field::VersionText, u"-2105"_s},
      {"version text", "ZEFO T4 Build Minor=2105\nZEFO T4 Build Info=1.4\n", Field::VersionText,
       u"1.4-2105"_s},
      {"version parsed", "ZEFO T4 Build Info=1.4\nZEFO T4 Build Minor=2105\n", Field::Version,
       u"1.4.0.2105"_s},
      {"three-digit build", "ZEFO T4 Build Info=1.3\nZEFO T4 Build Minor=999\n", Field::Version,
       u"1.3.999.0"_s},
      {"no version", "", Field::Version, u"0.0.0.0"_s},

      {"date and time", "ZEFO T4 DateTime=22.07.2021 14:30\n", Field::DateTime,
       u"2021-07-22 14:30"_s},
      {"date alone", "ZEFO T4 DateTime=22.07.2021\n", Field::DateTime, u"2021-07-22 00:00"_s},
      {"short fields", "ZEFO T4 DateTime=2.7.2021 9:05\n", Field::DateTime, u"2021-07-02 09:05"_s},
      {"other date order", "ZEFO T4 DateTime=2021-07-22\n", Field::DateTime, u"zero"_s},
      {"no such day", "ZEFO T4 DateTime=31.02.2021\n", Field::DateTime, u"zero"_s},
      {"no such hour", "ZEFO T4 DateTime=22.07.2021 24:00\n", Field::DateTime, u"zero"_s},
      {"seconds", "ZEFO T4 DateTime=22.07.2021 14:30:15\n", Field::DateTime, u"zero"_s},
      {"two-digit year", "ZEFO T4 DateTime=22.07.21\n", Field::DateTime, u"zero"_s},

      {"CR LF", "Blocked=true\r\nZEFO T4 FileName=x.zefo\r\n", Field::FileName, u"x.zefo"_s},
      {"CR", "Blocked=true\rZEFO T4 FileName=x.zefo\r", Field::FileName, u"x.zefo"_s},
      {"LF CR", "Blocked=true\n\rZEFO T4 FileName=x.zefo", Field::FileName, u"x.zefo"_s},
      {"UTF-8 BOM",
       "\xEF\xBB\xBF"
       "Blocked=false\n",
       Field::Open, u"open"_s},
      {"UTF-8 BOM text", "\xEF\xBB\xBFZEFO T4 FileName=\xC3\xA4.zefo", Field::FileName,
       u"\u00E4.zefo"_s},
      {"8-bit text", "ZEFO T4 FileName=\xE4.zefo", Field::FileName, u"\u00E4.zefo"_s},
      {"UTF-16 LE", Utf16(named, QStringConverter::Utf16LE), Field::FileName, u"\u00E4.zefo"_s},
      {"UTF-16 BE", Utf16(named, QStringConverter::Utf16BE), Field::FileName, u"\u00E4.zefo"_s},
      {"UTF-16 LE first line", Utf16(u"Blocked=false"_s, QStringConverter::Utf16LE), Field::Open,
       u"open"_s},
      {"UTF-16 odd length", Utf16(u"Blocked=false"_s, QStringConverter::Utf16BE) + 'x', Field::Open,
       u"open"_s},
      {"NUL bytes", QByteArray("Blocked=false\n\0\0=\0\n", 20), Field::Open, u"open"_s},
  };
  // Size rows: leading blanks and a sign are allowed, a tab is not, and reading stops at the first
  // non-digit (12ab gives 12). Reading also stops before the digit that would overflow 64 bits,
  // which leaves 18 nines from 20, and the most negative value is accepted. The version text is
  // Info and Minor joined by "-", in whatever order the lines come, so no keys give "-". Dates are
  // day.month.year with four digits for the year and an optional hour:minute.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing std::string values lets gtest print both texts when a row fails.
    EXPECT_EQ(Read(c.bytes, c.field).toStdString(), c.expected.toStdString());
  }
}

// Another parse replaces texts even with empty ones (FileName becomes empty), keeps the earlier
// DateTime when the new one is rejected (31 February), and leaves State alone; the size is still
// returned.
TEST(ReleaseFileTest, ReadOverwritesTextsButKeepsDateOnBadValueAndState) {
  ReleaseInfo info;
  info.FileName = u"old.zefo"_s;
  info.DateTime = QDateTime(QDate(2020, 1, 2), QTime(3, 4));
  info.State = DownloadFailed;
  ReleaseFile file;
  file.LoadFromBytes("ZEFO T4 DateTime=31.02.2021 10:00\nZEOF T4 FileSize=9\n");
  EXPECT_EQ(ReadReleaseInfo(file, u"ZEFO T4"_s, info), 9);
  EXPECT_EQ(info.FileName, QString());
  EXPECT_EQ(info.DateTime, QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
  EXPECT_EQ(info.State, DownloadFailed);
}

TEST(ReleaseFileTest, LoadReadsAFileAndRefusesMissingOrOversizedOnes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  const QByteArray line = "Blocked=false\n";
  QByteArray atLimit = line;
  // The Blocked line padded with 'x' to exactly kMaxBytes: it still reads as open, and adding one
  // byte makes the oversized file.
  atLimit.append(ReleaseFile::kMaxBytes - line.size(), 'x');

  ReleaseFile file;
  file.Load(write(u"ZEFOInfo"_s, atLimit));
  EXPECT_TRUE(IsReleaseOpen(file));

  // Returns the kind of the PlatformError that Load throws; if nothing is thrown, the row fails,
  // and Aborted matches none of the expected kinds.
  auto kindOf = [&](const QString& path) {
    try {
      file.Load(path);
    } catch (const PlatformError& e) {
      EXPECT_FALSE(e.message().isEmpty());
      return e.kind();
    }
    ADD_FAILURE() << "no error for " << path.toStdString();
    return ErrorKind::Aborted;
  };
  EXPECT_EQ(kindOf(write(u"Big"_s, atLimit + 'x')), ErrorKind::TooLarge);
  EXPECT_EQ(kindOf(dir.filePath(u"Missing"_s)), ErrorKind::Io);
  // A folder cannot be read as a file and reports Io, the same kind as a missing file.
  EXPECT_EQ(kindOf(dir.path()), ErrorKind::Io);
  EXPECT_TRUE(IsReleaseOpen(file)) << "a failed load keeps what was loaded";
}

}  // namespace
