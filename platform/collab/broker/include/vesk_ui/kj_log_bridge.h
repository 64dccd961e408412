// KjLogBridge: routes what Cap'n Proto's KJ library logs into our spdlog output (target "kj"),
// at the same maximum level as our own events. Construct one on the main thread's stack for the
// life of the program; KJ finds it through its per-thread callback chain.
#pragma once

#include <kj/exception.h>

namespace vesk_ui {

class KjLogBridge : public kj::ExceptionCallback {
 public:
  KjLogBridge();

  void logMessage(kj::LogSeverity severity, const char* file, int line, int contextDepth,
                  kj::String&& text) override;
};

}  // namespace vesk_ui
