// The workspace service: the running applications as registered on the
// accessibility bus, their launches and ends, the active one and bringing
// one forward (asked of the window system), the desktop's accessibility
// settings and opening files with the session's handlers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/backend/session_service.h"
#include "platform/backend/workspace_service.h"

namespace vantorel::linux_desktop {

class AtspiAccessibility;
class WindowSystem;

class AtspiWorkspace : public WorkspaceService {
public:
    // None of the three is owned; each outlives this service.
    AtspiWorkspace(AtspiAccessibility& accessibility, WindowSystem& windows, SessionService& session)
        : accessibility_(accessibility), windows_(windows), session_(session) {}

    std::vector<RunningApplication> runningApplications() override;
    void addApplicationObserver(std::function<void(const ApplicationChange&)> handler) override;
    std::optional<ActiveApplication> activeApplication() override;
    bool processExists(pid_t pid) override;
    FrontResult bringProcessForward(pid_t pid, bool frontWindowOnly) override;
    bool openAccessibilitySettings() override;
    bool openFile(const std::string& path) override;

    // Where the settings window tells the user what the desktop could not do.
    void setNoticeAction(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

private:
    AtspiAccessibility& accessibility_;
    WindowSystem& windows_;
    SessionService& session_;
    std::function<void(const std::string&)> notice_;
};

}  // namespace vantorel::linux_desktop
