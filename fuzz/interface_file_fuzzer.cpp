// The interface file's loader and key bindings over a fuzzed .ui file. A file
// is refused with a reason, or every outlet, action and binding it gives is
// what its contract says; connected to a store, showing is no edit, and every
// edit of a control whose key no other control shares is stored (a pattern
// only once it compiles), written through and sent.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/src/user_defaults_settings.h"
#include "session/interface_file.h"
#include "platform/memory/memory_desktop.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using linux_desktop::InterfaceFile;
using linux_desktop::SettingBinding;

// Qt's warnings about odd files are expected here and would bury the report.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}

bool inside(const QWidget* window, const QWidget* w) { return w && window->isAncestorOf(w); }

void checkShape(const InterfaceFile& ui) {
    FUZZ_CHECK(ui.window && ui.window->objectName() == QLatin1String("window"), "no window named \"window\"");
    FUZZ_CHECK(inside(ui.window.get(), ui.axapiMessageTextField) &&
                   ui.axapiMessageTextField->objectName() == QLatin1String("axapiMessageTextField"),
               "the label is not the window's axapiMessageTextField");
    for (const auto& a : ui.actions)
        FUZZ_CHECK(inside(ui.window.get(), a.button) && qobject_cast<QAbstractButton*>(a.button) && !a.action.empty(),
                   "an action on something else than a button of the window");
    for (const auto& b : ui.bindings) {
        FUZZ_CHECK(inside(ui.window.get(), b.control) && !b.key.empty(), "a binding outside the window or keyless");
        const bool kindMatches = (b.kind == SettingBinding::Kind::text && qobject_cast<QLineEdit*>(b.control)) ||
                                 (b.kind == SettingBinding::Kind::integer && qobject_cast<QSpinBox*>(b.control)) ||
                                 (b.kind == SettingBinding::Kind::boolean && qobject_cast<QCheckBox*>(b.control)) ||
                                 (b.kind == SettingBinding::Kind::words && qobject_cast<QLineEdit*>(b.control));
        FUZZ_CHECK(kindMatches, "\"%s\" is bound as a kind its control is not", b.key.c_str());
    }
}

// The words a words control holds: separated by commas, each trimmed,
// empty ones and repeats left out.
PropertyArray wordsIn(const QString& text) {
    PropertyArray words;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const PropertyValue word(part.trimmed().toStdString());
        if (!part.trimmed().isEmpty() && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
    }
    return words;
}

// Edits the control as a user would; false when it cannot change.
bool edit(const SettingBinding& b) {
    switch (b.kind) {
        case SettingBinding::Kind::words: {
            auto* line = qobject_cast<QLineEdit*>(b.control);
            const PropertyArray before = wordsIn(line->text());
            line->end(false);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
            QCoreApplication::sendEvent(line, &press);
            return wordsIn(line->text()) != before;  // a word typed again is no other list
        }
        case SettingBinding::Kind::text: {
            // A key typed at the end: the window stores text as it is typed.
            auto* line = qobject_cast<QLineEdit*>(b.control);
            const QString before = line->text();
            line->end(false);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
            QCoreApplication::sendEvent(line, &press);
            return line->text() != before;  // a full, read-only or masked field may take none
        }
        case SettingBinding::Kind::integer: {
            auto* spin = qobject_cast<QSpinBox*>(b.control);
            const int before = spin->value();
            spin->setValue(before < spin->maximum() ? before + 1 : spin->minimum());
            return spin->value() != before;
        }
        case SettingBinding::Kind::boolean: {
            auto* box = qobject_cast<QCheckBox*>(b.control);
            const bool before = box->isChecked();
            box->setChecked(!before);
            return box->isChecked() != before;
        }
    }
    return false;
}

