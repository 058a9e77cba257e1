// UpdateState: the value of a device row's `Update` column and the index of
// the glyph the grid draws for it.
#pragma once

enum UpdateState : int {
  UpdateOff = 0,         // not marked for update
  UpdateMarked = 1,      // marked for update
  UpdateStarted = 2,     // the run has started the device's job
  UpdateInstalling = 3,  // the device said "ubifs is ready"
  UpdateResetting = 4,   // the job has ended; the device is expected to restart
};

constexpr int kUpdateStateCount = 5;
