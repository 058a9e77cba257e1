/*
 * Exercises how AnnouncementBuffer decodes device announcement datagrams: which ones it accepts,
 * where it reads the MAC, system place and name, and how the name ends. Datagrams are built from a
 * 28-byte header followed by a name. Decode returns whether it accepted the datagram and fills an
 * Announcement, while IsAnnouncement must give the same verdict without a buffer. Several tests
 * reuse one buffer across decodes, so they also show that nothing from an earlier name or a
 * refused datagram reaches the next result.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "devices/Announcement.h"
#include "platform/UdpSocket.h"

namespace {

const QByteArray kMac = QByteArray::fromHex("001B2C3D4E5F");

// Header of 28 bytes: tag, MAC, two spare bytes, position, length, 12 spare.
QByteArray Header(const QByteArray& mac = kMac, char position = 0, char length = 1) {
  // Layout: six tag bytes, the MAC at bytes 6 to 11, two spare bytes at 12 and 13, position at 14,
  // length at 15, then twelve filler bytes through 27, so the name starts at byte 28.
  QByteArray h = "INX_DR" + mac + QByteArray(2, '\x7f');
  h += position;
  h += length;
  h += QByteArray(12, '\x01');
  return h;
}

// A datagram carries both the text and the bytes, as a socket hands them over; here the text is
// the UTF-8 decoding of the bytes.
Datagram FromBytes(const QByteArray& bytes, const QString& sender = QStringLiteral("10.0.0.5")) {
  return Datagram{QString::fromUtf8(bytes), bytes, sender, 9454};
}

// Acceptance counts decoded characters, not bytes: the tag plus 22 characters is 28 and is
// refused, while 29 is accepted. C3 A9 decodes to one unit, so 6 + 24 bytes give only 18
// characters and are refused. The tag is case-sensitive and need not stand at byte 0.
TEST(AnnouncementTest, AcceptanceByTagAndDecodedLength) {
  const QByteArray twoByteChar = "\xC3\xA9";  // one UTF-16 unit from two bytes
  struct Case {
    const char* what;
    QByteArray bytes;
    bool accepted;
  } cases[] = {
      {"28 characters", "INX_DR" + QByteArray(22, 'x'), false},
      {"29 characters", "INX_DR" + QByteArray(23, 'x'), true},
      {"tag in small letters", "inx_dr" + QByteArray(30, 'x'), false},
      {"own probe", "INX-DC", false},
      {"empty", QByteArray(), false},
      {"30 bytes but 18 characters", "INX_DR" + twoByteChar.repeated(12), false},
      {"tag at byte 10", QByteArray("abcdefghij") + "INX_DR" + QByteArray(20, 'y'), true},
      {"MAC bytes not UTF-8", Header(QByteArray::fromHex("FFFEC3800080")) + "Name", true},
      {"29 bytes, MAC decodes to fewer characters",
       Header(QByteArray::fromHex("FFFEC3800080")) + "n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnnouncementBuffer buffer;
    Announcement a;
    EXPECT_EQ(buffer.Decode(FromBytes(c.bytes), &a), c.accepted);
    EXPECT_EQ(AnnouncementBuffer::IsAnnouncement(FromBytes(c.bytes)), c.accepted);
  }
}

TEST(AnnouncementTest, DecodesMacPlaceAndSender) {
  AnnouncementBuffer buffer;
  Announcement a;
  // Position 2 and length 4 come back unchanged as systemPosition and systemLength. The address is
  // the datagram's sender, not anything in the payload, and no serial number is filled in.
  ASSERT_TRUE(buffer.Decode(FromBytes(Header(kMac, 2, 4) + "Stage left", "192.168.1.20"), &a));
  EXPECT_EQ(a.record.MAC, "00:1B:2C:3D:4E:5F");
  EXPECT_EQ(a.record.IpAddress, "192.168.1.20");
  EXPECT_EQ(a.record.Name, "Stage left");
  EXPECT_EQ(a.systemPosition, 2);
  EXPECT_EQ(a.systemLength, 4);
  EXPECT_TRUE(a.record.SrNr.isEmpty());

  // The tag need not stand at the start: bytes 6 to 11 are the MAC all the same.
  const QByteArray shifted =
      QByteArray("abcdef") + QByteArray::fromHex("0AFF0001") + "INX_DR" + QByteArray(18, 'z');
  ASSERT_TRUE(buffer.Decode(FromBytes(shifted), &a));
  EXPECT_EQ(a.record.MAC, "0A:FF:00:01:49:4E");
}

TEST(AnnouncementTest, MacText) {
  // Each byte becomes two upper-case hex digits with leading zeros kept, joined by colons: six
  // bytes give 17 characters.
  EXPECT_EQ(MacToText(QByteArray::fromHex("0AFF00010203")), "0A:FF:00:01:02:03");
  EXPECT_EQ(MacToText(QByteArray::fromHex("001B2C3D4E5F")), "00:1B:2C:3D:4E:5F");
  EXPECT_EQ(MacToText(QByteArray::fromHex("FFFFFFFFFFFF")), "FF:FF:FF:FF:FF:FF");
}

// The name is read from byte 28 and stops at the first zero or at the buffer's name length,
// whichever comes first. Each byte maps to one character, so E9 becomes é rather than being
// decoded as UTF-8.
TEST(AnnouncementTest, NameRules) {
  const QByteArray name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  struct Case {
    const char* what;
    QByteArray earlier;  // decoded first into the same buffer, if any
    QByteArray nameBytes;
    QString name;
  } cases[] = {
      {"ends at zero byte", {}, QByteArray("Left\0junk", 9), "Left"},
      {"zero at byte 28", {}, QByteArray(1, '\0'), ""},
      {"31 characters, no zero", {}, name31, QString::fromLatin1(name31)},
      {"longer than the buffer", {}, name31 + "tail beyond 59 bytes", QString::fromLatin1(name31)},
      {"byte value is the character", {}, "Caf\xE9", QStringLiteral("Caf\u00e9")},
      {"no leftover of a longer earlier name", "A much longer earlier name", "Short", "Short"},
      {"no leftover after a zero-less 31", name31, "xy", "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnnouncementBuffer buffer;
    Announcement a;
    // Decoding a longer or zero-less name first shows that the name region is cleared, not merely
    // overwritten, before the next name is read.
    if (!c.earlier.isEmpty()) {
      ASSERT_TRUE(buffer.Decode(FromBytes(Header() + c.earlier), &a));
    }
    ASSERT_TRUE(buffer.Decode(FromBytes(Header() + c.nameBytes), &a));
    EXPECT_EQ(a.record.Name, c.name);
  }
}

TEST(AnnouncementTest, RejectedDatagramLeavesBufferAlone) {
  AnnouncementBuffer buffer;
  Announcement a;
  ASSERT_TRUE(buffer.Decode(FromBytes(Header() + "Kept"), &a));
  // The lower-case tag is refused. The buffer's first name character is still 'K', so the refused
  // bytes were never copied in, and the last decoded Announcement keeps its name.
  EXPECT_FALSE(buffer.Decode(FromBytes("inx_dr" + QByteArray(40, 'q')), &a));
  EXPECT_EQ(buffer.At(AnnouncementBuffer::kNameStart), u'K');
  EXPECT_EQ(a.record.Name, "Kept");
}

TEST(AnnouncementTest, AnyDatagramIsSafe) {
  // A fixed seed makes the 2000 random datagrams the same on every run, so a failure can be
  // repeated.
  QRandomGenerator random(20240607);
  AnnouncementBuffer buffer;
  for (int i = 0; i < 2000; ++i) {
    QByteArray bytes(random.bounded(300), '\0');
    for (char& b : bytes) b = static_cast<char>(random.bounded(256));
    // On odd rounds with room for it, the tag is written at a random offset, so many datagrams
    // pass the tag check and reach the deeper decoding.
    if (bytes.size() >= 6 && i % 2)
      bytes.replace(random.bounded(int(bytes.size()) - 5), 6, "INX_DR");
    // Text and bytes need not even agree.
    Datagram d{i % 3 ? QString::fromUtf8(bytes) : QString(40, u'x') + "INX_DR", bytes, "1.2.3.4",
               1};
    Announcement a;
    if (buffer.Decode(d, &a)) {
      // Any accepted result must still have a 17-character MAC text and a name no longer than
      // kNameLength, whatever the input.
      EXPECT_EQ(a.record.MAC.size(), 17);
      EXPECT_LE(a.record.Name.size(), AnnouncementBuffer::kNameLength);
    }
  }
}

}  // namespace
