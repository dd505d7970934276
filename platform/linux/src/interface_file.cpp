/*
 * Loads a Qt Designer file into live widgets and ties them to stored settings. loadInterfaceFile
 * checks the file, builds the widgets and records what it finds as bindings and actions;
 * connectInterfaceFile wires their signals, and showSettings copies stored values into the
 * controls. The lists hold plain pointers into the widget tree owned by InterfaceFile::window, so
 * they are good only as long as that window. The kind recorded while loading is what lets the
 * other two functions cast a control without testing the result.
 */
#include "interface_file.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUiLoader>
#include <QXmlStreamReader>

namespace vantorel::linux_desktop {

namespace {

// An absent property and an empty one both give an empty string, so callers need a single test.
std::string propertyText(const QObject* object, const char* name) {
    const QVariant v = object->property(name);
    return v.isValid() ? v.toString().toStdString() : std::string();
}

// Qt makes room for every row and column up to a layout cell's index: one far
// out keeps the loader busy for minutes on end. Ours use a handful.
constexpr int kMaxLayoutCell = 1000;

// The first layout cell attribute beyond kMaxLayoutCell, as "row=N"; empty
// when there is none. Malformed XML is left for the loader to report.
std::string farLayoutCell(const QByteArray& contents) {
    // Scans the raw XML before any widget exists. A row of 1000 passes and a row of 1001 is
    // reported as "row=1001"; when parsing fails, atEnd turns true and the scan ends with nothing
    // found.
    QXmlStreamReader xml(contents);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("item")) continue;
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
            const QStringView name = attribute.name();
            if (name != QLatin1String("row") && name != QLatin1String("column") &&
                name != QLatin1String("rowspan") && name != QLatin1String("colspan"))
                continue;
            // The loader reads the number the same way; one it cannot read is 0.
            bool ok = false;
            if (attribute.value().toInt(&ok) > kMaxLayoutCell && ok)
                return name.toString().toStdString() + "=" + attribute.value().toString().toStdString();
        }
    }
    return {};
}

}  // namespace

std::optional<InterfaceFile> loadInterfaceFile(const std::filesystem::path& path, std::string* error) {
    // Returning nullopt from here lets each check below report its reason and leave in one
    // statement.
    auto fail = [&](const std::string& why) {
        if (error) *error = path.string() + ": " + why;
        return std::nullopt;
    };
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return fail("cannot be read");
    if (const std::string cell = farLayoutCell(file.readAll()); !cell.empty())
        return fail("places a control in a layout cell too far out (" + cell + ")");
    // readAll left the file at its end, and the loader has to read it again from the start.
    if (!file.seek(0)) return fail("cannot be read");
    QUiLoader loader;
    // From here on, a failing return destroys the whole widget tree along with root.
    std::unique_ptr<QWidget> root(loader.load(&file));
    if (!root) return fail("is not an interface file (" + loader.errorString().toStdString() + ")");

    InterfaceFile ui;
    if (root->objectName() != QLatin1String("window")) return fail("its top-level widget is not named \"window\"");
    ui.axapiMessageTextField = root->findChild<QLabel*>(QStringLiteral("axapiMessageTextField"));
    if (!ui.axapiMessageTextField) return fail("has no label named \"axapiMessageTextField\"");

    // Covers descendants at every depth but not the window itself, so an action or defaultsKey set
    // on the top-level widget has no effect.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (const std::string action = propertyText(w, "action"); !action.empty()) {
            if (!qobject_cast<QAbstractButton*>(w))
                return fail("\"" + w->objectName().toStdString() + "\" has an action but is not a button");
            ui.actions.push_back({w, action});
        }
        // Independent of the action above: a check box may both send an action as a button and
        // edit a setting.
        const std::string key = propertyText(w, "defaultsKey");
        if (key.empty()) continue;
        // A widget of any other type rejects the whole file, so a loaded file has no binding
        // without a kind.
        SettingBinding::Kind kind;
        if (qobject_cast<QLineEdit*>(w)) kind = SettingBinding::Kind::text;
        else if (qobject_cast<QSpinBox*>(w)) kind = SettingBinding::Kind::integer;
        else if (qobject_cast<QCheckBox*>(w)) kind = SettingBinding::Kind::boolean;
        else return fail("\"" + w->objectName().toStdString() + "\" cannot edit the setting " + key);
        ui.bindings.push_back({w, key, kind, propertyText(w, "sendsAction")});
    }
    // Handing over the pointer does not move the widgets, so the raw pointers gathered above stay
    // valid.
    ui.window = std::move(root);
    return ui;
}

void showSettings(InterfaceFile& ui, NSUserDefaults& defaults) {
    for (const SettingBinding& b : ui.bindings) {
        // Showing a value is not an edit.
        const QSignalBlocker quiet(b.control);
        switch (b.kind) {
            case SettingBinding::Kind::text:
                qobject_cast<QLineEdit*>(b.control)->setText(
                    QString::fromStdString(defaults.stringForKey(b.key).value_or(std::string())));
                break;
            case SettingBinding::Kind::integer:
                qobject_cast<QSpinBox*>(b.control)->setValue(static_cast<int>(defaults.integerForKey(b.key)));
                break;
            case SettingBinding::Kind::boolean:
                qobject_cast<QCheckBox*>(b.control)->setChecked(defaults.boolForKey(b.key));
                break;
        }
    }
}

// Call it once per loaded file: a second call would connect the buttons again and send each action
// twice. defaults is captured by reference and must outlive the window, while send is copied into
// the handlers. To refresh the controls later, showSettings is enough.
void connectInterfaceFile(InterfaceFile& ui, NSUserDefaults& defaults,
                          std::function<void(const std::string& action)> send) {
    // The button is also the context object, so the connection ends with it.
    for (const ActionButton& a : ui.actions)
        QObject::connect(qobject_cast<QAbstractButton*>(a.button), &QAbstractButton::clicked, a.button,
                         [send, action = a.action] { send(action); });

    for (const SettingBinding& b : ui.bindings) {
        // Stored at once and written through: a setting edited is a setting kept.
        auto stored = [&defaults, send, key = b.key, action = b.sendsAction](const PropertyValue& value) {
            defaults.setObject(value, key);
            defaults.synchronize();
            if (!action.empty()) send(action);
        };
        switch (b.kind) {
            case SettingBinding::Kind::text: {
                auto* edit = qobject_cast<QLineEdit*>(b.control);
                // editingFinished comes on Return and on loss of focus, changed or not; comparing
                // with the stored text avoids writing and sending again for the same value.
                QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, stored, &defaults, key = b.key] {
                    const std::string text = edit->text().toStdString();
                    if (defaults.stringForKey(key) != text) stored(PropertyValue(text));
                });
                break;
            }
            case SettingBinding::Kind::integer: {
                auto* spin = qobject_cast<QSpinBox*>(b.control);
                QObject::connect(spin, &QSpinBox::valueChanged, spin,
                                 [stored](int value) { stored(PropertyValue(int64_t{value})); });
                break;
            }
            case SettingBinding::Kind::boolean: {
                auto* box = qobject_cast<QCheckBox*>(b.control);
                QObject::connect(box, &QCheckBox::toggled, box, [stored](bool on) { stored(PropertyValue(on)); });
                break;
            }
        }
    }
    showSettings(ui, defaults);
}

}  // namespace vantorel::linux_desktop
