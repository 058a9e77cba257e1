// The adapter dialog: entry texts, slots, which adapters are listed, the
// buttons' results. Built offscreen and never shown modally, except through
// Run, where a timer presses the button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/NetAdapterEntries.h"
#include "app/NetAdapterForm.h"
#include "fakes/FakeDesktop.h"

namespace {

FakeAdapterList::Adapter Ethernet(const QString& description, const QString& address) {
  return {QStringLiteral("ETHERNET"), description, address};
}

// EntryText pads or cuts the description to exactly 40 UTF-16 units, then appends a tab and the
// address. "Intel I219-V" is 12 units, so 28 spaces follow it; the 50-unit description keeps only
// its first 40.
TEST(NetAdapterEntries, EntryTextIsPaddedOrCutToFortyUnits) {
  const QString twelve = QStringLiteral("Intel I219-V");
  EXPECT_EQ(NetAdapterEntries::EntryText(twelve, QStringLiteral("10.0.0.5")),
            twelve + QString(28, QLatin1Char(' ')) + QStringLiteral("\t10.0.0.5"));
  const QString fifty = QStringLiteral("Realtek PCIe GbE Family Controller #2 (secondary) ");
  ASSERT_EQ(fifty.size(), 50);
  EXPECT_EQ(NetAdapterEntries::EntryText(fifty, QStringLiteral("192.168.1.20")),
            fifty.left(40) + QStringLiteral("\t192.168.1.20"));
  // Counted in UTF-16 units: a character outside the BMP takes two.
  const QString wide = QString(19, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F50C") +
                       QString(30, QLatin1Char('b'));
  // The string is 19 'a', one plug character and 30 'b'. The tab can only land at index 40 if the
  // plug counts as two units (19 + 2 + 19 = 40).
  EXPECT_EQ(NetAdapterEntries::EntryText(wide, QString()).indexOf(QLatin1Char('\t')), 40);
}

// Only the type "ETHERNET", matched exactly, is kept. Differing case, a trailing space, loopback
// and wireless are all dropped. Entries are 0-based, while addresses and descriptions are slots
// from 1 with slot 0 left empty, so entry i lives in slot i + 1.
TEST(NetAdapterEntries, OnlyExactEthernetInSlotsFromOne) {
  FakeAdapterList adapters;
  adapters.adapters = {
      {QStringLiteral("LOOPBACK"), QStringLiteral("lo"), QStringLiteral("127.0.0.1")},
      Ethernet(QStringLiteral("eth0 (e1000e)"), QStringLiteral("10.0.0.5")),
      {QStringLiteral("WIRELESS"), QStringLiteral("wlan0"), QStringLiteral("192.168.5.9")},
      {QStringLiteral("Ethernet"), QStringLiteral("case differs"), QStringLiteral("10.9.9.9")},
      {QStringLiteral("ETHERNET "), QStringLiteral("trailing space"), QStringLiteral("10.9.9.8")},
      Ethernet(QStringLiteral("veth-b (veth)"), QStringLiteral("10.1.0.5")),
  };
  const NetAdapterEntries list = NetAdapterEntries::Read(adapters);
  // The fake counts resets, and Read must reset the list once before it reads.
  EXPECT_EQ(adapters.resets, 1) << "the adapters are read afresh";
  ASSERT_EQ(list.entries.size(), 2);
  EXPECT_TRUE(list.entries[1].startsWith(QStringLiteral("veth-b (veth)")));
  EXPECT_EQ(list.addresses[0], QString()) << "slot 0 stays empty";
  EXPECT_EQ(list.addresses[1], QStringLiteral("10.0.0.5"));
  // Slot 2 belongs to entries[1], the second adapter kept.
  EXPECT_EQ(list.descriptions[2], QStringLiteral("veth-b (veth)"));
  // AddressAt(i) reads slot i + 1: index 1 gives slot 2, which is veth-b's address; index -1 gives
  // slot 0, which is empty.
  EXPECT_EQ(list.AddressAt(1), QStringLiteral("10.1.0.5"));
  EXPECT_EQ(list.AddressAt(-1), QString()) << "nothing selected reads slot 0";
}

// Of 25 Ethernet adapters only the first 19 are listed. The last of them, eth18, is entry 18 and
// sits in slot 19.
TEST(NetAdapterEntries, AtMostNineteenEntries) {
  FakeAdapterList adapters;
  for (int i = 0; i < 25; ++i)
    adapters.adapters << Ethernet(QStringLiteral("eth%1").arg(i),
                                  QStringLiteral("10.0.%1.1").arg(i));
  const NetAdapterEntries list = NetAdapterEntries::Read(adapters);
  ASSERT_EQ(list.entries.size(), 19);
  EXPECT_EQ(list.addresses[19], QStringLiteral("10.0.18.1"));
  EXPECT_EQ(list.DescriptionAt(18), QStringLiteral("eth18"));
}

// Two Ethernet adapters behind a loopback one that the filter drops, so the list shows two rows.
class NetAdapterFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adapters.adapters = {
        {QStringLiteral("LOOPBACK"), QStringLiteral("lo"), QStringLiteral("127.0.0.1")},
        Ethernet(QStringLiteral("eth0 (e1000e)"), QStringLiteral("10.0.0.5")),
        Ethernet(QStringLiteral("eth1 (igb)"), QStringLiteral("192.168.1.20")),
    };
  }
  FakeAdapterList adapters;
};

