#include <gtest/gtest.h>

#include "devices/DeviceTable.h"
