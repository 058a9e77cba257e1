#include "devices/Announcement.h"

#include <QLatin1StringView>
#include <algorithm>

#include "platform/UdpSocket.h"

namespace {

constexpr int kMacStart = 6;
constexpr int kMacLength = 6;
constexpr int kPositionByte = 14;
constexpr int kLengthByte = 15;

}  // namespace

QString MacToText(const QByteArray& sixBytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  QString text;
  text.reserve(kMacLength * 3 - 1);
  for (int i = 0; i < kMacLength; ++i) {
    const uchar byte = i < sixBytes.size() ? static_cast<uchar>(sixBytes[i]) : 0;
    if (i > 0) text += QLatin1Char(':');
    text += QLatin1Char(kDigits[byte >> 4]);
    text += QLatin1Char(kDigits[byte & 0x0f]);
  }
  return text;
}

bool AnnouncementBuffer::IsAnnouncement(const Datagram& datagram) {
  return datagram.text.size() > kNameStart &&
         datagram.text.contains(QLatin1StringView("INX_DR"), Qt::CaseSensitive);
}

bool AnnouncementBuffer::Decode(const Datagram& datagram, Announcement* out) {
  // The text never has more UTF-16 units than the datagram has bytes, so an
  // accepted datagram has its whole header; checked all the same.
  if (!IsAnnouncement(datagram) || datagram.bytes.size() < kNameStart) return false;

  const int count = static_cast<int>(std::min<qsizetype>(datagram.bytes.size(), kSize));
  for (int i = 0; i < count; ++i) elements_[i] = static_cast<uchar>(datagram.bytes[i]);

  // The name is this datagram's own: it ends at its first zero byte or at
  // its end, never running on into what an earlier, longer one left.
  QString name;
  for (int i = kNameStart; i < count && elements_[i] != 0; ++i) name += QChar(elements_[i]);

  Announcement a;
  a.record.Name = name;
  a.record.IpAddress = datagram.senderAddress;
  a.record.MAC = MacToText(datagram.bytes.mid(kMacStart, kMacLength));
  a.systemPosition = elements_[kPositionByte];
  a.systemLength = elements_[kLengthByte];
  *out = std::move(a);
  return true;
}
