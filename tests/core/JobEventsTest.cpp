// JobEvents: the update job's reaction to upload progress, installation
// pieces and connection events, driven without network.
#include <QVector>
#include <functional>

#include <gtest/gtest.h>

#include "update/JobEvents.h"

namespace {

// One call of the report callback; the defaulted == lets EXPECT_EQ compare whole vectors of them.
struct Reported {
  QString text;
  int status;
  bool operator==(const Reported&) const = default;
};

// Lets gtest print a failing report as its quoted text followed by its status.
void PrintTo(const Reported& r, std::ostream* os) {
  *os << '"' << r.text.toStdString() << "\" " << r.status;
}

struct Case {
  const char* name;
  std::function<void(JobEvents&)> drive;  // after the job was prepared (state 2)
  QVector<Reported> expected;
  bool deviceInstalling = false;
};

const QString kDone = QStringLiteral("Done! Resetting, please wait!");
const QString kError = QStringLiteral("ERROR! Please reset and try again!");

TEST(JobEventsTest, ReportsFollowTheEventsOfUploadAnswerAndConnection) {
  // The expectations require these rules. Only the first CR is removed, before any text is
  // searched. A piece containing "Update Script" is replaced by that text, and a piece then
  // containing "ubifs is ready" becomes "Please wait" with status 3, which later pieces keep.
  // Connected reports "Prepare Update" with status 2, and Disconnected reports the done text with
  // status 4; an error text adds an error report with status 2 first.
  const Case cases[] = {
      {"percent texts",
       [](JobEvents& e) {
         e.UploadProgress(0);
         e.UploadProgress(57);
         e.UploadProgress(100);
       },
       {{"Upload 0%", 2}, {"Upload 57%", 2}, {"Upload 100%", 2}}},
      {"two CR LF lines lose the first CR only",
       [](JobEvents& e) { e.InstallationText("Unpacking image\r\nChecking\r\n"); },
       {{"Unpacking image\nChecking\r\n", 2}}},
      {"a piece without CR or known text is shown as it came",
       [](JobEvents& e) { e.InstallationText("Writing kernel"); },
       {{"Writing kernel", 2}}},
      {"Update Script replaces the piece",
       [](JobEvents& e) { e.InstallationText("Update Script started\r\n"); },
       {{"Update Script", 2}}},
      {"both texts in one piece: the ubifs test sees the replaced text",
       [](JobEvents& e) { e.InstallationText("Update Script: ubifs is ready\r\n"); },
       {{"Update Script", 2}}},
      {"ubifs gives 3, later pieces keep 3 with their own text",
       [](JobEvents& e) {
         e.InstallationText("ubifs is ready\r\n");
         e.InstallationText("Writing root file system\r\n");
       },
       {{"Please wait", 3}, {"Writing root file system\n", 3}},
       true},
      {"the CR is removed before the texts are looked for",
       [](JobEvents& e) { e.InstallationText("ubifs is\r ready"); },
       {{"Please wait", 3}},
       true},
      {"connection made",
       [](JobEvents& e) { e.Connection(ConnectionEvent::Connected, ""); },
       {{"Prepare Update", 2}}},
      {"connection dropped by the device",
       [](JobEvents& e) { e.Connection(ConnectionEvent::Disconnected, ""); },
       {{kDone, 4}}},
      {"connection made with an error: two reports",
       [](JobEvents& e) { e.Connection(ConnectionEvent::Connected, "Timed out"); },
       {{kError, 2}, {"Prepare Update", 2}}},
      {"connection failed: one report",
       [](JobEvents& e) { e.Connection(ConnectionEvent::ConnectFailed, "refused"); },
       {{kError, 2}}},
      {"dropped with an error: the error, then resetting",
       [](JobEvents& e) { e.Connection(ConnectionEvent::Disconnected, "transfer cut short"); },
       {{kError, 2}, {kDone, 4}}},
      {"normal end after the drop reports 4 twice",
       [](JobEvents& e) {
         // RequestCompleted after a drop reports the done text again, so status 4 appears twice.
         e.Connection(ConnectionEvent::Disconnected, "");
         e.RequestCompleted();
       },
       {{kDone, 4}, {kDone, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVector<Reported> reports;
    JobEvents events([&](const QString& text, int status) { reports.append({text, status}); });
    // Prepared puts the job in state 2 first, so every case starts from the same point.
    events.Prepared();
    c.drive(events);
    EXPECT_EQ(reports, c.expected);
    EXPECT_EQ(events.DeviceInstalling(), c.deviceInstalling);
    // The last report must also be what InfoText and Status return.
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(events.InfoText(), c.expected.last().text);
      EXPECT_EQ(events.Status(), c.expected.last().status);
    }
  }
}

}  // namespace
