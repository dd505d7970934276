// Recording into a history of n entries, and saving one to disk.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/history_list.h"
#include "platform/memory/memory_desktop.h"

namespace {

using namespace vantorel;

HistoryList listOf(int64_t n) {
    PropertyArray stored;
    stored.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) stored.emplace_back("search number " + std::to_string(i));
    HistoryList list;
    list.load(PropertyValue(std::move(stored)), -1);
    return list;
}

// A search already in the list, from its middle, moves to the top: the list
// keeps its size, and the whole of it is looked through for equal entries.
void BM_RecordIntoHistory(benchmark::State& state) {
    const int64_t n = state.range(0);
    HistoryList list = listOf(n);
    int64_t i = 0;
    for (auto _ : state) {
        list.add("search number " + std::to_string((n / 2 + i++) % n), -1, "^\\s+$");
        benchmark::DoNotOptimize(list.count());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_RecordIntoHistory)->Arg(30)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);

// A new search at the top of a full list: the oldest entry goes.
void BM_RecordNewSearch(benchmark::State& state) {
    const int64_t n = state.range(0);
    HistoryList list = listOf(n);
    int64_t i = 0;
    for (auto _ : state) list.add("new search " + std::to_string(i++), static_cast<int32_t>(n), "^\\s+$");
    state.SetComplexityN(n);
}
BENCHMARK(BM_RecordNewSearch)->Arg(30)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);

// The write that follows a recording: the whole list to the store, written
// through to a file (temporary file, flush, rename).
void BM_SaveHistory(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantorel-bench-save-" + std::to_string(state.range(0)));
    std::filesystem::create_directories(dir);
    memory::MemoryDesktop desktop(dir / "defaults.plist");
    const HistoryList list = listOf(state.range(0));
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    bool flip = false;
    for (auto _ : state) {
        PropertyArray array = list.toPropertyArray();
        array.emplace_back(flip ? "a" : "b");  // a change, or nothing would be written
        flip = !flip;
        defaults.setObject(std::move(array), kHistoryTextArrayKey);
        benchmark::DoNotOptimize(defaults.synchronize());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveHistory)->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
