/*
 * Maps a serial number to a model name by comparing its first two characters with a fixed prefix
 * table in order; the first exact match wins, and any other start gives "Unknown".
 */
#include "devices/ModelName.h"

#include <QLatin1StringView>

namespace {

struct ModelEntry {
  QLatin1StringView prefix;
  QLatin1StringView name;
};

constexpr ModelEntry kModels[] = {
    {QLatin1StringView("30"), QLatin1StringView("ZEFO T4")},
    {QLatin1StringView("80"), QLatin1StringView("ZEFO T8")},
    {QLatin1StringView("81"), QLatin1StringView("ZEFO K 12")},
    {QLatin1StringView("82"), QLatin1StringView("ZEFO K 24")},
    {QLatin1StringView("83"), QLatin1StringView("ZEFO K 12R")},
    {QLatin1StringView("84"), QLatin1StringView("ZEFO K 24R")},
};

}  // namespace

QString ModelNameForSerial(const QString& serial) {
  // A serial shorter than two characters yields itself whole, which equals no two-character
  // prefix.
  const QString start = serial.left(2);
  for (const ModelEntry& model : kModels) {
    if (start == model.prefix) return model.name;
  }
  return QStringLiteral("Unknown");
}
