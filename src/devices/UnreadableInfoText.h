// The sentence the user reads when a device's information document cannot be
// read: which device (address and MAC) and why, in a few words. A pure
// function; any thread.
#pragma once

#include <QString>

#include "devices/ZefoInfo.h"
#include "platform/DocumentReadError.h"

// "Device 10.0.0.5 (MAC 00:1B:2C:3D:4E:5F) sent information that cannot be
// read: the entry "user_pos" is missing."
QString UnreadableInfoText(const TZefoInfo& device, DocumentProblem problem,
                           const QString& missingEntry = {});
