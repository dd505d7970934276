// The history menu on the in-memory desktop: from the trigger to the menu up
// (the menu built, its filter readied, measured and placed), at 30, 1,000 and
// 100,000 entries, and one keystroke of its filter at 1,000 and 100,000.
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
BENCHMARK(BM_TriggerToMenu)->Arg(30)->Arg(1000)->Arg(100000);

// The filter as the menu runs it: every entry searched, the rows shown made.
// The first keystroke folds every entry; later ones reuse the folding.
void BM_FilterKeystroke(benchmark::State& state) {
    const std::vector<std::string> history = entries(state.range(0));
    const bool first = state.range(1) == 1;
    HistoryFilter filter;
    MenuTracking::Owner owner;
    owner.matching = [&](const std::string& typed, std::vector<MenuTracking::Item>& shown) {
        if (typed.empty()) {
            for (size_t i = 0; i < std::min(history.size(), MenuTracking::kRowsShown); ++i)
                shown.push_back({history[i], static_cast<int64_t>(i)});
            return history.size();
        }
        const std::vector<size_t> found = filter.matches(typed, history);
        for (size_t i = 0; i < std::min(found.size(), MenuTracking::kRowsShown); ++i)
            shown.push_back({history[found[i]], static_cast<int64_t>(found[i])});
        return found.size();
    };
    for (auto _ : state) {
        state.PauseTiming();
        if (first) filter.reset();
        MenuTracking tracking(owner);
        if (!first) tracking.type("e");
        state.ResumeTiming();
        tracking.type("9");
        benchmark::DoNotOptimize(tracking.matchCount());
    }
}
BENCHMARK(BM_FilterKeystroke)->Args({1000, 1})->Args({1000, 0})->Args({100000, 1})->Args({100000, 0});

}  // namespace

BENCHMARK_MAIN();
