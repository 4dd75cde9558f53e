#pragma once

// The window driver's former name, for suites that still use it.
#include "support/WindowDriver.h"

using ShopWindowFixture = WindowDriver;
