#include "platform/engine/engine_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace jrn::engine {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EngineLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("engine_log_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    std::filesystem::remove(path_);
  }
  void TearDown() override {
    CloseEngineLog();
    std::filesystem::remove(path_);
  }
  std::filesystem::path path_;
};

TEST_F(EngineLogTest, ErrorSeverityWritesOnlyErrors) {
  InitEngineLog(path_.string(), LOGSEVERITY_ERROR);
  ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppRender::OnContextCreated";
  ENGINE_LOG(WARNING) << "warned";
  ENGINE_LOG(ERROR) << "broken";
  const std::string text = ReadAll(path_);
  EXPECT_EQ(text.find("OnContextCreated"), std::string::npos);
  EXPECT_EQ(text.find("warned"), std::string::npos);
  EXPECT_NE(text.find(":ERROR:engine_log_test.cc("), std::string::npos) << text;
  EXPECT_NE(text.find(")] broken\n"), std::string::npos) << text;
}

TEST_F(EngineLogTest, OperandsBelowTheSeverityAreNotEvaluated) {
  InitEngineLog(path_.string(), LOGSEVERITY_ERROR);
  int evaluated = 0;
  auto count = [&] { return ++evaluated; };
  ENGINE_LOG(INFO) << count();
  EXPECT_EQ(evaluated, 0);
}

TEST_F(EngineLogTest, AForwarderReceivesFinishedLinesInsteadOfTheFile) {
  InitEngineLog(path_.string(), LOGSEVERITY_INFO);
  std::vector<std::string> lines;
  SetEngineLogForwarder([&](const std::string& line) { lines.push_back(line); });
  ENGINE_LOG(INFO) << "from a renderer";
  SetEngineLogForwarder(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":INFO:"), std::string::npos);
  EXPECT_EQ(ReadAll(path_), "");
  WriteEngineLogLine(lines[0]);
  EXPECT_EQ(ReadAll(path_), lines[0]);
}

TEST_F(EngineLogTest, AnUnwritableFileLogsNothingAndDoesNotFail) {
  InitEngineLog("/nonexistent-folder/debug.log", LOGSEVERITY_INFO);
  EXPECT_FALSE(EngineLogEnabled(LOGSEVERITY_ERROR));
  ENGINE_LOG(ERROR) << "dropped";
}

}  // namespace
}  // namespace jrn::engine
