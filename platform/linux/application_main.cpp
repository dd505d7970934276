#include "platform/backend/program_start.h"

#include <fcntl.h>
#include <glib.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/interface_file.h"
#include "platform/linux/linux_desktop.h"
#include "session/single_instance.h"
#include "wayland/gnome_extension.h"
#include "wayland/window_locator.h"

namespace vantorel::linux_desktop {

namespace {

// The interface file, built the first time its window is needed: most starts
// never show it, and building it costs a third of the start-up and most of
// the memory above a bare toolkit.
class SettingsInterface {
public:
    SettingsInterface(std::filesystem::path file, SettingsValues& settings, LinuxDesktop& desktop,
                      std::function<void(const std::string&)> send)
        : file_(std::move(file)), settings_(settings), desktop_(desktop), send_(std::move(send)) {}

    // Nothing when the file cannot be used (said once in the log).
    InterfaceFile* get() {
        if (!tried_) {
            tried_ = true;
            std::string error;
            ui_ = loadInterfaceFile(file_, &error);
            if (!ui_) {
                desktop_.log("the settings window cannot be shown: " + error);
                return nullptr;
            }
            connectInterfaceFile(*ui_, settings_, send_);
            desktop_.setSettingsWindow(ui_->window.get());
            if (onBuilt) onBuilt(*ui_);
        }
        return ui_ ? &*ui_ : nullptr;
    }
    bool built() const { return ui_.has_value(); }
    InterfaceFile* ifBuilt() { return ui_ ? &*ui_ : nullptr; }
    std::function<void(InterfaceFile&)> onBuilt;

private:
    std::filesystem::path file_;
    SettingsValues& settings_;
    LinuxDesktop& desktop_;
    std::function<void(const std::string&)> send_;
    bool tried_ = false;
    std::optional<InterfaceFile> ui_;
};

// The interface file's settings window.
class SettingsWindow : public SettingsWindowControl {
public:
    SettingsWindow(SettingsInterface& ui, SettingsValues& settings) : ui_(ui), settings_(settings) {}
    Rect frame() const override {
        InterfaceFile* ui = ui_.ifBuilt();
        if (!ui) return Rect{};
        const QRect g = ui->window->geometry();
        return Rect{{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
    }
    int64_t windowId() const override {
        InterfaceFile* ui = ui_.ifBuilt();
        return ui ? static_cast<int64_t>(ui->window->winId()) : 0;
    }
    void bringForward() override {
        if (heldBack) return;
        InterfaceFile* ui = ui_.get();
        if (!ui) return;
        showSettings(*ui, settings_);
        ui->window->show();
        ui->window->raise();
        // The keyboard lands in the file's first setting when the window comes forward.
        if (!ui->window->isActiveWindow() && !ui->bindings.empty())
            ui->bindings.front().control->setFocus(Qt::ActiveWindowFocusReason);
    }
    bool isVisible() const override {
        InterfaceFile* ui = ui_.ifBuilt();
        return ui && ui->window->isVisible();
    }

    // While on, the window stays as it is: a start on a new accessibility
    // bus puts it back as it was instead.
    bool heldBack = false;

private:
    SettingsInterface& ui_;
    SettingsValues& settings_;
};

// The label keeps what it was told until its window is built.
// It shows the desktop's own words for what the program says (from the
// strings table, the text itself when the table has none).
class Label : public TextControl {
public:
    Label(SettingsInterface& ui, std::function<std::string(const std::string&)> words)
        : ui_(ui), words_(std::move(words)) {}
    void setText(const std::string& text) override {
        text_ = text;
        apply();
    }
    std::string text() const override {
        if (text_) return *text_;
        InterfaceFile* ui = ui_.ifBuilt();
        return ui ? ui->axapiMessageTextField->text().toStdString() : std::string();
    }
    void setTone(TextTone tone) override {
        tone_ = tone;
        apply();
    }
    void apply() {
        InterfaceFile* ui = ui_.ifBuilt();
        if (!ui) return;
        QLabel* label = ui->axapiMessageTextField;
        if (text_) label->setText(QString::fromStdString(words_(*text_)));
        if (tone_) {
            const char* css = *tone_ == TextTone::plain     ? "color: black;"
                              : *tone_ == TextTone::warning ? "color: #b00020;"
                                                            : "color: gray;";
            label->setStyleSheet(QString::fromLatin1(css));
        }
    }

private:
    SettingsInterface& ui_;
    std::function<std::string(const std::string&)> words_;
    std::optional<std::string> text_;
    std::optional<TextTone> tone_;
};

// The served applications' list, field and label, and the running
// applications offered: each keeps what it was told until the window is
// built, and the built widget from then on.
class ServedApplicationsTable : public ListControl {
public:
    ServedApplicationsTable(SettingsInterface& ui, QListWidget* InterfaceFile::*list) : ui_(ui), list_(list) {}
    void setRows(const std::vector<std::string>& rows, const std::vector<std::string>& details) override {
        rows_ = rows;
        details_ = details;
        apply();
    }
    int64_t selectedRow() const override {
        QListWidget* list = built();
        if (!list) return -1;
        QListWidgetItem* item = list->currentItem();
        return item && item->isSelected() ? list->row(item) : -1;
    }
    void apply() {
        QListWidget* list = built();
        if (!list) return;
        QStringList texts;
        for (size_t i = 0; i < rows_.size(); ++i) {
            QString text = QString::fromStdString(rows_[i]);
            // Under its name, set in a little.
            if (i < details_.size() && !details_[i].empty())
                for (const QString& line : QString::fromStdString(details_[i]).split(QLatin1Char('\n')))
                    text += QStringLiteral("\n    ") + line;
            texts.push_back(text);
        }
        // The same rows again (a state told twice) keep the user's selection.
        if (texts.size() == list->count()) {
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text() != texts[i]) list->item(i)->setText(texts[i]);
        } else {
            list->clear();
            list->addItems(texts);
        }
        InterfaceFile* ui = ui_.ifBuilt();
        if (list_ == &InterfaceFile::runningApplicationsList && ui->runningApplicationsBox) {
            QWidget* box = ui->runningApplicationsBox;
            // The keyboard goes where the application just served now shows.
            if (rows_.empty() && box->isAncestorOf(QApplication::focusWidget()) && ui->servedApplicationsList)
                ui->servedApplicationsList->setFocus(Qt::OtherFocusReason);
            box->setVisible(!rows_.empty());
        }
    }

private:
    QListWidget* built() const {
        InterfaceFile* ui = ui_.ifBuilt();
        return ui ? ui->*list_ : nullptr;
    }
    SettingsInterface& ui_;
    QListWidget* InterfaceFile::*list_;
    std::vector<std::string> rows_;
    std::vector<std::string> details_;
};

class ServedApplicationField : public ChoiceControl {
public:
    explicit ServedApplicationField(SettingsInterface& ui) : ui_(ui) {}
    void setText(const std::string& text) override {
        text_ = text;
        if (QComboBox* box = built()) box->setEditText(QString::fromStdString(text));
    }
    std::string text() const override {
        QComboBox* box = built();
        return box ? box->currentText().toStdString() : text_;
    }
    void setItems(const std::vector<std::string>& items) override {
        items_ = items;
        apply();
    }
    void apply() {
        QComboBox* box = built();
        if (!box) return;
        // What the user has typed stays.
        const QString typed = box->currentText();
        box->clear();
        for (const std::string& item : items_) box->addItem(QString::fromStdString(item));
        box->setEditText(typed.isEmpty() ? QString::fromStdString(text_) : typed);
    }

private:
    QComboBox* built() const {
        InterfaceFile* ui = ui_.ifBuilt();
        return ui ? ui->servedApplicationField : nullptr;
    }
    SettingsInterface& ui_;
    std::string text_;
    std::vector<std::string> items_;
};

// Shown only while it has something to say (with its box, when it has one).
// Its tone is the window's own.
class ServedApplicationsMessage : public TextControl {
public:
    ServedApplicationsMessage(SettingsInterface& ui, QLabel* InterfaceFile::*label,
                              QWidget* InterfaceFile::*box = nullptr)
        : ui_(ui), label_(label), box_(box) {}
    void setText(const std::string& text) override {
        text_ = text;
        apply();
    }
    std::string text() const override { return text_; }
    void setTone(TextTone /*tone*/) override {}
    void apply() {
        InterfaceFile* ui = ui_.ifBuilt();
        QLabel* label = ui ? ui->*label_ : nullptr;
        if (!label) return;
        label->setText(QString::fromStdString(text_));
        QWidget* shown = box_ && ui->*box_ ? ui->*box_ : label;
        shown->setVisible(!text_.empty());
    }

private:
    SettingsInterface& ui_;
    QLabel* InterfaceFile::*label_;
    QWidget* InterfaceFile::*box_;
    std::string text_;
};

// A stored whole number the window cannot show as one is said once at start.
void logLimitInForce(LinuxDesktop& desktop, SettingsValues& settings, const std::filesystem::path& file) {
    for (const linux_desktop::IntegerSetting& window : integerSettings(file)) {
        const int64_t stored = settings.number(window.key);
        if (!limitInWords(stored, window.minimum, window.maximum)) continue;
        const std::string range = std::to_string(window.minimum) + " to " + std::to_string(window.maximum);
        const std::string what = QString::fromStdString(window.name.empty() ? window.key : window.name).toLower().toStdString();
        desktop.log(what + ": the stored " + window.key + " " + std::to_string(stored) + " is in force: " +
                    (stored < 0 ? "no limit (the settings window sets " + range + ")"
                                : std::string(stored > window.maximum ? "more" : "less") + " than the " + range +
                                      " the settings window sets"));
    }
}

// Descriptors the program needs of its own, beyond those it inherits, for a
// first start that shows its settings window on the headless desktop (the X
// connections, the buses, the event loops' wakeups, the lock, the socket,
// the interface file's loader): with 4 inherited it starts at a limit of 18
// and hangs at 17, the toolkit waiting forever for an X reply carrying a
// descriptor it cannot take. Two more are asked for than that: what a session
// opens for us (its buses, an input method) differs from the one measured.
constexpr rlim_t kOwnFilesNeeded = 16;
// A lower soft limit is raised this far (when the hard limit lets it): the
// usual default, which is also what the programs it starts get.
constexpr rlim_t kUsualFileLimit = 1024;

// Descriptors open now (those inherited): where the program's own begin.
rlim_t openDescriptors(rlim_t below) {
    rlim_t open = 0;
    for (rlim_t fd = 0; fd < below; ++fd)
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    return open;
}

// False, with the one line to say, when the open-file limit leaves too few
// files to run.
bool fileLimitLetsItRun(std::string* message) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
    if (limit.rlim_cur >= kUsualFileLimit) return true;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min(limit.rlim_max, kUsualFileLimit);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // Shared-memory images reach the toolkit as descriptors; near the limit
    // one that cannot be taken leaves it waiting on the X server for good.
    if (limit.rlim_cur < kUsualFileLimit) setenv("QT_XCB_NO_MITSHM", "1", 0);
    const rlim_t needed = openDescriptors(limit.rlim_cur) + kOwnFilesNeeded;
    if (limit.rlim_cur >= needed) return true;
    *message = "the open-file limit is " + std::to_string(limit.rlim_cur) + ", fewer than the " +
               std::to_string(needed) + " files it needs; raise it (ulimit -n) and start again";
    return false;
}

// Ending on SIGTERM, SIGINT or SIGHUP. The handler only posts a semaphore;
// a thread of its own asks the event loop to quit (the orderly way, which
// saves) and, should the loop not let go in time, ends the process: a
// toolkit stuck waiting on the X server never gets back to its loop. The
// history is on disk within a second of each change, and a save cut short
// leaves the file as it was.
class EndOnSignal {
public:
    static constexpr auto kPatience = std::chrono::seconds(10);

