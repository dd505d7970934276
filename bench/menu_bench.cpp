// The history menu on the in-memory desktop: from the trigger to the menu up
// (the menu built, its filter readied, measured and placed), at 30 and at
// 1,000 entries, and one keystroke of its filter at 1,000 entries.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/application_watcher.h"
#include "app/history_filter.h"
#include "app/history_list.h"
#include "app/vantorel_app_delegate.h"
#include "platform/backend/menu_tracking.h"
#include "platform/memory/memory_desktop.h"
#include "platform/user_defaults.h"

namespace {

using namespace vantorel;

std::vector<std::string> entries(int64_t n) {
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i) out.push_back("Earlier search number " + std::to_string(i) + " for Straße");
    return out;
}

struct Desktop {
    std::filesystem::path file = std::filesystem::temp_directory_path() / "vantorel-menu-bench.plist";
    memory::MemoryDesktop desktop{file};
    VantorelAppDelegate delegate;

    explicit Desktop(int64_t n) {
        PropertyArray stored;
        for (auto& e : entries(n)) stored.emplace_back(e);
        NSUserDefaults::standardUserDefaults().setObject(stored, kHistoryTextArrayKey);
        delegate.loadHistory();
    }
    ~Desktop() { std::filesystem::remove(file); }
};

// The menu closes at once: what is timed is the way up to it.
void BM_TriggerToMenu(benchmark::State& state) {
    Desktop d(state.range(0));
    for (auto _ : state) {
        d.delegate.showHistoryMenuWithX(100, 64, 40);
        benchmark::DoNotOptimize(d.desktop.popUps().size());
    }
}
BENCHMARK(BM_TriggerToMenu)->Arg(30)->Arg(1000);

// The first keystroke folds every entry; later ones reuse the folding.
void BM_FilterKeystroke(benchmark::State& state) {
    const std::vector<std::string> history = entries(state.range(0));
    const bool first = state.range(1) == 1;
    HistoryFilter filter;
    for (auto _ : state) {
        state.PauseTiming();
        if (first) filter.setEntries(history);
        MenuTracking tracking(history, MenuTracking::Owner{[&](const std::string& f) { return filter.matches(f); }, {}});
        if (!first) tracking.type("e");
        state.ResumeTiming();
        tracking.type(first ? "9" : "9");
        benchmark::DoNotOptimize(tracking.matchCount());
    }
}
BENCHMARK(BM_FilterKeystroke)->Args({1000, 1})->Args({1000, 0});

}  // namespace

BENCHMARK_MAIN();
