// Costs of the base library's hot paths: a log statement below the
// minimum, a line delivered to the file sink, and UTF-8 <-> UTF-16.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/logging.h"
#include "base/logging_file_sink.h"
#include "base/string_conversions.h"

namespace jrn::base {
namespace {

void BM_SuppressedLogStatement(benchmark::State& state) {
  SetDebugLogLevel(LS_ERROR);  // no sink registered yet: INFO is below
  int i = 0;
  for (auto _ : state) {
    LOG(INFO) << "suppressed " << ++i << std::string(64, 'x');
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SuppressedLogStatement);

void BM_FileSinkLine(benchmark::State& state) {
  static LoggingFileSinkWin* const sink = [] {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("jrn-base-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto* s = new LoggingFileSinkWin((dir / "bench").string());
    AddLogSink(s, LS_INFO);
    return s;
  }();
  SetDebugLogLevel(LS_ERROR + 1);  // keep standard error out of the figure
  int i = 0;
  for (auto _ : state) LOG(INFO) << "a delivered line of typical length, number " << ++i;
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(sink);
}

// Removes the file sink's folder when the program ends.
struct BenchFilesCleanup {
  ~BenchFilesCleanup() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                    ("jrn-base-bench-" + std::to_string(getpid())), ec);
  }
} g_cleanup;
BENCHMARK(BM_FileSinkLine);

std::string MixedUtf8(size_t bytes) {
  // ASCII, Latin, CJK and an emoji: 1- to 4-byte sequences.
  const std::string unit = "launcher \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 ";
  std::string text;
  while (text.size() < bytes) text += unit;
  return text;
}

void BM_Utf8ToWide(benchmark::State& state) {
  const std::string text = MixedUtf8(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToWide(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8ToWide)->Arg(64)->Arg(64 << 10);

void BM_WideToUtf8(benchmark::State& state) {
  const StringW text = Utf8ToWide(MixedUtf8(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(WideToUtf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.GetLength() * 2));
}
BENCHMARK(BM_WideToUtf8)->Arg(64 << 10);

}  // namespace
}  // namespace jrn::base

BENCHMARK_MAIN();
