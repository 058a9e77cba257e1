#include <gtest/gtest.h>

#include <QString>

#include "devices/FirmwareVersion.h"

namespace {

using namespace Qt::StringLiterals;

QString Dotted(FirmwareVersion v) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(v.Number(1))
      .arg(v.Number(2))
      .arg(v.Number(3))
      .arg(v.Number(4));
}

TEST(FirmwareVersionTest, ParsesByTheDeviceRule) {
  struct Case {
    QString text;
    const char* expected;
  };
  const Case cases[] = {
      {u""_s, "0.0.0.0"},
      {u"-"_s, "0.0.0.0"},
      {u"1.4-2105"_s, "1.4.0.2105"},
      {u"1.3-1000"_s, "1.3.0.1000"},
      {u"1.3-999"_s, "1.3.999.0"},
      {u"1.4-210"_s, "1.4.210.0"},
      {u"1.4-21"_s, "1.21.0.0"},
      {u"1.04-0023"_s, "1.4.0.23"},
      {u"V1.04.0023"_s, "1.4.0.23"},
      {u"1.4.0.1234"_s, "1.4.0.1234"},
      {u"1.4.0.123"_s, "1.4.123.0"},
      {u"1.4.2"_s, "1.2.0.0"},
      {u"1.4"_s, "4.0.0.0"},
      {u"1.4."_s, "1.4.0.0"},
      {u"1.2.3.4.5"_s, "1.2.4.0"},
      {u"1"_s, "1.0.0.0"},
      {u"14"_s, "0.14.0.0"},
      {u"1234"_s, "0.0.0.1234"},
      {u"12345"_s, "0.0.0.0"},
      {u"R7"_s, "7.0.0.0"},
      {u"ab7"_s, "0.7.0.0"},
      // A fifth place is never written.
      {u"1.2.3.4.5.678"_s, "1.2.3.4"},
      {u"1.4-21050"_s, "1.4.0.0"},
      // Numbers keep their low 16 bits.
      {u"1.70000-2105"_s, "1.4464.0.2105"},
      {u"1."_s + QString(40, u'9') + u".0.5"_s, "1.65535.5.0"},
      // Other scripts' digits are digits when splitting, but only ASCII digits
      // carry a value; read as separators these four would give 4.0.0.0, 0.0.0.0,
      // 7.0.0.0 and 2.0.0.0.
      {u"12\u06634"_s, "0.0.0.12"},  // Arabic-Indic three
      {u"V\u0661.4"_s, "4.0.0.0"},   // Arabic-Indic one ends step 3
      {u"\u00B27"_s, "0.0.0.0"},     // superscript two
      {u"\u216B.1.2"_s, "0.2.0.0"},  // Roman numeral twelve (letter number)
      // A sign in the remainder is not read.
      {u"1.2.3.4.-5"_s, "1.2.3.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(Dotted(ParseFirmwareVersion(c.text)).toStdString(), c.expected);
  }
}

TEST(FirmwareVersionTest, PacksHighWordFirstNumbers) {
  const FirmwareVersion v = ParseFirmwareVersion(u"1.4-2105"_s);
  EXPECT_EQ(v.high, 0x00010004u);
  EXPECT_EQ(v.low, 2105u);
  EXPECT_EQ(v.Value(), 0x0001000400000839ull);
}

TEST(FirmwareVersionTest, ComparesAsOneUnsignedValue) {
  struct Case {
    QString a;
    QString b;
    bool older;
  };
  const Case cases[] = {
      {u"1.4-2105"_s, u"1.4-2200"_s, true},
      {u"1.4-2200"_s, u"1.4-2105"_s, false},
      {u"1.3-999"_s, u"1.3-1000"_s, false},  // 999 lands in N3
      {u"1.4-2105"_s, u"1.4-2105"_s, false},
      {u"1.4-2105"_s, u"-"_s, false},  // no release read: nothing is older
      {u"1.4-2105"_s, u""_s, false},
      {u"1.65535.0.0"_s, u"2.0.0.0"_s, true},  // high words decide, unsigned
      {u"1.0.65535.65535"_s, u"1.1.0.0"_s, true},
      {u"1.0.65535.0"_s, u"1.0.1.0"_s, false},  // low word unsigned too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.a + u" < "_s + c.b).toStdString());
    EXPECT_EQ(OlderThan(ParseFirmwareVersion(c.a), ParseFirmwareVersion(c.b)), c.older);
  }

  struct Below {
    QString text;
    bool below;
  };
  const Below belowCases[] = {
      {u"1.3-2105"_s, true}, {u"1.4-0001"_s, false},       {u"2.0-0001"_s, false}, {u""_s, true},
      {u"0.9.9.9"_s, true},  {u"1.3.65535.65535"_s, true}, {u"1.4.0.0"_s, false},
  };
  for (const Below& c : belowCases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(Below14(ParseFirmwareVersion(c.text)), c.below);
  }
}

}  // namespace
