// Test entry for the core libraries: a QCoreApplication so that event loops,
// timers and queued calls work, then every GoogleTest case.
#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
