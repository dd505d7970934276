#include "session/interface_file.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QXmlStreamReader>
#include <unicode/uregex.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "session/interface_loader.h"

namespace vantorel::linux_desktop {

namespace {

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


// A whole-number control that never shows another number than the one in
// force: a stored value its range cannot hold is shown in words (and kept as
// its value, for assistive technologies), and typing past the range clamps
// where the user sees it.
class SettingSpinBox : public QSpinBox {
public:
    explicit SettingSpinBox(QWidget* parent) : QSpinBox(parent) {
        // An edit leaves the words behind; the file's range holds again.
        connect(this, &QSpinBox::valueChanged, this, [this](int value) {
            if (beyond_ && value != *beyond_) leaveWords();
        });
    }

    // The range the interface file gave, taken once it has been applied.
    void takeRange() {
        low_ = minimum();
        high_ = maximum();
    }
    int low() const { return low_; }
    int high() const { return high_; }

    // Not an edit: the caller blocks the signals.
    void showStored(int64_t stored) {
        const auto words = limitInWords(stored, low_, high_);
        if (!words) {
            beyond_.reset();
            setRange(low_, high_);
            setValue(static_cast<int>(stored));
            return;
        }
        // A spin box holds 32 bits; the words say the whole stored limit.
        const int value = static_cast<int>(std::clamp<int64_t>(stored, INT_MIN, INT_MAX));
        beyond_ = value;
        words_ = QString::fromStdString(*words);
        setRange(std::min(value, low_), std::max(value, high_));
        setValue(value);
        lineEdit()->setText(words_);
    }
    bool showsWords() const { return beyond_.has_value(); }

protected:
    QString textFromValue(int value) const override {
        if (beyond_ && value == *beyond_) return words_;
        return QSpinBox::textFromValue(value);
    }
    int valueFromText(const QString& text) const override {
        if (beyond_ && text == words_) return *beyond_;
        return QSpinBox::valueFromText(text);
    }
    QValidator::State validate(QString& input, int& pos) const override {
        if (beyond_ && input == words_) return QValidator::Acceptable;
        const QString text = input.trimmed();
        if (text.isEmpty()) return QValidator::Intermediate;
        const bool negative = text.startsWith(QLatin1Char('-'));
        const QStringView digits = QStringView(text).mid(negative || text.startsWith(QLatin1Char('+')) ? 1 : 0);
        if (negative && low_ >= 0) return QValidator::Invalid;
        if (digits.isEmpty()) return QValidator::Intermediate;
        for (QChar c : digits)
            if (!c.isDigit()) return QValidator::Invalid;
        bool ok = false;
        qlonglong value = text.toLongLong(&ok);
        if (!ok) value = negative ? LLONG_MIN : LLONG_MAX;
        if (value < low_ || value > high_) {
            input = QString::number(std::clamp<qlonglong>(value, low_, high_));
            pos = static_cast<int>(input.size());
        }
        return QValidator::Acceptable;
    }
    void stepBy(int steps) override {
        if (!beyond_) return QSpinBox::stepBy(steps);
        // From the words, a step lands on the nearest end of the range.
        const int target = *beyond_ < low_ && *beyond_ >= 0 ? low_ : high_;
        setValue(target);
    }
    StepEnabled stepEnabled() const override {
        if (beyond_) return StepUpEnabled | StepDownEnabled;
        return QSpinBox::stepEnabled();
    }

private:
    void leaveWords() {
        beyond_.reset();
        const int value = std::clamp(this->value(), low_, high_);
        setRange(low_, high_);
        setValue(value);
    }

    int low_ = 0, high_ = 99;
    std::optional<int> beyond_;
    QString words_;
};

// Return pressed in a field clicks the button; the key goes no further (a
// combo box would hand it back to its field, which would say Return again).
class ReturnClicks : public QObject {
public:
    explicit ReturnClicks(QAbstractButton* button) : QObject(button), button_(button) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        button_->click();
        return true;
    }

private:
    QAbstractButton* button_;
};

// Whole-number controls are ours.
QWidget* customWidget(const QString& className, QWidget* parent, const QString& name) {
    if (className != QLatin1String("QSpinBox")) return nullptr;
    auto* spin = new SettingSpinBox(parent);
    spin->setObjectName(name);
    return spin;
}

// As tall as its contents at its width: no empty band, nothing cut off.
void fitWindow(QWidget* window) {
    auto* main = qobject_cast<QMainWindow*>(window);
    QWidget* content = main && main->centralWidget() ? main->centralWidget() : window;
    if (!content->layout()) return;
    content->layout()->activate();
    const int width = std::max(window->minimumWidth(), window->sizeHint().width());
    // Whatever the window adds around its contents (bars, frames).
    const int around = window->sizeHint().height() - content->sizeHint().height();
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    window->resize(width, std::max(height + std::max(around, 0), window->minimumSizeHint().height()));
}

// A part that shows or hides while the window is up (the offer of what
// runs): the window fits its contents again, and stays on its screen.
class RefitOnShowHide : public QObject {
public:
    explicit RefitOnShowHide(QWidget* part) : QObject(part) { part->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            QWidget* window = static_cast<QWidget*>(watched)->window();
            QTimer::singleShot(0, window, [window] {
                fitWindow(window);
                const QScreen* screen = window->screen();
                if (!screen) return;
                const QRect room = screen->availableGeometry();
                if (window->frameGeometry().bottom() > room.bottom())
                    window->move(window->x(), std::max(room.top(), room.bottom() - window->frameGeometry().height()));
            });
        }
        return false;
    }
};

