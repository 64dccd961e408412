// Cap'n Proto's own log lines come out through our logger, filtered at our level.
#include <gtest/gtest.h>

#include <kj/debug.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "vesk/log.h"
#include "vesk_ui/kj_log_bridge.h"

namespace {

TEST(KjLogBridgeTest, KjLogRecordsReachTheSameOutputAtTheSameLevel) {
  std::ostringstream out;
  vesk::log::install(*vesk::log::LevelFilter::parse("warn"), std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  vesk_ui::KjLogBridge bridge;
  KJ_LOG(WARNING, "frame too large", 42);
  KJ_LOG(INFO, "below the filter");
  const auto text = out.str();
  EXPECT_NE(text.find(" WARN kj: "), std::string::npos) << text;
  EXPECT_NE(text.find("frame too large"), std::string::npos) << text;
  EXPECT_EQ(text.find("below the filter"), std::string::npos) << text;
}

}  // namespace
