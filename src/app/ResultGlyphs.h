// ResultGlyphs: the small pictures the history window shows beside a
// device's result (verified, unchanged, failed, not back, or a step it
// stopped at). GUI thread only (QPixmap).
#pragma once

#include <QPixmap>

#include "history/HistoryRecords.h"

QPixmap ResultGlyph(DeviceStage stage);