// `typed`: the user's text, which is not stored; else the stored pattern,
// which is the one in force.
void checkPattern(const SettingBinding& b, const QString& text, bool typed) {
    if (!b.problem) return;
    const auto problem = patternProblem(text.toStdString());
    b.problem->setVisible(problem.has_value());
    const QString reason = QString::fromStdString(problem.value_or(std::string()));
    b.problem->setText(!problem ? QString()
                       : typed  ? QStringLiteral("✗ Not in force: %1. The last pattern that compiled stays in force.")
                                     .arg(reason)
                                : QStringLiteral("✗ This pattern does not compile (%1): the menu does not open until "
                                                 "it is fixed.")
                                     .arg(reason));
    // The mark is also on the field, for those who see only the field.
    b.control->setStyleSheet(problem ? QStringLiteral("QLineEdit { border: 2px solid #b00020; }") : QString());
    b.control->setAccessibleDescription(problem ? b.problem->text() : QString());
    // Room for the reason, or none left empty.
    fitWindow(b.problem->window());
}

}  // namespace

std::optional<std::string> patternProblem(const std::string& pattern) {
    const QString source = QString::fromStdString(pattern);
    if (source.isEmpty()) return std::string("an empty pattern matches nothing");
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    URegularExpression* regex = uregex_open(reinterpret_cast<const UChar*>(source.utf16()),
                                            static_cast<int32_t>(source.size()), 0, &where, &status);
    if (regex) uregex_close(regex);
    if (U_SUCCESS(status)) return std::nullopt;
    // ICU's name of the error, e.g. U_REGEX_MISSING_CLOSE_BRACKET: "missing close bracket".
    QString reason = QString::fromLatin1(u_errorName(status));
    for (const char* prefix : {"U_REGEX_", "U_"})
        if (reason.startsWith(QLatin1String(prefix))) {
            reason = reason.mid(static_cast<qsizetype>(std::strlen(prefix)));
            break;
        }
    reason = reason.toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    if (where.offset >= source.size()) reason += QStringLiteral(" at the end");
    // ICU points just past what it stumbled on.
    else if (where.offset > 0) reason += QStringLiteral(" after character %1").arg(where.offset);
    return reason.toStdString();
}

std::optional<std::string> limitInWords(int64_t value, int minimum, int maximum) {
    if (value >= minimum && value <= maximum) return std::nullopt;
    if (value < 0) return std::string("no limit");
    return std::to_string(value) + (value > maximum ? ", more than this window sets" : ", less than this window sets");
}

std::vector<IntegerSetting> integerSettings(const std::filesystem::path& path) {
    std::vector<IntegerSetting> found;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return found;
    QXmlStreamReader xml(&file);
    // The properties of the innermost widget being read.
    struct Widget {
        bool spinBox = false;
        IntegerSetting setting{{}, {}, 0, 99};  // a spin box's own range
    };
    std::vector<Widget> open;
    QString property;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("widget")) {
                Widget w;
                w.spinBox = xml.attributes().value(QLatin1String("class")) == QLatin1String("QSpinBox");
                open.push_back(w);
            } else if (xml.name() == QLatin1String("property")) {
                property = xml.attributes().value(QLatin1String("name")).toString();
            } else if (!open.empty() && (xml.name() == QLatin1String("number") || xml.name() == QLatin1String("string"))) {
                const QString text = xml.readElementText();
                IntegerSetting& s = open.back().setting;
                if (property == QLatin1String("minimum")) s.minimum = text.toInt();
                else if (property == QLatin1String("maximum")) s.maximum = text.toInt();
                else if (property == QLatin1String("defaultsKey")) s.key = text.toStdString();
                else if (property == QLatin1String("accessibleName")) s.name = text.toStdString();
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("widget") && !open.empty()) {
            const Widget w = open.back();
            open.pop_back();
            if (w.spinBox && !w.setting.key.empty()) found.push_back(w.setting);
        }
    }
    return found;
}

