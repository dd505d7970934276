/*
 * Implements windows and screens over the current platform's windowing service. Rectangles are
 * flipped vertically about the first screen's height on their way to and from that service, so
 * callers see only the facade's coordinates. Each window enters itself in a map by number, through
 * which liveWindowFrame finds it.
 */
#include "platform/window.h"

#include <map>

#include "platform/backend/integration.h"
#include "platform/backend/menu_placement.h"
#include "screen_coordinates.h"

namespace vantorel {

namespace {

// Window numbers exist for the events that name a window: the facade gives
// them out and keeps the live windows by number.
std::map<int64_t, const NSWindow*>& liveWindows() {
    // The pointers don't own the windows; they stay valid because the constructor adds an entry
    // and the destructor erases it.
    static std::map<int64_t, const NSWindow*> windows;
    return windows;
}
// Numbers only go up, so the number of a destroyed window isn't handed to a later one.
int64_t nextWindowNumber = 1;

class FacadeWindow : public NSWindow {
public:
    FacadeWindow(const Rect& frame, std::unique_ptr<WindowImpl> impl)
        : frame_(frame), number_(nextWindowNumber++), impl_(std::move(impl)) {
        liveWindows()[number_] = this;
    }
    ~FacadeWindow() override { liveWindows().erase(number_); }
    Rect frame() const override { return frame_; }
    int64_t windowNumber() const override { return number_; }
    void orderFront() override { impl_->orderFront(); }
    bool isVisible() const override { return impl_->isVisible(); }

private:
    Rect frame_;
    int64_t number_;
    std::unique_ptr<WindowImpl> impl_;
};

}  // namespace

// The first screen counts as the main one. With no screens the height is 0, and a flip then just
// negates y.
double mainScreenHeight() {
    const std::vector<Rect> screens = currentPlatform().windowing().screens();
    return screens.empty() ? 0 : screens.front().size.height;
}

Point flipped(Point point, double mainHeight) { return Point{point.x, mainHeight - point.y}; }

// The edge at y plus height becomes the new origin: on a 1080 high screen, y 100 with height 200
// gives 1080 - 300 = 780. Flipping again restores 100.
Rect flipped(const Rect& frame, double mainHeight) {
    return Rect{flipped(Point{frame.origin.x, frame.origin.y + frame.size.height}, mainHeight), frame.size};
}

std::optional<Rect> liveWindowFrame(int64_t windowNumber) {
    const auto found = liveWindows().find(windowNumber);
    if (found == liveWindows().end()) return std::nullopt;
    return found->second->frame();
}

std::unique_ptr<NSWindow> NSWindow::initWithContentRect(const Rect& contentRect, uint32_t /*styleMask*/,
                                                        int /*backing*/, bool /*defer*/) {
    // The backend gets the flipped rectangle, while the window keeps the caller's, which frame()
    // returns.
    auto impl = currentPlatform().windowing().createWindow(flipped(contentRect, mainScreenHeight()));
    if (!impl) return nullptr;
    return std::make_unique<FacadeWindow>(contentRect, std::move(impl));
}

NSScreen NSScreen::mainScreen() {
    const std::vector<NSScreen> all = screens();
    return all.empty() ? NSScreen{} : all.front();
}

std::vector<NSScreen> NSScreen::screens() {
    WindowingService& windowing = currentPlatform().windowing();
    const std::vector<Rect> frames = windowing.screens();
    const std::vector<double> scales = windowing.screenScaleFactors();
    std::vector<NSScreen> all;
    if (frames.empty()) return all;
    // All screens are flipped by the first one's height, not their own, to share one space: with
    // 1080 there, a frame at y 0 and 1440 high lands at -360.
    const double height = frames.front().size.height;
    for (const ScreenGeometry& s : screenGeometry(frames, scales))
        all.push_back(NSScreen{flipped(s.frame, height), s.scaleFactor});
    return all;
}

std::string desktopSetupNotice() { return currentPlatform().windowing().setupNotice(); }

}  // namespace vantorel
