// NetworkAdapterChoice: the main window's adapter choice without the window —
// runs the adapter dialog through a runner, gives discovery the chosen
// adapter, writes the adapter label and SelectedAdapterAddress, and restarts
// discovery. The window forwards its constructor's adapter steps,
// ChooseNetworkAdapter and ButtonSelectNetworkClick here.
//
// UI thread only. Borrows discovery and the window's SelectedAdapterAddress
// field, which must outlive it; asks `updateInProgress` whether a run is active.
#pragma once

#include <QString>
#include <functional>

class AdapterList;
class DeviceDiscovery;

struct AdapterChoiceHooks {
  // Shows the dialog modally and returns its modal result; for result 1 it
  // writes the chosen address and description. TFormNetAdapter::Run in the
  // product, a script in tests.
  std::function<int(bool showCloseApp, QString* address, QString* description)> runDialog;
  std::function<void(const QString&)> setAdapterLabel;
  std::function<void()> startDiscovery;    // the discovery activation
  std::function<void()> restartDiscovery;  // as "Refresh"
};

class NetworkAdapterChoice {
 public:
  NetworkAdapterChoice(DeviceDiscovery& discovery, std::function<bool()> updateInProgress,
                       QString& selectedAdapterAddress, AdapterChoiceHooks hooks);

  // Adapters whose type text is exactly "ETHERNET".
  static int CountEthernetAdapters(AdapterList& adapters);

  // The construction's adapter steps: count, the label "Using Standard
  // Network Adapter", and with two or more Ethernet adapters the dialog with
  // "Close App". True when the program must end without initialising.
  bool ChooseAtStartUp(AdapterList& adapters);

  // Runs the dialog and applies its result. True when the user asked to end
  // the program: "Close App", or closing the dialog without a button when it
  // was shown with "Close App". Opened without it, closing changes nothing.
  bool ChooseNetworkAdapter(bool showCloseApp);

  // "Select Network Adapter": nothing during an update run; otherwise the
  // dialog without "Close App", then the discovery restart whatever the result.
  void ButtonSelectNetworkClick();

 private:
  DeviceDiscovery& discovery_;
  std::function<bool()> updateInProgress_;
  QString& selectedAdapterAddress_;
  AdapterChoiceHooks hooks_;
};