TEST_F(NetAdapterFormTest, ControlsAndFirstEntrySelected) {
  TFormNetAdapter form(adapters, nullptr);
  EXPECT_EQ(form.size(), QSize(433, 226));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.ListBox->size(), QSize(417, 113));
  EXPECT_EQ(form.Button1->text(), QStringLiteral("Use only Selected"));
  EXPECT_EQ(form.ButtonAll->text(), QStringLiteral("Use All"));
  EXPECT_EQ(form.ButtonCloseApp->text(), QStringLiteral("Close App"));
  ASSERT_EQ(form.ListBox->count(), 2);
  EXPECT_EQ(
      form.ListBox->item(0)->text(),
      NetAdapterEntries::EntryText(QStringLiteral("eth0 (e1000e)"), QStringLiteral("10.0.0.5")));
  // Building the form selects row 0 and sets SelectedIndex to match, but no address is chosen
  // until a button ends the dialog.
  EXPECT_EQ(form.ListBox->currentRow(), 0);
  EXPECT_EQ(form.SelectedIndex, 0);
  EXPECT_EQ(form.SelectedAddress, QString()) << "empty until a choice is taken";
}

TEST_F(NetAdapterFormTest, ButtonsEndWithTheirResults) {
  {
    TFormNetAdapter form(adapters, nullptr);
    // The dialog is never run modally here; the click only ends it, and the outcome is read back
    // through result().
    form.Button1->click();
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(form.SelectedIndex, 0) << "the first entry without touching the list";
    EXPECT_EQ(form.SelectedAddress, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(form.SelectedDescription, QStringLiteral("eth0 (e1000e)"));
  }
  {
    TFormNetAdapter form(adapters, nullptr);
    form.ListBox->setCurrentRow(1);
    // The form must be shown so that visualItemRect has real geometry and the double click reaches
    // the list's viewport.
    form.show();
    const QRect second = form.ListBox->visualItemRect(form.ListBox->item(1));
    QTest::mouseDClick(form.ListBox->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(form.result(), 1) << "double click takes the selection";
    EXPECT_EQ(form.SelectedAddress, QStringLiteral("192.168.1.20"));
  }
  {
    TFormNetAdapter form(adapters, nullptr);
    form.ButtonAll->click();
    // Use All ends with 6 and writes no address.
    EXPECT_EQ(form.result(), 6);
    EXPECT_EQ(form.SelectedAddress, QString());
  }
  {
    TFormNetAdapter form(adapters, nullptr);
    form.ButtonCloseApp->click();
    EXPECT_EQ(form.result(), 2);
  }
  {
    TFormNetAdapter form(adapters, nullptr);
    form.show();
    // Escape closes the shown dialog with 2, the same result as Close App.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(form.result(), 2) << "closing without a button";
  }
}

// A wireless-only machine lists nothing. Use only Selected still ends with 1, but with index -1
// and an empty address and description.
TEST(NetAdapterForm, EmptyListGivesAnEmptyChoice) {
  FakeAdapterList adapters;
  adapters.adapters = {
      {QStringLiteral("WIRELESS"), QStringLiteral("wlan0"), QStringLiteral("10.2.0.3")}};
  TFormNetAdapter form(adapters, nullptr);
  EXPECT_EQ(form.ListBox->count(), 0);
  form.Button1->click();
  EXPECT_EQ(form.result(), 1);
  EXPECT_EQ(form.SelectedIndex, -1);
  EXPECT_EQ(form.SelectedAddress, QString());
  EXPECT_EQ(form.SelectedDescription, QString());
}

// Run shows the dialog modally; a timer presses a button inside the modal loop.
int RunPressing(FakeAdapterList& adapters, bool showCloseApp, const char* button,
                bool* closeAppVisible, QString* address) {
  // A zero-delay single shot fires only once Run's modal loop is running. It finds the visible
  // dialog among the top-level widgets and returns without pressing anything if there is none.
  QTimer::singleShot(0, [=] {
    TFormNetAdapter* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<TFormNetAdapter*>(w); d && d->isVisible()) dialog = d;
    if (!dialog) return;
    *closeAppVisible = dialog->ButtonCloseApp->isVisible();
    QString name = QString::fromLatin1(button);
    if (name == QLatin1String("Button1")) dialog->Button1->click();
    if (name == QLatin1String("ButtonAll")) dialog->ButtonAll->click();
    if (name == QLatin1String("ButtonCloseApp")) dialog->ButtonCloseApp->click();
  });
  QString description;
  // Run returns the dialog's result and writes the chosen address through the pointer; the
  // description is dropped here.
  return TFormNetAdapter::Run(adapters, nullptr, showCloseApp, address, &description);
}

TEST_F(NetAdapterFormTest, RunShowsCloseAppOnlyWhenAsked) {
  bool visible = false;
  QString address;
  EXPECT_EQ(RunPressing(adapters, true, "ButtonCloseApp", &visible, &address), 2);
  EXPECT_TRUE(visible);
  EXPECT_EQ(RunPressing(adapters, false, "Button1", &visible, &address), 1);
  EXPECT_FALSE(visible);
  EXPECT_EQ(address, QStringLiteral("10.0.0.5"));
  // The address is cleared first so that an empty value afterwards proves Use All wrote nothing.
  address.clear();
  EXPECT_EQ(RunPressing(adapters, false, "ButtonAll", &visible, &address), 6);
  EXPECT_EQ(address, QString()) << "only result 1 writes the choice";
}

}  // namespace