    // `line` is said on stderr when it ends the process itself.
    static void install(std::string line) {
        line_ = std::move(line);
        ::sem_init(&posted_, 0, 0);
        struct sigaction action {};
        action.sa_handler = [](int) { ::sem_post(&posted_); };
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
        std::thread(watch).detach();
    }
    // Whether a signal came before the loop was entered.
    static bool requested() { return requested_.load(); }

private:
    static void watch() {
        while (::sem_wait(&posted_) != 0) {
        }
        requested_ = true;
        timespec deadline{};
        ::clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += kPatience.count();
        do g_idle_add(quitLoop, nullptr);
        while (::sem_timedwait(&posted_, &deadline) == 0 || errno == EINTR);
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line_.data(), line_.size());
        ::_exit(1);
    }
    static gboolean quitLoop(gpointer) {
        QCoreApplication::quit();
        return G_SOURCE_REMOVE;
    }
    static inline std::string line_;
    static inline sem_t posted_;
    static inline std::atomic<bool> requested_{false};
};

}  // namespace

}  // namespace vantorel::linux_desktop

namespace vantorel {

using namespace linux_desktop;

int runProgram(const ProgramStart& start) {
    const ProgramIdentity& program = start.identity;
    ProgramCallbacks& callbacks = *start.program;
    int argc = start.argc;
    char** argv = start.argv;
    const char* name = program.name.c_str();
    if (std::string message; !LinuxDesktop::prepareWindowSystem(&message)) {
        std::fprintf(stderr, "%s: %s\n", name, message.c_str());
        return 1;
    }
    if (std::string message; !fileLimitLetsItRun(&message)) {
        std::fprintf(stderr, "%s: %s\n", name, message.c_str());
        return 1;
    }
    SingleInstance single(program.name, program.lockVariable);
    std::string claimMessage;
    switch (single.claim(&claimMessage)) {
        case SingleInstance::Claim::handedOver:
            return 0;
        case SingleInstance::Claim::refused:
            std::fprintf(stderr, "%s: %s\n", name, claimMessage.c_str());
            return 1;
        case SingleInstance::Claim::run:
            break;
    }
    // From here on a signal ends it the orderly way; during the claim it
    // ends it at once, as there is nothing to save yet.
    EndOnSignal::install(program.name + ": still running 10 s after being told to end; ending now\n");
    // Kept before the toolkit takes its own options out.
    const std::vector<std::string> arguments(argv, argv + argc);
    std::optional<bool> restartedWithSettingsShown;
    // Set when it starts itself again on a new accessibility bus: "1" when
    // its settings window was on screen, "0" when not.
    if (const char* restarted = std::getenv(program.restartVariable.c_str())) {
        restartedWithSettingsShown = std::strcmp(restarted, "1") == 0;
        unsetenv(program.restartVariable.c_str());
    }
    QApplication::setApplicationName(QString::fromStdString(program.displayName));
    // The accessibility bus is reached, and listened on, while the toolkit
    // sets itself up: both mostly wait, one on the bus, the other on the X
    // server. Xlib is used from both threads (prepared for it above), and the locale the toolkit sets
    // is set before either starts. The toolkit takes a start-up notice's id
    // out of the environment, which the other thread reads: such a start
    // goes one step after the other.
    std::setlocale(LC_ALL, "");
    std::string error;
    const std::filesystem::path resources = LinuxDesktop::defaultResourceDir(program.name);
    const LinuxDesktopOptions options{program, resources, {}, 400};
    std::future<std::unique_ptr<LinuxDesktop>> desktopStart;
    if (!std::getenv("DESKTOP_STARTUP_ID"))
        desktopStart = std::async(std::launch::async, [&] { return LinuxDesktop::create(options, &error); });
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Descriptions and parsing of values use '.' whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    auto desktop = desktopStart.valid() ? desktopStart.get() : LinuxDesktop::create(options, &error);
    if (!desktop) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return 1;
    }
    if (!claimMessage.empty()) desktop->log(claimMessage);
    if (linux_desktop::wayland::isWaylandSession())
        linux_desktop::wayland::turnOnGnomeExtensionAtStart([&](const std::string& line) { desktop->log(line); });

