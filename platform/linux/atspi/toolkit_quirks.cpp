#include "atspi/toolkit_quirks.h"

#include <unordered_map>

#include "atspi/atspi_element.h"
#include "glib_ptr.h"

namespace vantorel::linux_desktop {

namespace {

std::string takeString(gchar* s) {
    const GCharPtr owned(s);
    return owned ? std::string(owned.get()) : std::string();
}

// Bus names are never reused, so old ones are dead weight after many restarts.
template <typename T>
void remember(std::unordered_map<std::string, T>& known, const std::string& bus, T value) {
    if (known.size() > 512) known.clear();
    known[bus] = value;
}

}  // namespace

namespace {
std::unordered_map<std::string, Toolkit>& knownToolkits() {
    static std::unordered_map<std::string, Toolkit> known;
    return known;
}
std::unordered_map<pid_t, Toolkit>& toolkitsByProcess() {
    static std::unordered_map<pid_t, Toolkit> known;
    return known;
}
}  // namespace

std::optional<Toolkit> knownToolkitOfProcess(pid_t pid) {
    const auto& known = toolkitsByProcess();
    if (auto it = known.find(pid); it != known.end()) return it->second;
    return std::nullopt;
}

std::optional<Toolkit> knownToolkit(const std::string& busName) {
    const auto& known = knownToolkits();
    if (auto it = known.find(busName); it != known.end()) return it->second;
    return std::nullopt;
}

Toolkit toolkitOf(AtspiAccessible* accessible) {
    auto& known = knownToolkits();
    const std::string bus = identityOf(accessible).busName;
    if (auto it = known.find(bus); it != known.end()) return it->second;
    // Asked of the application object: GTK 4 answers the toolkit's name
    // there only, and an error for any other object of its.
    RemoteCallError e0, e1, e2;
    const GObjectPtr<AtspiAccessible> application(atspi_accessible_get_application(accessible, e0.out()));
    AtspiAccessible* asked = application ? application.get() : accessible;
    const std::string name = takeString(atspi_accessible_get_toolkit_name(asked, e1.out()));
    const std::string version = takeString(atspi_accessible_get_toolkit_version(asked, e2.out()));
    if (e1 || e2) return Toolkit::other;  // not remembered: asked again next time
    Toolkit toolkit = Toolkit::other;
    if (g_ascii_strcasecmp(name.c_str(), "gtk") == 0)
        toolkit = version.rfind("4.", 0) == 0 ? Toolkit::gtk4 : Toolkit::gtk3;
    else if (g_ascii_strcasecmp(name.c_str(), "qt") == 0)
        toolkit = Toolkit::qt;
    remember(known, bus, toolkit);
    // Answered by the bus daemon, and mostly known already.
    if (const pid_t pid = processOf(accessible); pid > 0) {
        auto& byProcess = toolkitsByProcess();
        if (byProcess.size() > 512) byProcess.clear();
        byProcess[pid] = toolkit;
    }
    return toolkit;
}

bool reportsShowing(AtspiAccessible* accessible) { return toolkitOf(accessible) != Toolkit::gtk4; }

std::string placeholderFrom(const std::function<std::string(const char* attribute)>& lookup) {
    for (const char* attribute : kPlaceholderAttributes)
        if (std::string value = lookup(attribute); !value.empty()) return value;
    return {};
}

bool isNamedAsSearchEntry(std::string_view name) {
    constexpr std::string_view kSearchEntry = "SearchEntry";
    return name.size() >= kSearchEntry.size() &&
           name.compare(name.size() - kSearchEntry.size(), kSearchEntry.size(), kSearchEntry) == 0;
}

// GTK 3 leaves the caret at 0; done for every toolkit, as it costs a read
// where the caret is already at the end. Counted by the toolkit, in its own units.
void placeCaretAfterNewText(AtspiAccessible* accessible) {
    GObjectPtr<AtspiText> t(atspi_accessible_get_text_iface(accessible));
    if (!t) return;
    RemoteCallError error;
    const gint count = atspi_text_get_character_count(t.get(), error.out());
    if (error || count <= 0) return;
    RemoteCallError caretError;
    if (atspi_text_get_caret_offset(t.get(), caretError.out()) == count && !caretError) return;
    RemoteCallError setError;
    atspi_text_set_caret_offset(t.get(), count, setError.out());
}

// GTK 4's entries; other bounds changes are not worth a look.
bool boundsChangeMayAnnounce(AtspiRole role) {
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT ||
           role == ATSPI_ROLE_EDITBAR;
}

namespace {
std::unordered_map<std::string, bool>& codePointOffsets() {
    static std::unordered_map<std::string, bool> known;
    return known;
}
}  // namespace

std::optional<bool> countsCodePoints(const std::string& busName) {
    auto& known = codePointOffsets();
    if (auto it = known.find(busName); it != known.end()) return it->second;
    return std::nullopt;
}

void learnCountsCodePoints(const std::string& busName, bool codePoints) {
    remember(codePointOffsets(), busName, codePoints);
}

}  // namespace vantorel::linux_desktop
