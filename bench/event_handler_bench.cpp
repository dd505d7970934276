// The cost of one value change on the in-memory desktop, against the floor
// of one cached ICU find on the same text.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/application_watcher.h"
#include "app/regex_match.h"
#include "app/vantorel_app_delegate.h"
#include "platform/memory/memory_desktop.h"

namespace {

using namespace vantorel;

const std::string kText = "quarterly report 2026";
const std::string kTrigger = "^\\?$";

struct Desk {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantorel-bench";
    memory::MemoryDesktop desktop{dir / "defaults.plist"};
    VantorelAppDelegate delegate;
    ApplicationWatcher& watcher = *delegate.watchers().front();
    memory::MemoryApplication* app;
    memory::MemoryNode* field;
    AXUIElement element;

    Desk() {
        desktop.setLocalizedString("NG Pattern", "^\\s+$");
        delegate.showMenuString = kTrigger;
        delegate.loadHistory();
        app = &desktop.launchApplication(kServedApplicationBundleIdentifier, "Served");
        field = &app->element->addChild(kAXWindowRole)
                     .addChild(kAXToolbarRole)
                     .addChild(kAXGroupRole)
                     .addChild(kAXTextFieldRole, kAXSearchFieldSubrole);
        field->frame(100, 40, 200, 22).settable(kAXValueAttribute);
        element = desktop.element(*field);
    }
    ~Desk() {
        element = AXUIElement();
        watcher.sfElement = AXUIElement();
    }
    void change(const std::string& text, Range selection) {
        field->set(kAXValueAttribute, text).set(kAXSelectedTextRangeAttribute, selection);
        ApplicationWatcher::axObserverCallback(AXObserver(), element, kAXValueChangedNotification, &watcher);
    }
};

void BM_FloorCachedFind(benchmark::State& state) {
    regexMatches(kTrigger, kText);  // compiled once, before the loop
    for (auto _ : state) benchmark::DoNotOptimize(regexMatches(kTrigger, kText));
}
BENCHMARK(BM_FloorCachedFind);

void BM_ChangeNotMatchingNotCommitted(benchmark::State& state) {
    Desk d;
    for (auto _ : state) d.change(kText, Range{static_cast<int64_t>(kText.size()), 0});
}
BENCHMARK(BM_ChangeNotMatchingNotCommitted);

void BM_ChangeCommitted(benchmark::State& state) {
    Desk d;
    d.change(kText, Range{0, static_cast<int64_t>(kText.size())});  // the search is in the list from now on
    for (auto _ : state) d.change(kText, Range{0, static_cast<int64_t>(kText.size())});
}
BENCHMARK(BM_ChangeCommitted);

void BM_ChangeOpensTheMenu(benchmark::State& state) {
    Desk d;
    d.change(kText, Range{0, static_cast<int64_t>(kText.size())});
    for (auto _ : state) {
        d.watcher.canShowMenu = true;  // as a non-matching change before it would
        d.change("?", Range{1, 0});  // the in-memory menu closes at once, without a choice
    }
}
BENCHMARK(BM_ChangeOpensTheMenu);

}  // namespace

BENCHMARK_MAIN();