    callbacks.made();
    // The program's objects go after the controls, while the desktop is still up.
    struct Release {
        ProgramCallbacks& callbacks;
        ~Release() { callbacks.released(); }
    } release{callbacks};
    SettingsValues& settings = callbacks.settings();

    const auto interfaceFile = resources / "settings.ui";
    SettingsInterface ui(interfaceFile, settings, *desktop, [&](const std::string& action) {
        // The application's own action; the others are the program's.
        if (action == "terminate:") QCoreApplication::quit();
        else callbacks.perform(action);
    });
    SettingsWindow window(ui, settings);
    Label label(ui, [&](const std::string& text) { return desktop->localizedString(text, std::nullopt).value_or(text); });
    desktop->setNoticeAction([&](const std::string& text) {
        if (InterfaceFile* built = ui.get()) showNotice(*built, text);
    });
    ServedApplicationsTable servedTable(ui, &InterfaceFile::servedApplicationsList);
    ServedApplicationField servedField(ui);
    ServedApplicationsMessage servedMessage(ui, &InterfaceFile::servedApplicationsMessage);
    ServedApplicationsMessage servedStatus(ui, &InterfaceFile::servedStatusTextField);
    ServedApplicationsTable runningTable(ui, &InterfaceFile::runningApplicationsList);
    ServedApplicationsTable addedTable(ui, &InterfaceFile::addedSearchFieldsList);
    ServedApplicationsMessage addFieldWait(ui, &InterfaceFile::addFieldWaitTextField, &InterfaceFile::addFieldWaitBox);
    ServedApplicationsMessage addedMessage(ui, &InterfaceFile::addedSearchFieldsMessage);
    ServedApplicationsMessage desktopSetup(ui, &InterfaceFile::desktopSetupTextField);
    ui.onBuilt = [&](InterfaceFile&) {
        label.apply();
        servedTable.apply();
        servedField.apply();
        servedMessage.apply();
        servedStatus.apply();
        runningTable.apply();
        addedTable.apply();
        addFieldWait.apply();
        addedMessage.apply();
        desktopSetup.apply();
    };
    callbacks.connect(SettingsControls{&window, &label, &servedTable, &servedField, &servedMessage, &servedStatus,
                                       &runningTable, &addedTable, &addFieldWait, &addedMessage, &desktopSetup});

