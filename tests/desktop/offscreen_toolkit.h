// A widget toolkit without a screen and without joining the accessibility
// bus, for tests that only measure or load widgets. Only this process's
// toolkit: the environment is put back, since applications that later tests
// start inherit it.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <memory>

namespace vantorel::testing {

class OffscreenToolkit {
public:
    OffscreenToolkit()
        : savedAccessibility_(qgetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")), savedPlatform_(qgetenv("QT_QPA_PLATFORM")) {
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    ~OffscreenToolkit() {
        app_.reset();
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", savedAccessibility_);
        qputenv("QT_QPA_PLATFORM", savedPlatform_);
    }
    OffscreenToolkit(const OffscreenToolkit&) = delete;
    OffscreenToolkit& operator=(const OffscreenToolkit&) = delete;

private:
    QByteArray savedAccessibility_, savedPlatform_;
    // QApplication keeps both for its whole life.
    int argc_ = 1;
    char name_[16] = "vantorel_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace vantorel::testing
