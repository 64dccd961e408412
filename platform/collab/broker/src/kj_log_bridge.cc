/*
 * Routes log messages from the KJ library into the program's own logging. The constructor sets
 * KJ's minimum level from the installed filter's level for the "kj" source, so KJ drops messages
 * below it before they reach the bridge. logMessage then forwards each remaining message with its
 * source file and line as fields.
 */
#include "vesk_ui/kj_log_bridge.h"

#include <kj/debug.h>

#include "vesk/log.h"

namespace vesk_ui {
namespace {

spdlog::level::level_enum to_spdlog(kj::LogSeverity severity) {
  switch (severity) {
    case kj::LogSeverity::DBG: return spdlog::level::debug;
    case kj::LogSeverity::INFO: return spdlog::level::info;
    case kj::LogSeverity::WARNING: return spdlog::level::warn;
    case kj::LogSeverity::ERROR:
    case kj::LogSeverity::FATAL: return spdlog::level::err;
  }
  // Reached only for a severity value outside the listed enumerators, which is then logged as an
  // error.
  return spdlog::level::err;
}

kj::LogSeverity to_kj(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug: return kj::LogSeverity::DBG;
    case spdlog::level::info: return kj::LogSeverity::INFO;
    case spdlog::level::warn: return kj::LogSeverity::WARNING;
    // Every level above warn, and any other value, maps to ERROR.
    default: return kj::LogSeverity::ERROR;
  }
}

}  // namespace

KjLogBridge::KjLogBridge() {
  kj::_::Debug::setLogLevel(to_kj(vesk::log::installed_filter().level_for("kj")));
}

void KjLogBridge::logMessage(kj::LogSeverity severity, const char* file, int line, int /*contextDepth*/,
                             kj::String&& text) {
  std::string body(text.cStr());
  while (!body.empty() && body.back() == '\n') body.pop_back();
  vesk::log::event(to_spdlog(severity), "kj", body,
                   {vesk::log::field("file", std::string(file)), vesk::log::field("line", line)});
}

}  // namespace vesk_ui
