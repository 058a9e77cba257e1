// The update-server check's small rules: URL normalisation, the 64-bit size
// test, plain file names, the model slots.
#include <gtest/gtest.h>

#include "firmware/ServerCheckRules.h"
#include "platform/FileSystem.h"

namespace {

// Reports one file of a given size, so sizes beyond 4 GiB need no disk.
class OneFileSystem : public FileSystem {
 public:
  // FileExists is true only for path, and FileSize returns size for path and 0 for anything else.
  // The other members do nothing and report failure.
  QString path;
  qint64 size = 0;
  QString RoamingAppDataFolder() const override { return {}; }
  bool DirectoryExists(const QString&) const override { return false; }
  bool CreateDirectory(const QString&) override { return false; }
  bool FileExists(const QString& p) const override { return p == path; }
  qint64 FileSize(const QString& p) const override { return p == path ? size : 0; }
  bool DeleteFile(const QString&) override { return false; }
  QString Separator() const override { return QStringLiteral("/"); }
};

TEST(NormalizeUrlTest, SlashesTrailingSlashesAndBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\b/c d//", "a/b/c%20d"},
      {"", ""},
      {"///", ""},
      {"\\\\", ""},
      {"http://h/p/ZEFOInfo", "http://h/p/ZEFOInfo"},
      {"http://h/x y/ZEFO Info ", "http://h/x%20y/ZEFO%20Info%20"},
      {"a/b\\", "a/b"},
      {"a%20b", "a%20b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeUrl(QString::fromLatin1(c.in)), QString::fromLatin1(c.out));
  }
}

// The base is appended unchanged, and only the name is encoded. "%" becomes %25, so a written %20
// arrives as %2520. "#" and "?" are encoded, and each UTF-8 byte of a non-ASCII letter becomes its
// own %XX.
TEST(FirmwareUrlTest, NameTravelsPercentEncodedOnlyWhereAUrlNeedsIt) {
  const QString base = QStringLiteral("http://h/RX58-Remote-Updater/ZEFO_Firmware/");
  struct Case {
    const char* name;  // UTF-8
    const char* encoded;
  } cases[] = {
      {"ZEFO T4 1.4-2105.zefo", "ZEFO%20T4%201.4-2105.zefo"},
      {"fw.zefo", "fw.zefo"},
      {"a=b+c(1)!$&',;*:@~_.zefo", "a=b+c(1)!$&',;*:@~_.zefo"},  // legal in a path as they are
      {"100%.zefo", "100%25.zefo"},
      {"a%20b.zefo", "a%2520b.zefo"},  // asked for as written, not decoded first
      {"a#b?c.zefo", "a%23b%3Fc.zefo"},
      {"Gr\xC3\xBC\xC3\x9F.zefo", "Gr%C3%BC%C3%9F.zefo"},
      {"tab\there \"q\" <x>.zefo", "tab%09here%20%22q%22%20%3Cx%3E.zefo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirmwareUrl(base, QString::fromUtf8(c.name)), base + QString::fromLatin1(c.encoded));
  }
}

// Several pairs share the same low 32 bits but differ above them. A comparison of only 32 bits
// would report those as matching.
TEST(FileSizeMatchesTest, ComparesWhole64BitSizes) {
  OneFileSystem fs;
  fs.path = QStringLiteral("/d/fw.zefo");
  struct Case {
    qint64 onDisk;
    qint64 stated;
    bool matches;
  } cases[] = {
      {5, 5, true},
      {5, 6, false},
      {0, 0, true},
      {(qint64(1) << 32) + 5, (qint64(1) << 32) + 5, true},
      {(qint64(1) << 32) + 5, 5, false},  // same low half
      {5, (qint64(1) << 32) + 5, false},
      {(qint64(3) << 32), (qint64(2) << 32), false},  // same low half, zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.onDisk << " vs " << c.stated);
    fs.size = c.onDisk;
    EXPECT_EQ(FileSizeMatches(fs, fs.path, c.stated), c.matches);
  }
}

// With no file present, the size counts as 0, so a stated size of 0 matches.
TEST(FileSizeMatchesTest, MissingFileCountsAsSizeZero) {
  OneFileSystem fs;
  EXPECT_TRUE(FileSizeMatches(fs, QStringLiteral("/d/none.zefo"), 0));
  EXPECT_FALSE(FileSizeMatches(fs, QStringLiteral("/d/none.zefo"), 1));
}

// Refused names include empty, "." and "..", any name containing "/" or "\\", a drive path, and
// one with an embedded NUL; that string is 8 code units long with the NUL inside. A leading ".."
// followed by more text is accepted.
TEST(IsPlainFileNameTest, RefusesEverythingThatIsNotOneFileName) {
  for (const QString& bad :
       {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../fw.zefo"),
        QStringLiteral("/etc/passwd"), QStringLiteral("sub/fw.zefo"), QStringLiteral("..\\fw.zefo"),
        QStringLiteral("C:\\fw.zefo"), QString::fromUtf16(u"fw\0.zefo", 8)}) {
    SCOPED_TRACE(bad.toStdString());
    EXPECT_FALSE(IsPlainFileName(bad));
  }
  for (const QString& good : {QStringLiteral("fw.zefo"), QStringLiteral("new fw.zefo"),
                              QStringLiteral("..fw.zefo"), QStringLiteral("a=b.zefo")}) {
    SCOPED_TRACE(good.toStdString());
    EXPECT_TRUE(IsPlainFileName(good));
  }
}

// Slots 7 to 9 are expected to be empty strings.
TEST(ModelNamesTest, SlotOneIsTheReleaseModel) {
  const auto names = ModelNames();
  EXPECT_EQ(names[kReleaseModelSlot], QStringLiteral("ZEFO T4"));
  EXPECT_EQ(names[0], QStringLiteral("ZEFO K"));
  EXPECT_EQ(names[6], QStringLiteral("ZEFO K 48"));
  EXPECT_TRUE(names[7].isEmpty() && names[8].isEmpty() && names[9].isEmpty());
}

}  // namespace