std::optional<std::pair<int, int>> integerSettingRange(const std::filesystem::path& path, const std::string& key) {
    for (const IntegerSetting& s : integerSettings(path))
        if (s.key == key) return std::make_pair(s.minimum, s.maximum);
    return std::nullopt;
}

std::optional<InterfaceFile> loadInterfaceFile(const std::filesystem::path& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path.string() + ": " + why;
        return std::nullopt;
    };
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return fail("cannot be read");
    QByteArray bytes = file.readAll();
    if (const std::string cell = farLayoutCell(bytes); !cell.empty())
        return fail("places a control in a layout cell too far out (" + cell + ")");
    // Read once and loaded from memory: the file could change between two reads.
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return fail("cannot be read");
    QString loadError;
    std::unique_ptr<QWidget> root(loadInterfaceWidgets(&buffer, &customWidget, &loadError));
    if (!root) return fail("is not an interface file (" + loadError.toStdString() + ")");

    InterfaceFile ui;
    if (root->objectName() != QLatin1String("window")) return fail("its top-level widget is not named \"window\"");
    ui.axapiMessageTextField = root->findChild<QLabel*>(QStringLiteral("axapiMessageTextField"));
    if (!ui.axapiMessageTextField) return fail("has no label named \"axapiMessageTextField\"");
    ui.noticeTextField = root->findChild<QLabel*>(QStringLiteral("noticeTextField"));
    if (ui.noticeTextField) ui.noticeTextField->hide();
    ui.servedApplicationsList = root->findChild<QListWidget*>(QStringLiteral("servedApplicationsList"));
    ui.servedApplicationField = root->findChild<QComboBox*>(QStringLiteral("servedApplicationField"));
    ui.servedApplicationsMessage = root->findChild<QLabel*>(QStringLiteral("servedApplicationsMessage"));
    if (ui.servedApplicationField && !ui.servedApplicationField->isEditable())
        return fail("\"servedApplicationField\" is not an editable combo box: no name could be typed into it");
    if (ui.servedApplicationsMessage) ui.servedApplicationsMessage->hide();
    ui.servedStatusTextField = root->findChild<QLabel*>(QStringLiteral("servedStatusTextField"));
    ui.runningApplicationsList = root->findChild<QListWidget*>(QStringLiteral("runningApplicationsList"));
    if (ui.runningApplicationsList) {
        ui.runningApplicationsBox = root->findChild<QWidget*>(QStringLiteral("runningApplicationsBox"));
        if (!ui.runningApplicationsBox || !ui.runningApplicationsBox->isAncestorOf(ui.runningApplicationsList))
            ui.runningApplicationsBox = ui.runningApplicationsList;
        // Shown once there is something to offer.
        ui.runningApplicationsBox->hide();
        new RefitOnShowHide(ui.runningApplicationsBox);
    }
    ui.addedSearchFieldsList = root->findChild<QListWidget*>(QStringLiteral("addedSearchFieldsList"));
    ui.addedSearchFieldsMessage = root->findChild<QLabel*>(QStringLiteral("addedSearchFieldsMessage"));
    if (ui.addedSearchFieldsMessage) ui.addedSearchFieldsMessage->hide();
    ui.desktopSetupTextField = root->findChild<QLabel*>(QStringLiteral("desktopSetupTextField"));
    if (ui.desktopSetupTextField) ui.desktopSetupTextField->hide();
    ui.addFieldWaitTextField = root->findChild<QLabel*>(QStringLiteral("addFieldWaitTextField"));
    if (ui.addFieldWaitTextField) {
        ui.addFieldWaitBox = root->findChild<QWidget*>(QStringLiteral("addFieldWaitBox"));
        if (!ui.addFieldWaitBox || !ui.addFieldWaitBox->isAncestorOf(ui.addFieldWaitTextField))
            ui.addFieldWaitBox = ui.addFieldWaitTextField;
        ui.addFieldWaitBox->hide();
        new RefitOnShowHide(ui.addFieldWaitBox);
    }
    // The field and the list inside the combo box go by the combo box's name.
    if (QComboBox* box = ui.servedApplicationField) {
        for (QWidget* part : {static_cast<QWidget*>(box->lineEdit()), static_cast<QWidget*>(box->view())})
            if (part && part->accessibleName().isEmpty()) part->setAccessibleName(box->accessibleName());
        // An editable box shows its placeholder in its field.
        if (box->lineEdit() && box->lineEdit()->placeholderText().isEmpty())
            box->lineEdit()->setPlaceholderText(box->placeholderText());
    }

    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (const std::string action = propertyText(w, "action"); !action.empty()) {
            if (!qobject_cast<QAbstractButton*>(w))
                return fail("\"" + w->objectName().toStdString() + "\" has an action but is not a button");
            ui.actions.push_back({w, action});
        }
        const std::string key = propertyText(w, "defaultsKey");
        if (key.empty()) continue;
        SettingBinding::Kind kind;
        if (qobject_cast<QLineEdit*>(w))
            kind = w->property("words").toBool() ? SettingBinding::Kind::words : SettingBinding::Kind::text;
        else if (qobject_cast<QSpinBox*>(w)) kind = SettingBinding::Kind::integer;
        else if (qobject_cast<QCheckBox*>(w)) kind = SettingBinding::Kind::boolean;
        else return fail("\"" + w->objectName().toStdString() + "\" cannot edit the setting " + key);
        if (auto* spin = dynamic_cast<SettingSpinBox*>(w)) spin->takeRange();
        const bool pattern = kind == SettingBinding::Kind::text && w->property("pattern").toBool();
        ui.bindings.push_back({w, key, kind, propertyText(w, "sendsAction"), pattern, nullptr});
    }
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const std::string of = propertyText(label, "problemOf");
        if (of.empty()) continue;
        auto it = std::find_if(ui.bindings.begin(), ui.bindings.end(),
                               [&](const SettingBinding& b) { return b.key == of && b.pattern; });
        if (it == ui.bindings.end())
            return fail("\"" + label->objectName().toStdString() + "\" tells the problems of " + of +
                        ", which no pattern control edits");
        it->problem = label;
        label->hide();
    }
    // Where a window manager would put it, clear of the tool bars at the
    // top of other windows: in the middle of the screen.
    fitWindow(root.get());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        root->move(screen->availableGeometry().center() - root->rect().center());
    ui.window = std::move(root);
    return ui;
}