// The control shows what the store holds for its key.
bool stored(const SettingBinding& b, const NSUserDefaults& defaults) {
    switch (b.kind) {
        case SettingBinding::Kind::text:
            return defaults.stringForKey(b.key) == qobject_cast<QLineEdit*>(b.control)->text().toStdString();
        case SettingBinding::Kind::integer:
            return defaults.integerForKey(b.key) == qobject_cast<QSpinBox*>(b.control)->value();
        case SettingBinding::Kind::boolean:
            return defaults.boolForKey(b.key) == qobject_cast<QCheckBox*>(b.control)->isChecked();
        case SettingBinding::Kind::words:
            return defaults.arrayForKey(b.key) == wordsIn(qobject_cast<QLineEdit*>(b.control)->text());
    }
    return false;
}

void checkEdits(InterfaceFile& ui, const fs::path& store) {
    NSUserDefaults defaults(store);
    defaults.setObject(PropertyValue("^\\?$"), "showMenuText");
    defaults.setInteger(30, "maxHistoryNum");
    defaults.setBool(true, "ShowSettingsOnLaunch");
    defaults.synchronize();

    std::vector<std::string> sent;
    UserDefaultsSettings settings(defaults);
    linux_desktop::connectInterfaceFile(ui, settings, [&](const std::string& action) { sent.push_back(action); });
    FUZZ_CHECK(sent.empty(), "showing the settings sent %s", sent.front().c_str());

    std::map<std::string, int> users;
    for (const auto& b : ui.bindings) ++users[b.key];
    for (const auto& b : ui.bindings) {
        // Two controls of one key overwrite each other by design; an
        // exclusive check box changes others of its group as it changes.
        if (users[b.key] != 1) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(b.control); button && button->autoExclusive()) continue;
        const size_t sentBefore = sent.size();
        const std::optional<std::string> textBefore = defaults.stringForKey(b.key);
        if (!edit(b)) continue;
        if (b.pattern && linux_desktop::patternProblem(qobject_cast<QLineEdit*>(b.control)->text().toStdString())) {
            // The last pattern that compiled stays in force.
            FUZZ_CHECK(defaults.stringForKey(b.key) == textBefore && sent.size() == sentBefore,
                       "a pattern for \"%s\" that does not compile was stored", b.key.c_str());
            continue;
        }
        FUZZ_CHECK(stored(b, defaults), "the edit of \"%s\" is not what the store holds", b.key.c_str());
        NSUserDefaults reread(store);
        FUZZ_CHECK(stored(b, reread), "the edit of \"%s\" was not written through", b.key.c_str());
        if (!b.sendsAction.empty())
            FUZZ_CHECK(sent.size() > sentBefore && sent.back() == b.sendsAction, "the edit of \"%s\" did not send %s",
                       b.key.c_str(), b.sendsAction.c_str());
    }
}

}  // namespace
}  // namespace vantorel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A toolkit without a screen that stays off the accessibility bus.
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(vantorel::quietHandler);
    // Arguments of its own: Qt takes out those it knows, and libFuzzer reads
    // its flags after this.
    static int qtArgc = 1;
    static char name[] = "interface_file_fuzzer";
    static char* qtArgv[] = {name, nullptr};
    new QApplication(qtArgc, qtArgv);  // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantorel;
    const fs::path dir = fuzz::scratchDir();
    const fs::path file = dir / "input.ui";
    const fs::path store = dir / "settings.plist";
    fs::remove(store);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

    memory::MemoryDesktop desktop(dir / "unused.plist");
    // Qt's own leaks are suppressed (fuzz/lsan.supp); a window tree the
    // loader let go of shows here instead.
    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    std::string error;
    std::optional<InterfaceFile> ui = linux_desktop::loadInterfaceFile(file, &error);
    if (!ui) {
        FUZZ_CHECK(error.rfind(file.string() + ": ", 0) == 0 && error.size() > file.string().size() + 2,
                   "refused without a reason: \"%s\"", error.c_str());
    } else {
        checkShape(*ui);
        checkEdits(*ui, store);
        ui.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FUZZ_CHECK(QApplication::allWidgets().size() == widgetsBefore, "%lld widgets outlived their file",
               static_cast<long long>(QApplication::allWidgets().size() - widgetsBefore));
    return 0;
}
