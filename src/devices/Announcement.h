// Discovery announcements: the acceptance test for a received datagram, the
// MAC text, and the AnnouncementBuffer that an accepted datagram is copied
// into and decoded from. UI thread only (the buffer is the window's).
#pragma once

#include <QByteArray>
#include <QString>

#include "devices/ZefoInfo.h"

struct Datagram;

// Six bytes as "0A:FF:00:01:02:03": two upper-case hexadecimal digits each.
// Bytes missing from a shorter array count as 0.
QString MacToText(const QByteArray& sixBytes);

// An accepted announcement, decoded.
struct Announcement {
  TZefoInfo record;        // Name, IpAddress and MAC filled; the rest empty
  int systemPosition = 0;  // byte 14, counted from 0
  int systemLength = 0;    // byte 15
};

// Holds the bytes of the last accepted announcement, one byte per character:
// 28 header bytes and a name area of 31 characters. Bytes past its end are
// dropped.
class AnnouncementBuffer {
 public:
  static constexpr int kSize = 59;
  static constexpr int kNameStart = 28;
  static constexpr int kNameLength = kSize - kNameStart;

  // The acceptance test on the decoded text: contains "INX_DR" (with case)
  // and is longer than 28 UTF-16 units.
  static bool IsAnnouncement(const Datagram& datagram);

  // Accepts and decodes `datagram`; false (buffer untouched) when it is not
  // an announcement. Any length and content is safe.
  bool Decode(const Datagram& datagram, Announcement* out);

  char16_t At(int index) const { return elements_[index]; }

 private:
  char16_t elements_[kSize] = {};
};