namespace {

std::string joinWords(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : ", ") + word;
    return out;
}

// Spaces around each word dropped, empty ones and repeats left out.
std::vector<std::string> splitWordList(const std::string& text) {
    std::vector<std::string> words;
    for (const QString& part : QString::fromStdString(text).split(QLatin1Char(','))) {
        const std::string word = part.trimmed().toStdString();
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    }
    return words;
}

// `changed`: only a control that shows another value than the stored one is
// set, so that a control being edited keeps its caret and its words.
void showSetting(const SettingBinding& b, SettingsValues& settings, bool changed) {
    // Showing a value is not an edit.
    const QSignalBlocker quiet(b.control);
    switch (b.kind) {
        case SettingBinding::Kind::text: {
            auto* edit = qobject_cast<QLineEdit*>(b.control);
            const QString text = QString::fromStdString(settings.text(b.key).value_or(std::string()));
            if (changed && edit->text() == text) return;
            edit->setText(text);
            if (b.pattern) checkPattern(b, text, false);
            break;
        }
        case SettingBinding::Kind::integer: {
            const int64_t stored = settings.number(b.key);
            auto* spin = qobject_cast<QSpinBox*>(b.control);
            if (changed && spin->value() == stored) return;
            if (auto* setting = dynamic_cast<SettingSpinBox*>(spin))
                setting->showStored(stored);
            else
                spin->setValue(static_cast<int>(stored));
            break;
        }
        case SettingBinding::Kind::boolean:
            qobject_cast<QCheckBox*>(b.control)->setChecked(settings.isOn(b.key));
            break;
        case SettingBinding::Kind::words: {
            auto* edit = qobject_cast<QLineEdit*>(b.control);
            const std::optional<std::vector<std::string>> words = settings.words(b.key);
            const QString text = QString::fromStdString(words ? joinWords(*words) : std::string());
            // A stored value that is no list of words is kept until edited; the window says so.
            edit->setPlaceholderText(words ? QString()
                                           : QStringLiteral("(the stored words cannot be used: the default ones "
                                                            "are in force until you type others)"));
            if (changed && edit->text() == text) return;
            edit->setText(text);
            break;
        }
    }
}

}  // namespace

void showSettings(InterfaceFile& ui, SettingsValues& settings) {
    for (const SettingBinding& b : ui.bindings) showSetting(b, settings, false);
}

