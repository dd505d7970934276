// Recording into a history of n entries, and saving one to disk.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <filesystem>
#include <memory>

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

// The write that follows a recording, all of it on the calling thread: the
// list handed to the store and written through to a file (temporary file,
// flush, rename).
void BM_SaveHistory(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantorel-bench-save-" + std::to_string(state.range(0)));
    std::filesystem::create_directories(dir);
    memory::MemoryDesktop desktop(dir / "defaults.plist");
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setTextList(std::make_shared<const HistoryList::Entries>(listOf(state.range(0)).entries()),
                         kHistoryTextArrayKey);
    HistoryList list;
    list.load(defaults, kHistoryTextArrayKey);
    int64_t i = 0;
    for (auto _ : state) {
        list.add("search number " + std::to_string(i++ % state.range(0)), -1, "^\\s+$");
        list.store();
        benchmark::DoNotOptimize(defaults.synchronize());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveHistory)->Arg(30)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same as the program makes it: the recording and the hand-over on the
// event loop's thread (timed), the encoding and the write on the store's
// own (waited for outside the timing).
void BM_SaveHistoryEventLoopPart(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantorel-bench-bgsave-" + std::to_string(state.range(0)));
    std::filesystem::create_directories(dir);
    memory::MemoryDesktop desktop(dir / "defaults.plist");
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setSavesInBackground(true);
    defaults.setTextList(std::make_shared<const HistoryList::Entries>(listOf(state.range(0)).entries()),
                         kHistoryTextArrayKey);
    HistoryList list;
    list.load(defaults, kHistoryTextArrayKey);
    int64_t i = 0;
    for (auto _ : state) {
        list.add("search number " + std::to_string(i++ % state.range(0)), -1, "^\\s+$");
        list.store();
        defaults.saveInBackground();
        state.PauseTiming();
        defaults.synchronize();
        state.ResumeTiming();
    }
    defaults.setSavesInBackground(false);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveHistoryEventLoopPart)->Arg(30)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Reading a settings file of n entries into the history, as at start-up;
// the counter is the heap the loaded history takes per byte of its texts.
void BM_LoadHistory(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantorel-bench-load-" + std::to_string(state.range(0)));
    std::filesystem::create_directories(dir);
    const auto file = dir / "settings.plist";
    size_t textBytes = 0;
    {
        memory::MemoryDesktop desktop(dir / "unused.plist");
        NSUserDefaults defaults(file);
        const HistoryList list = listOf(state.range(0));
        for (const auto& e : list.entries()) textBytes += e.size();
        defaults.setTextList(std::make_shared<const HistoryList::Entries>(list.entries()), kHistoryTextArrayKey);
        defaults.synchronize();
    }
    memory::MemoryDesktop desktop(dir / "unused.plist");
    double heapPerTextByte = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto defaults = std::make_unique<NSUserDefaults>(file);
        HistoryList list;
        list.load(*defaults, kHistoryTextArrayKey);
        benchmark::DoNotOptimize(list.count());
        heapPerTextByte = double(mallinfo2().uordblks - before) / double(textBytes);
        state.PauseTiming();
        defaults.reset();
        state.ResumeTiming();
    }
    state.counters["heap_per_text_byte"] = heapPerTextByte;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadHistory)->Arg(30)->Arg(100000)->Unit(benchmark::kMicrosecond);

// What start-up itself waits for: the store made and the history handed to
// its list, before anything asks for an entry (a long history is still being
// parsed on the store's thread then).
void BM_LoadHistoryStartUpPart(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantorel-bench-start-" + std::to_string(state.range(0)));
    std::filesystem::create_directories(dir);
    const auto file = dir / "settings.plist";
    {
        memory::MemoryDesktop desktop(dir / "unused.plist");
        NSUserDefaults defaults(file);
        const HistoryList list = listOf(state.range(0));
        defaults.setTextList(std::make_shared<const HistoryList::Entries>(list.entries()), kHistoryTextArrayKey);
        defaults.synchronize();
    }
    memory::MemoryDesktop desktop(dir / "unused.plist");
    for (auto _ : state) {
        auto defaults = std::make_unique<NSUserDefaults>(file);
        HistoryList list;
        list.load(*defaults, kHistoryTextArrayKey);
        benchmark::DoNotOptimize(defaults->integerForKey("maxHistoryNum"));
        state.PauseTiming();
        benchmark::DoNotOptimize(list.count());  // the parse, finished outside the timing
        defaults.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadHistoryStartUpPart)->Arg(30)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
