// The application object's start: the delegate and the settings window's
// outlets over the controls the backend shows, and the settings store as
// the window edits it. Built with the backend whose runProgram it calls.
#include <memory>
#include <optional>

#include "platform/application.h"
#include "platform/backend/program_start.h"
#include "platform/user_defaults.h"
#include "user_defaults_settings.h"

namespace vantorel {

namespace {

// Colours other than black and red all come out as muted, so a tone cannot be turned back into its
// colour.
TextTone toneOf(NSColor color) {
    return color == NSColor::black ? TextTone::plain : color == NSColor::red ? TextTone::warning : TextTone::muted;
}

// The window as the delegate sees it, without state of its own: position, id and visibility are
// asked of the control at every call. The control is borrowed and must outlive the outlet, as with
// the other outlets below.
class WindowOutlet : public NSWindow {
public:
    explicit WindowOutlet(SettingsWindowControl& control) : control_(control) {}
    Rect frame() const override { return control_.frame(); }
    int64_t windowNumber() const override { return control_.windowId(); }
    void orderFront() override { control_.bringForward(); }
    bool isVisible() const override { return control_.isVisible(); }

private:
    SettingsWindowControl& control_;
};

class TextFieldOutlet : public NSTextField {
public:
    explicit TextFieldOutlet(TextControl& control) : control_(control) {}
    void setStringValue(const std::string& text) override { control_.setText(text); }
    std::string stringValue() const override { return control_.text(); }
    void setTextColor(NSColor color) override {
        // Remembered here because textColor() cannot be answered from a tone, which may stand for
        // several colours.
        color_ = color;
        control_.setTone(toneOf(color));
    }
    NSColor textColor() const override { return color_; }

private:
    TextControl& control_;
    // What textColor() answers until the first setTextColor.
    NSColor color_ = NSColor::red;
};

// The control takes rows and details in one call, while the delegate sets them one at a time. Both
// lists are kept so that either setter can send the other's last value along.
class TableOutlet : public NSTableView {
public:
    explicit TableOutlet(ListControl& control) : control_(control) {}
    void setRows(const std::vector<std::string>& rows) override {
        rows_ = rows;
        // Until setRowDetails follows, the two lists may differ in length: growing from two rows
        // to three sends three rows with the two old details.
        control_.setRows(rows_, details_);
    }
    std::vector<std::string> rows() const override { return rows_; }
    void setRowDetails(const std::vector<std::string>& details) override {
        details_ = details;
        control_.setRows(rows_, details_);
    }
    std::vector<std::string> rowDetails() const override { return details_; }
    int64_t selectedRow() const override { return control_.selectedRow(); }

private:
    ListControl& control_;
    std::vector<std::string> rows_;
    std::vector<std::string> details_;
};

// The text lives in the control and is read back from it, so a change made there is seen at the
// next call; only the items are kept on this side.
class ComboBoxOutlet : public NSComboBox {
public:
    explicit ComboBoxOutlet(ChoiceControl& control) : control_(control) {}
    void setStringValue(const std::string& text) override { control_.setText(text); }
    std::string stringValue() const override { return control_.text(); }
    void setItems(const std::vector<std::string>& items) override {
        items_ = items;
        control_.setItems(items_);
    }
    std::vector<std::string> items() const override { return items_; }

private:
    ChoiceControl& control_;
    std::vector<std::string> items_;
};

// The delegate as the backend runs it.
class DelegateProgram : public ProgramCallbacks {
public:
    // The class description is held by reference and has to outlive this object.
    explicit DelegateProgram(const NSApplicationDelegateClass& cls) : cls_(cls) {}

    // Loaded as the platform does: the class first, then its one instance.
    void made() override {
        // The initialize hook is optional, but create has to yield a delegate: connect(),
        // launched() and the later callbacks use delegate_ unchecked, so made() must run before
        // them.
        if (cls_.initialize) cls_.initialize();
        delegate_ = cls_.create();
    }
    SettingsValues& settings() override {
        // Made on the first request and then kept, so the reference handed out stays good until
        // released().
        if (!settings_) settings_.emplace(NSUserDefaults::standardUserDefaults());
        return *settings_;
    }
    void connect(const SettingsControls& c) override {
        // On the heap, so that the addresses given to the delegate below stay the same until
        // released() or another connect().
        outlets_ = std::make_unique<Outlets>(c);
        delegate_->setWindow(&outlets_->window);
        delegate_->setAxapiMessageTextField(&outlets_->accessMessage);
        delegate_->setServedApplicationsTable(&outlets_->servedApplications);
        delegate_->setServedApplicationField(&outlets_->servedApplicationField);
        delegate_->setServedApplicationsMessage(&outlets_->servedApplicationsMessage);
        delegate_->setServedStatusTextField(&outlets_->servedStatus);
        delegate_->setRunningApplicationsTable(&outlets_->runningApplications);
        delegate_->setAddedSearchFieldsTable(&outlets_->addedSearchFields);
        delegate_->setAddFieldWaitTextField(&outlets_->addFieldWait);
        delegate_->setAddedSearchFieldsMessage(&outlets_->addedSearchFieldsMessage);
        delegate_->setDesktopSetupTextField(&outlets_->desktopSetup);
    }
    void launched() override { delegate_->applicationDidFinishLaunching(); }
    void reopened(bool hasVisibleWindows) override { delegate_->applicationShouldHandleReopen(hasVisibleWindows); }
    void perform(const std::string& action) override { delegate_->performAction(action); }
    void terminating() override { delegate_->applicationWillTerminate(); }
    void released() override {
        // The delegate goes first, since it was given pointers into the outlets. Left to the
        // destructor, members would go in reverse order of declaration, the outlets before the
        // delegate.
        delegate_.reset();
        outlets_.reset();
        settings_.reset();
    }

private:
    struct Outlets {
        // Every control pointer is dereferenced here, so the backend has to fill in all eleven
        // before it calls connect().
        explicit Outlets(const SettingsControls& c)
            : window(*c.window),
              accessMessage(*c.accessMessage),
              servedApplications(*c.servedApplications),
              servedApplicationField(*c.servedApplicationField),
              servedApplicationsMessage(*c.servedApplicationsMessage),
              servedStatus(*c.servedStatus),
              runningApplications(*c.runningApplications),
              addedSearchFields(*c.addedSearchFields),
              addFieldWait(*c.addFieldWait),
              addedSearchFieldsMessage(*c.addedSearchFieldsMessage),
              desktopSetup(*c.desktopSetup) {}
        WindowOutlet window;
        TextFieldOutlet accessMessage;
        TableOutlet servedApplications;
        ComboBoxOutlet servedApplicationField;
        TextFieldOutlet servedApplicationsMessage;
        TextFieldOutlet servedStatus;
        TableOutlet runningApplications;
        TableOutlet addedSearchFields;
        TextFieldOutlet addFieldWait;
        TextFieldOutlet addedSearchFieldsMessage;
        TextFieldOutlet desktopSetup;
    };

    const NSApplicationDelegateClass& cls_;
    std::unique_ptr<NSApplicationDelegate> delegate_;
    std::optional<UserDefaultsSettings> settings_;
    std::unique_ptr<Outlets> outlets_;
};

}  // namespace

int NSApplicationMain(int argc, char** argv, const NSApplicationDelegateClass& cls) {
    // Lives on this stack frame, so the backend may call it only until runProgram returns.
    DelegateProgram program(cls);
    return runProgram(ProgramStart{argc, argv, bundleProgramIdentity(), &program});
}

}  // namespace vantorel