    auto reopen = [&] { callbacks.reopened(window.isVisible()); };
    desktop->setTrayActions(reopen, [] { QCoreApplication::quit(); });
    if (!single.listen(reopen, [&](const std::string& line) { desktop->log(line); }, &error))
        desktop->log("a second start cannot reach this one: " + error);

    // Logging out ends the session's programs through the session manager.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &application, [] { QCoreApplication::quit(); });

    bool restart = false;
    bool settingsShown = false;
    desktop->setBusReplacedAction([&] {
        restart = true;
        // Read now: leaving the loop closes the windows.
        settingsShown = window.isVisible();
        QCoreApplication::exit(0);
    });

    window.heldBack = restartedWithSettingsShown.has_value();
    callbacks.launched();
    window.heldBack = false;
    if (restartedWithSettingsShown.value_or(false)) window.bringForward();
    // The launch handler stores the real login-item state.
    if (InterfaceFile* built = ui.ifBuilt()) showSettings(*built, settings);
    logLimitInForce(*desktop, settings, interfaceFile);
    // A signal during the start was asked of a loop not yet running.
    const int status = EndOnSignal::requested() ? 0 : QApplication::exec();
    callbacks.terminating();
    if (!restart) return status;

    // libatspi stays bound to the bus it first reached; a fresh start of the
    // same program, in the same process, is what reaches the new one.
    settings.save();
    setenv(program.restartVariable.c_str(), settingsShown ? "1" : "0", 1);
    single.keepAcrossRestart();
    std::vector<char*> args;
    for (const auto& a : arguments) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv("/proc/self/exe", args.data());
    desktop->log(std::string("cannot start again on the new accessibility bus: ") + std::strerror(errno));
    return 1;
}

}  // namespace vantorel
