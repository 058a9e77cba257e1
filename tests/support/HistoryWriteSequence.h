// The state changes the history kill test writes, one per index, so that the
// writer process and the test agree on what each committed change holds.
#pragma once

#include "history/HistoryRecords.h"

inline DeviceRecord HistoryWriteSequence(int i) {
  constexpr int kDevices = 8;
  const DeviceStage stages[] = {DeviceStage::Started, DeviceStage::Uploaded,
                                DeviceStage::Installing, DeviceStage::Restarting,
                                DeviceStage::Verified};
  DeviceRecord d;
  const int device = i % kDevices;
  d.mac = QStringLiteral("02:5A:EF:00:01:%1").arg(device, 2, 10, QLatin1Char('0'));
  d.serial = QStringLiteral("30%1").arg(300000 + device);
  d.model = QStringLiteral("ZEFO T4");
  d.name = QStringLiteral("Stage %1").arg(device);
  d.address = QStringLiteral("10.254.1.%1").arg(device + 1);
  d.buildBefore = QStringLiteral("1.3-2105");
  d.stage = stages[(i / kDevices) % 5];
  d.buildAfter = d.stage == DeviceStage::Verified ? QStringLiteral("1.4-2105") : QString();
  d.text = QStringLiteral("change %1").arg(i);
  d.at = QDateTime(QDate(2026, 12, 12), QTime(10, 0), Qt::UTC).addMSecs(i);
  return d;
}
