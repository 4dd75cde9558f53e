#pragma once

// Moved to the test support library; this name is for suites that still use it.
#include "support/UrlRecorder.h"
