// Fault runs, the quick part: garbage datagrams for 2 s and three device
// faults (a broken document, a hanging query, a refused FTP log-in) with the
// real window in the LAN of faults.json. The whole set, with the update-server
// faults and the load run, is tools/faults (make faults, make load).
#include <gtest/gtest.h>

#include <iostream>

#include "lab/FaultLab.h"

namespace {

TEST(FaultRunsE2e, GarbageAndDeviceFaultsLeaveTheWindowAndTheOtherDevicesWorking) {
  if (!InsideLan()) GTEST_SKIP() << "runs inside tools/lan/run-in-lan.sh";
  FaultLab lab;
  if (const QString why = lab.Unsuitable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QString why;
  ASSERT_TRUE(lab.StartWindow(&why)) << why.toStdString();

  QList<FaultResult> results;
  results << lab.Garbage(2, 4000, false);
  results << lab.DiscoveryFault(QStringLiteral("json_malformed"));
  results << lab.DiscoveryFault(QStringLiteral("http_hang"));
  results << lab.UpdateFault(QStringLiteral("ftp_login_refused"));
  std::cout << FaultTable(results).toStdString();
  for (const FaultResult& r : results) {
    SCOPED_TRACE(r.fault.toStdString());
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(r.othersOk) << r.others.toStdString();
  }
}

}  // namespace
