// TFormNetAdapter: the adapter dialog — a borderless dark panel listing the
// host's Ethernet adapters with their addresses. Modal results: 1 "Use only
// Selected" (or a double click; SelectedAddress/SelectedDescription hold the
// choice), 6 "Use All", 2 "Close App" and also closing without a button
// (Escape, the window manager). Enter presses "Use All", the choice that
// neither narrows discovery nor ends the program.
//
// UI thread only. Created for one use with the main window as owner; reads
// the adapter list once, at construction; borrows the list.
#pragma once

#include <QDialog>
#include <QString>
#include <array>

class AdapterList;
class QLabel;
class QListWidget;
class QPushButton;

class TFormNetAdapter : public QDialog {
 public:
  static constexpr int kUseSelected = 1;
  static constexpr int kCloseApp = 2;
  static constexpr int kUseAll = 6;

  TFormNetAdapter(AdapterList& adapters, QWidget* owner);

  // Creates the dialog, shows "Close App" only when asked, runs it modally
  // and frees it. Returns the modal result; for result 1 the choice is
  // written to *address and *description.
  static int Run(AdapterList& adapters, QWidget* owner, bool showCloseApp, QString* address,
                 QString* description);

  // Takes the selected entry and ends the dialog with result 1.
  void TakeSelection();

  // Closing without a button ends with result 2.
  void reject() override;

  std::array<QString, 20> AdapterAddresses;
  std::array<QString, 20> AdapterDescriptions;
  QString SelectedAddress;
  QString SelectedDescription;
  int SelectedIndex = 0;

  QLabel* Label4 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QListWidget* ListBox = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* ButtonAll = nullptr;
  QPushButton* ButtonCloseApp = nullptr;
  QLabel* Image1 = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void CentreOnOwner();
};
