// RunAtBackgroundPriority: lowers the scheduling priority of the calling
// thread, so that the UI thread (and the rest of the desktop) goes first when
// transfers and queries keep every core busy. Throughput is unchanged on an
// idle machine; on a busy one the window stays responsive.
//
// Called by a worker thread on itself, once, as it starts. Best effort: where
// the system refuses or has no per-thread priority it does nothing.
#pragma once

void RunAtBackgroundPriority();
