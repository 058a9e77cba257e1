#include "app/NetworkAdapterChoice.h"

#include "app/NetAdapterForm.h"
#include "devices/DeviceDiscovery.h"
#include "platform/AdapterList.h"

NetworkAdapterChoice::NetworkAdapterChoice(DeviceDiscovery& discovery,
                                           std::function<bool()> updateInProgress,
                                           QString& selectedAdapterAddress,
                                           AdapterChoiceHooks hooks)
    : discovery_(discovery),
      updateInProgress_(std::move(updateInProgress)),
      selectedAdapterAddress_(selectedAdapterAddress),
      hooks_(std::move(hooks)) {}

int NetworkAdapterChoice::CountEthernetAdapters(AdapterList& adapters) {
  int count = 0;
  for (int i = 0; i < adapters.AdapterCount(); ++i) {
    adapters.SetAdapterIndex(i);
    if (adapters.AdapterType() == QLatin1String("ETHERNET")) ++count;
  }
  return count;
}

bool NetworkAdapterChoice::ChooseAtStartUp(AdapterList& adapters) {
  const int ethernetCount = CountEthernetAdapters(adapters);
  hooks_.setAdapterLabel(QStringLiteral("Using Standard Network Adapter"));
  return ethernetCount >= 2 && ChooseNetworkAdapter(true);
}

bool NetworkAdapterChoice::ChooseNetworkAdapter(bool showCloseApp) {
  // 1. Nothing is sent or received while the dialog is open.
  const bool wasActive = discovery_.Active();
  if (wasActive) discovery_.Deactivate();
  // 2.-4. The dialog, with "Close App" only when asked.
  QString address, description;
  const int result = hooks_.runDialog(showCloseApp, &address, &description);
  // 5. Apply the result.
  bool endProgram = false;
  if (result == TFormNetAdapter::kUseSelected) {
    discovery_.SetLocalHost(address);
    hooks_.setAdapterLabel(description);
  } else if (result == TFormNetAdapter::kCloseApp) {
    // Without "Close App" on offer this is only a dismissed dialog.
    endProgram = showCloseApp;
  } else if (result == TFormNetAdapter::kUseAll) {
    discovery_.SetLocalHost(QString());
    hooks_.setAdapterLabel(QStringLiteral("Using All Network Adapters"));
  }
  // 6. What discovery now works on.
  selectedAdapterAddress_ = discovery_.LocalHost();
  // 7. Discovery goes on where it was running.
  if (wasActive) hooks_.startDiscovery();
  return endProgram;
}

void NetworkAdapterChoice::ButtonSelectNetworkClick() {
  if (updateInProgress_()) return;
  ChooseNetworkAdapter(false);
  hooks_.restartDiscovery();
}