void connectInterfaceFile(InterfaceFile& ui, SettingsValues& settings,
                          std::function<void(const std::string& action)> send) {
    for (const ActionButton& a : ui.actions)
        QObject::connect(qobject_cast<QAbstractButton*>(a.button), &QAbstractButton::clicked, a.button,
                         [&ui, send, action = a.action] {
                             // What the last action could not do is old news.
                             showNotice(ui, {});
                             send(action);
                         });

    // Return in the field clicks the button whose action the field names
    // ("returnSends"), so that it adds what it holds as that button does.
    if (ui.servedApplicationField && ui.servedApplicationField->lineEdit())
        if (const std::string returns = propertyText(ui.servedApplicationField, "returnSends"); !returns.empty())
            for (const ActionButton& a : ui.actions)
                if (a.action == returns)
                    ui.servedApplicationField->lineEdit()->installEventFilter(
                        new ReturnClicks(qobject_cast<QAbstractButton*>(a.button)));

    // Escape in the window sends the action the window names ("escapeSends").
    if (const std::string escapes = propertyText(ui.window.get(), "escapeSends"); !escapes.empty()) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), ui.window.get());
        escape->setContext(Qt::WindowShortcut);
        QObject::connect(escape, &QShortcut::activated, escape, [send, escapes] { send(escapes); });
    }

    // One click on a running application sends the list's action; Return on
    // it too. Sent once the list's own handling is over (the action may empty
    // the list), and once for the click and the activation a style may make of it.
    QListWidget* list = ui.runningApplicationsList;
    if (const std::string clicked = list ? propertyText(list, "sendsAction") : std::string(); !clicked.empty()) {
        auto pending = std::make_shared<bool>(false);
        auto serve = [&ui, send, list, pending, clicked](QListWidgetItem* item) {
            if (!item || *pending) return;
            *pending = true;
            QTimer::singleShot(0, list, [&ui, send, pending, clicked] {
                *pending = false;
                showNotice(ui, {});
                send(clicked);
            });
        };
        QObject::connect(list, &QListWidget::itemClicked, list, serve);
        QObject::connect(list, &QListWidget::itemActivated, list, serve);
    }

    for (const SettingBinding& b : ui.bindings) {
        // Stored at once and written through: a setting edited is a setting kept.
        auto sent = [send, action = b.sendsAction] {
            if (!action.empty()) send(action);
        };
        switch (b.kind) {
            case SettingBinding::Kind::text: {
                auto* edit = qobject_cast<QLineEdit*>(b.control);
                // Stored as the user types; a pattern only once it compiles,
                // so that what is in force is always a pattern that works.
                QObject::connect(edit, &QLineEdit::textEdited, edit, [b, sent, &settings](const QString& typed) {
                    if (b.pattern) checkPattern(b, typed, true);
                    if (b.pattern && patternProblem(typed.toStdString())) return;
                    const std::string text = typed.toStdString();
                    if (settings.text(b.key) == text) return;
                    settings.setText(b.key, text);
                    sent();
                });
                break;
            }
            case SettingBinding::Kind::integer: {
                auto* spin = qobject_cast<QSpinBox*>(b.control);
                QObject::connect(spin, &QSpinBox::valueChanged, spin, [b, sent, &settings](int value) {
                    settings.setNumber(b.key, value);
                    sent();
                });
                break;
            }
            case SettingBinding::Kind::words: {
                auto* edit = qobject_cast<QLineEdit*>(b.control);
                QObject::connect(edit, &QLineEdit::textEdited, edit, [b, sent, &settings](const QString& typed) {
                    const std::vector<std::string> words = splitWordList(typed.toStdString());
                    if (settings.words(b.key) == words) return;
                    settings.setWords(b.key, words);
                    sent();
                });
                break;
            }
            case SettingBinding::Kind::boolean: {
                auto* box = qobject_cast<QCheckBox*>(b.control);
                QObject::connect(box, &QCheckBox::toggled, box, [b, sent, &settings](bool on) {
                    settings.setOn(b.key, on);
                    sent();
                });
                break;
            }
        }
    }
    showSettings(ui, settings);
    ui.settingsObserver = settings.observe([&ui, &settings](const std::string& key) {
        for (const SettingBinding& b : ui.bindings)
            if (b.key == key) showSetting(b, settings, true);
    });
}

}  // namespace vantorel::linux_desktop

namespace vantorel::linux_desktop {

void showNotice(InterfaceFile& ui, const std::string& text) {
    if (!ui.noticeTextField) return;
    ui.noticeTextField->setText(QString::fromStdString(text));
    ui.noticeTextField->setVisible(!text.empty());
}

}  // namespace vantorel::linux_desktop
