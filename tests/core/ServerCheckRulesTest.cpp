// The update-server check's small rules: URL normalisation, the 64-bit size
// test, plain file names, the model slots.
#include <gtest/gtest.h>

#include "firmware/ServerCheckRules.h"
#include "platform/FileSystem.h"

namespace {

// Reports one file of a given size, so sizes beyond 4 GiB need no disk.
class OneFileSystem : public FileSystem {
 public:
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

TEST(FileSizeMatchesTest, MissingFileCountsAsSizeZero) {
  OneFileSystem fs;
  EXPECT_TRUE(FileSizeMatches(fs, QStringLiteral("/d/none.zefo"), 0));
  EXPECT_FALSE(FileSizeMatches(fs, QStringLiteral("/d/none.zefo"), 1));
}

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

TEST(ModelNamesTest, SlotOneIsTheReleaseModel) {
  const auto names = ModelNames();
  EXPECT_EQ(names[kReleaseModelSlot], QStringLiteral("ZEFO T4"));
  EXPECT_EQ(names[0], QStringLiteral("ZEFO K"));
  EXPECT_EQ(names[6], QStringLiteral("ZEFO K 48"));
  EXPECT_TRUE(names[7].isEmpty() && names[8].isEmpty() && names[9].isEmpty());
}

}  // namespace
