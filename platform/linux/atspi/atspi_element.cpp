/*
 * Presents objects of the AT-SPI accessibility tree as elements that can be read, written, acted
 * on and hit-tested. wrapAccessible turns an accessible into an element that owns one reference to
 * it. A property read passes the null and own-process checks, then goes through read(), which
 * picks the AT-SPI request for the property and turns the answer or its failure into an
 * AccessResult. Each element remembers its role once known, while the process behind each bus name
 * is remembered for all elements together. That table, the counters and the timeout are plain
 * globals without a lock, so they must be used from one thread at a time.
 */
#include "atspi/atspi_element.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "atspi/atspi_direct_calls.h"
#include "atspi/atspi_mapping.h"
#include "atspi/atspi_subtree_search.h"
#include "atspi/atspi_text.h"
#include "glib_ptr.h"
#include "atspi/text_follower.h"
#include "atspi/toolkit_quirks.h"

namespace vantorel::linux_desktop {

namespace {

// Raised by the constructor and lowered by the destructor of AtspiElementImpl, so it tells how
// many elements exist now, counting two elements for the same remote object as two.
int64_t liveElements = 0;
// Grows only through countRemoteCalls and is not reset here; a caller that wants the cost of one
// operation takes the difference of two readings.
int64_t remoteCalls = 0;
// In milliseconds; 400 holds until setRemoteCallTimeout is called.
int callTimeoutMs = 400;

AccessResult failureCode(const RemoteCallError&) { return AccessResult::cannotComplete; }

// Takes ownership of `s`, which must not be used or freed by the caller afterwards. Null becomes
// an empty string, so a failed request and a truly empty text look alike here; a caller that must
// tell them apart checks its RemoteCallError.
std::string takeString(gchar* s) {
    const GCharPtr owned(s);
    return owned ? std::string(owned.get()) : std::string();
}

// A state set that cannot be had counts as the state being absent. The set is fetched for each
// call, so code that tests several states takes the set once itself, as elementRole does.
bool hasState(AtspiAccessible* a, AtspiStateType state) {
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(a));
    return states && atspi_state_set_contains(states.get(), state);
}

// One remote object seen as an element. The accessible may be null: such an element equals no
// other, describes itself as invalid and answers reads with invalidElement.
class AtspiElementImpl : public ElementImpl {
public:
    // Takes over the caller's reference to `accessible`. A `role` already known, as from a batched
    // read of the parent's children, spares readRole its request.
    explicit AtspiElementImpl(AtspiAccessible* accessible, std::optional<AtspiRole> role = std::nullopt)
        : held_(accessible), a_(accessible), role_(role) {
        ++liveElements;
    }
    ~AtspiElementImpl() override { --liveElements; }

    AtspiAccessible* accessible() const { return a_; }

    // The same remote object may be held through two different local ones, so when the pointers
    // differ the bus name and path decide. Two null elements are not the same element.
    bool isSameElement(const ElementImpl& other) const override {
        const auto* o = dynamic_cast<const AtspiElementImpl*>(&other);
        if (!o || !a_ || !o->a_) return false;
        return a_ == o->a_ || identityOf(a_) == identityOf(o->a_);
    }

    // Uses only what the local object already holds, so describing an element, in a log for
    // instance, never waits for the application.
    std::string description() const override {
        if (!a_) return describedElement("invalid");
        const AtspiIdentity id = identityOf(a_);
        return describedElement(id.busName + " " + id.path);
    }

    // The own-process check comes before any request to the object. It refuses elements of this
    // process and those whose process cannot be told; the check itself may ask the bus daemon the
    // first time a bus name is met.
    AccessResult copyAttributeValue(const PropertyKey& property, ElementValue& value) override {
        if (!a_) return AccessResult::invalidElement;
        if (isOwnProcess(a_)) return AccessResult::cannotComplete;
        return read(property, value);
    }

    // Success means only that the reads were tried: each slot of `values` carries its own result,
    // in the order of `properties`. `values` is replaced at the very end and left alone when the
    // element itself is refused.
    AccessResult copyMultipleAttributeValues(const std::vector<PropertyKey>& properties,
                                             std::vector<PropertyRead>& values) override {
        if (!a_) return AccessResult::invalidElement;
        if (isOwnProcess(a_)) return AccessResult::cannotComplete;
        std::vector<PropertyRead> out(properties.size());
        std::optional<AtspiRect> extents;  // position and size come from one request
        for (size_t i = 0; i < properties.size(); ++i) {
            const Property name = properties[i].property;
            PropertyRead& r = out[i];
            if (name == Property::position || name == Property::size) {
                // The first of position and size does the request and the other reuses it: a rect
                // of 100, 50, 800, 600 gives the point 100, 50 and the size 800, 600. A failure is
                // kept as a width of -1, so it too is asked for only once and fails both
                // properties. An object without a component lands here as well and gets
                // cannotComplete, where a single read says propertyUnsupported.
                if (!extents) {
                    AtspiRect rect{};
                    if (readExtents(rect) == AccessResult::success)
                        extents = rect;
                    else extents = AtspiRect{-1, -1, -1, -1};
                }
                if (extents->width < 0)
                    r.result = AccessResult::cannotComplete;
                else if (name == Property::position)
                    r.value = Point{double(extents->x), double(extents->y)};
                else
                    r.value = Size{double(extents->width), double(extents->height)};
                continue;
            }
            r.result = read(properties[i], r.value);
            // A slot that failed is handed out empty, whatever the read had put there before it
            // gave up.
            if (r.result != AccessResult::success) r.value = ElementValue();
        }
        values = std::move(out);
        return AccessResult::success;
    }

    // Only the value can be written, and only as a string: another property gives
    // propertyUnsupported, another type badArgument. Both are settled before a request goes to the
    // object.
    AccessResult setAttributeValue(const PropertyKey& property, const ElementValue& value) override {
        if (!a_) return AccessResult::invalidElement;
        if (isOwnProcess(a_)) return AccessResult::cannotComplete;
        if (property.property != Property::value) return AccessResult::propertyUnsupported;
        const std::string* text = value.get<std::string>();
        if (!text) return AccessResult::badArgument;
        GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a_));
        if (!editable) return AccessResult::propertyUnsupported;
        RemoteCallError error;
        // Comes before the write, so it is done even when the write fails or gets no answer in
        // time; the field may have changed all the same.
        forgetReadTexts();
        if (!atspi_editable_text_set_text_contents(editable.get(), text->c_str(), error.out()) || error)
            return AccessResult::cannotComplete;
        // Reached only after the application accepted the text.
        placeCaretAfterNewText(a_);
        return AccessResult::success;
    }

    // The editable interface alone is not enough, since a toolkit can offer it on a field that is
    // read-only for now; the EDITABLE state must be set too. Other properties are a successful
    // "no", not an error.
    AccessResult isAttributeSettable(const PropertyKey& property, bool& settable) override {
        if (!a_) return AccessResult::invalidElement;
        if (isOwnProcess(a_)) return AccessResult::cannotComplete;
        if (property.property == Property::value) {
            GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a_));
            settable = editable && hasState(a_, ATSPI_STATE_EDITABLE);
        } else {
            settable = false;
        }
        return AccessResult::success;
    }

    // Children are counted with a single request, without fetching any. Any other property is read
    // in full and must hold a list, or the answer is badArgument. The child count is the
    // application's own figure, and readChildren may return fewer when a child cannot be fetched.
    AccessResult getAttributeValueCount(const PropertyKey& property, int64_t& count) override {
        if (!a_) return AccessResult::invalidElement;
        if (property.property == Property::children) {
            RemoteCallError error;
            const gint n = atspi_accessible_get_child_count(a_, error.out());
            if (error || n < 0) return AccessResult::cannotComplete;
            count = n;
            return AccessResult::success;
        }
        ElementValue v;
        if (const AccessResult e = copyAttributeValue(property, v); e != AccessResult::success) return e;
        const ElementValueList* array = v.get<ElementValueList>();
        if (!array) return AccessResult::badArgument;
        count = static_cast<int64_t>(array->size());
        return AccessResult::success;
    }

    AccessResult copyAttributeNames(std::vector<PropertyKey>& names) override {
        if (!a_) return AccessResult::invalidElement;
        if (isOwnProcess(a_)) return AccessResult::cannotComplete;
        // These six are listed without asking whether they have a value, so reading one may still
        // give noValue. The names after them depend on the interfaces the object offers and on its
        // role.
        names = {Property::role,        Property::subrole, Property::title,
                 Property::description, Property::parent,  Property::children};
        if (GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(a_)); text) {
            names.push_back(Property::value);
            names.push_back(Property::selectedTextRange);
        }
        if (GObjectPtr<AtspiComponent> c(atspi_accessible_get_component_iface(a_)); c) {
            names.push_back(Property::position);
            names.push_back(Property::size);
        }
        // When the role request fails the object just counts as no application: the two window
        // properties are left out and the call still succeeds.
        RemoteCallError error;
        if (atspi_accessible_get_role(a_, error.out()) == ATSPI_ROLE_APPLICATION) {
            names.push_back(Property::windows);
            names.push_back(Property::focusedWindow);
        }
        return AccessResult::success;
    }

    // The toolkit's own actions go by their own names.
    AccessResult copyActionNames(std::vector<ActionKey>& names) override {
        if (!a_) return AccessResult::invalidElement;
        if (isOwnProcess(a_)) return AccessResult::cannotComplete;
        GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(a_));
        // Cleared before anything is added, and an object without an action interface is a
        // success: its list is empty or holds raise alone.
        names.clear();
        // Windows raise through their component; toolkits list no action for it.
        if (raisable()) names.push_back(Action::raise);
        if (!action) return AccessResult::success;
        RemoteCallError error;
        const gint n = atspi_action_get_n_actions(action.get(), error.out());
        if (error) return AccessResult::cannotComplete;
        // An action whose name cannot be read still takes its place, as an empty name. A window
        // with two toolkit actions therefore gives three entries: raise, then the two in the
        // toolkit's order.
        for (gint i = 0; i < n; ++i) {
            RemoteCallError e;
            names.emplace_back(takeString(atspi_action_get_action_name(action.get(), i, e.out())));
        }
        return AccessResult::success;
    }

    // Raise is answered here because it has no index among the toolkit's actions. For the others
    // actionIndex also does the null and own-process checks, answering -1, which becomes
    // actionUnsupported.
    AccessResult copyActionDescription(const ActionKey& name, std::string& description) override {
        if (name.action == Action::raise && raisable()) {
            description = "raise";
            return AccessResult::success;
        }
        const gint index = actionIndex(name);
        if (index < 0) return AccessResult::actionUnsupported;
        GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(a_));
        RemoteCallError error;
        description = takeString(atspi_action_get_action_description(action.get(), index, error.out()));
        return error ? AccessResult::cannotComplete : AccessResult::success;
    }

    AccessResult performAction(const ActionKey& name) override {
        if (name.action == Action::raise && raisable()) {
            // Raising a window means asking its component to grab the focus. raisable() has just
            // found that the component exists.
            GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(a_));
            RemoteCallError error;
            return atspi_component_grab_focus(component.get(), error.out()) && !error ? AccessResult::success
                                                                                      : AccessResult::cannotComplete;
        }
        // The name is matched against the toolkit's list at the moment of the call; nothing is
        // kept from copyActionNames, so a list that changed in between is looked up as it is now.
        const gint index = actionIndex(name);
        if (index < 0) return AccessResult::actionUnsupported;
        GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(a_));
        RemoteCallError error;
        // The application can refuse without an error, so both the returned flag and the error
        // have to be good.
        if (!atspi_action_do_action(action.get(), index, error.out()) || error) return AccessResult::cannotComplete;
        return AccessResult::success;
    }

    // Unlike the reads, this also answers for elements of our own process, as only the bus daemon
    // is asked. `pid` is written on success alone.
    AccessResult getPid(pid_t& pid) override {
        if (!a_) return AccessResult::invalidElement;
        const pid_t p = processOf(a_);
        if (p <= 0) return AccessResult::cannotComplete;
        pid = p;
        return AccessResult::success;
    }

    AccessResult copyElementAtPosition(float x, float y, ElementHandle& hit) override {
        if (!a_) return AccessResult::invalidElement;
        // AT-SPI has no hit test across applications: find the window that
        // holds the point, then ask it, and so on down.
        RemoteCallError roleError;
        const AtspiRole role = atspi_accessible_get_role(a_, roleError.out());
        if (roleError) return AccessResult::cannotComplete;
        GObjectPtr<AtspiAccessible> current;
        if (role == ATSPI_ROLE_DESKTOP_FRAME) {
            RemoteCallError error;
            const gint n = atspi_accessible_get_child_count(a_, error.out());
            // The application launched last lies on top, as a window manager would stack it.
            for (gint i = n - 1; i >= 0 && !current; --i) {
                RemoteCallError e;
                const GObjectPtr<AtspiAccessible> app(atspi_accessible_get_child_at_index(a_, i, e.out()));
                // Own windows are passed over, so a point covered by one of them finds the
                // application beneath. An application whose process cannot be told is skipped too.
                if (app && !isOwnProcess(app.get())) current = windowAt(app.get(), x, y);
            }
        } else if (isOwnProcess(a_)) {
            return AccessResult::cannotComplete;
        } else if (role == ATSPI_ROLE_APPLICATION) {
            current = windowAt(a_, x, y);
        } else if (containsPoint(a_, x, y)) {
            current = retained(a_);
        }
        // Nothing at the point is an ordinary outcome and not a failure. An application that did
        // not answer while its windows were searched ends here as well.
        if (!current) return AccessResult::noValue;
        // Each round asks the object found so far for what lies at the point: a window may give a
        // panel, the panel a button, and the button itself, which ends the descent. A null answer
        // or a failed request also ends it, keeping the deepest object reached. The limit of 64
        // stops objects that name each other in a circle. Coordinates lose their fraction on the
        // way out, so 10.9 is asked as 10.
        for (int depth = 0; depth < 64; ++depth) {
            GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(current.get()));
            if (!component) break;
            RemoteCallError error;
            GObjectPtr<AtspiAccessible> deeper(atspi_component_get_accessible_at_point(
                component.get(), static_cast<gint>(x), static_cast<gint>(y), ATSPI_COORD_TYPE_SCREEN, error.out()));
            if (!deeper || identityOf(deeper.get()) == identityOf(current.get())) break;
            current = std::move(deeper);
        }
        // wrapAccessible takes over the reference, hence release() and not get().
        hit = wrapAccessible(current.release());
        return AccessResult::success;
    }

    AccessResult setMessagingTimeout(float seconds) override {
        // libatspi knows one timeout for all calls; the backend's own bound stays.
        return seconds < 0 ? AccessResult::badArgument : AccessResult::success;
    }

    AccessResult copyTextFieldsInSubtree(const SubtreeLimits& limits, std::vector<ElementHandle>& fields) override {
        if (!a_) return AccessResult::invalidElement;
        if (isOwnProcess(a_)) return AccessResult::cannotComplete;
        // Each pointer found must carry a reference of its own, which wrapAccessible takes over
        // below. `fields` is replaced only once all of them are wrapped.
        std::vector<AtspiAccessible*> found;
        if (const AccessResult e = findTextFieldsBelow(a_, limits, found); e != AccessResult::success) return e;
        std::vector<ElementHandle> out;
        out.reserve(found.size());
        for (AtspiAccessible* f : found) out.emplace_back(wrapAccessible(f));
        fields = std::move(out);
        return AccessResult::success;
    }

private:
    // Returns the topmost child that holds the point and is showing, with a reference the caller
    // owns, or null. With three windows the indexes go 2, 1, 0 and the first match wins. A failed
    // count is -1, so the loop does not run. The state is asked last, only for a child that holds
    // the point.
    static GObjectPtr<AtspiAccessible> windowAt(AtspiAccessible* application, float x, float y) {
        RemoteCallError error;
        const gint n = atspi_accessible_get_child_count(application, error.out());
        // Later windows lie on top of earlier ones.
        for (gint i = n - 1; i >= 0; --i) {
            RemoteCallError e;
            GObjectPtr<AtspiAccessible> child(atspi_accessible_get_child_at_index(application, i, e.out()));
            if (child && containsPoint(child.get(), x, y) && hasState(child.get(), ATSPI_STATE_SHOWING)) return child;
        }
        return nullptr;
    }

    // The right and bottom edges lie outside: a window at x 100 with width 50 holds 100 and 149.5
    // but not 150, so two windows side by side never both claim the shared edge. An object without
    // a component or without an answer holds no point.
    static bool containsPoint(AtspiAccessible* a, float x, float y) {
        GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(a));
        if (!component) return false;
        RemoteCallError error;
        const GMallocPtr<AtspiRect> r(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out()));
        return r && x >= r->x && y >= r->y && x < r->x + r->width && y < r->y + r->height;
    }

    // True for a window role with a component to grab the focus. A role request that fails counts
    // as not raisable, so raise is then neither listed nor performed.
    bool raisable() {
        RemoteCallError error;
        if (!isWindowRole(atspi_accessible_get_role(a_, error.out())) || error) return false;
        GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(a_));
        return static_cast<bool>(component);
    }

    // The index among the toolkit's own actions; none has a name the service knows.
    gint actionIndex(const ActionKey& key) {
        // Actions with a key of their own, such as raise, never match a toolkit name; -1 also
        // stands for a null element, our own process and no match. When two actions share a name,
        // the first is taken.
        if (!a_ || isOwnProcess(a_) || key.action != Action::other) return -1;
        const std::string& name = key.name;
        GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(a_));
        if (!action) return -1;
        RemoteCallError error;
        const gint n = atspi_action_get_n_actions(action.get(), error.out());
        for (gint i = 0; i < n; ++i) {
            RemoteCallError e;
            if (takeString(atspi_action_get_action_name(action.get(), i, e.out())) == name) return i;
        }
        return -1;
    }

    // Screen coordinates, as containsPoint uses. `out` is written only on success, so callers must
    // not use it after a failure.
    AccessResult readExtents(AtspiRect& out) {
        GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(a_));
        if (!component) return AccessResult::propertyUnsupported;
        RemoteCallError error;
        const GMallocPtr<AtspiRect> r(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out()));
        if (!r || error) return AccessResult::cannotComplete;
        out = *r;
        return AccessResult::success;
    }

    AccessResult readRole(AtspiRole& role) {
        if (role_) {
            role = *role_;
            return AccessResult::success;
        }
        RemoteCallError error;
        role = atspi_accessible_get_role(a_, error.out());
        if (error) return failureCode(error);
        // Only an answer that came without error is remembered; after a failure the next call asks
        // again. On failure `role` holds nothing to rely on.
        role_ = role;
        return AccessResult::success;
    }

    // `details`, when given, also gets a text field's marks, asked for with its states.
    AccessResult elementRole(ElementRole& out, AtspiRole& role, std::optional<FieldDetails>* details = nullptr) {
        if (const AccessResult e = readRole(role); e != AccessResult::success) return e;
        // Only for these four roles are the editable and multi-line states asked for; any other
        // role is mapped with both false and costs no request beyond the role.
        const bool text = role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT ||
                          role == ATSPI_ROLE_EDITBAR;
        bool editable = false, multiLine = false;
        if (text && details) *details = readFieldDetails(a_);
        if (text && details && *details) {
            editable = (*details)->editable;
            multiLine = (*details)->multiLine;
        } else if (text) {
            GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(a_));
            editable = states && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE);
            multiLine = states && atspi_state_set_contains(states.get(), ATSPI_STATE_MULTI_LINE);
        }
        out = elementRoleFor(role, editable, multiLine);
        return AccessResult::success;
    }

    // Asks for name, description and attributes one after the other. A request that fails leaves
    // its marks empty and is not reported, so an empty mark can mean either absent or unanswered.
    SearchFieldMarks marks() {
        SearchFieldMarks m;
        RemoteCallError e1, e2, e3;
        m.name = takeString(atspi_accessible_get_name(a_, e1.out()));
        m.description = takeString(atspi_accessible_get_description(a_, e2.out()));
        const std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(
            atspi_accessible_get_attributes(a_, e3.out()), &g_hash_table_unref);
        if (attributes) {
            // Copies the string, because the table owns it and is released when this method
            // returns. A missing key reads as empty.
            auto lookup = [&](const char* key) {
                const auto* v = static_cast<const char*>(g_hash_table_lookup(attributes.get(), key));
                return v ? std::string(v) : std::string();
            };
            m.placeholder = placeholderFrom(lookup);
            m.xmlRoles = lookup("xml-roles");
            m.textInputType = lookup("text-input-type");
            m.autocomplete = lookup("autocomplete");
        }
        return m;
    }

    // Appends to `children`. The joint read is tried first; the loop further down asks child by
    // child. `activeOnly` has an effect only together with `windowsOnly`.
    AccessResult readChildren(ElementValueList& children, bool windowsOnly, bool activeOnly) {
        bool asked = false;
        if (auto read = readChildrenWithRoles(a_, asked)) {
            for (auto& [child, role] : *read) {
                // A child whose role was not answered is dropped from a list of windows but kept
                // in a plain list of children. The ACTIVE state costs a request for each window,
                // so the role is tested before it.
                if (windowsOnly &&
                    (!role || !isWindowRole(*role) || (activeOnly && !hasState(child.get(), ATSPI_STATE_ACTIVE))))
                    continue;
                // The role travels with the new element, so reading it later needs no further
                // request.
                children.emplace_back(ElementHandle(std::make_shared<AtspiElementImpl>(child.release(), role)));
            }
            return AccessResult::success;
        }
        // Once the application was asked and stayed silent, the loop below would only wait for it
        // again, so this ends here. The loop is for a connection that was not at hand.
        if (asked) return AccessResult::cannotComplete;
        RemoteCallError error;
        const gint n = atspi_accessible_get_child_count(a_, error.out());
        if (error || n < 0) return AccessResult::cannotComplete;
        for (gint i = 0; i < n; ++i) {
            RemoteCallError e;
            GObjectPtr<AtspiAccessible> child(atspi_accessible_get_child_at_index(a_, i, e.out()));
            // A child can vanish between the count and this request; it is left out and the rest
            // are still returned.
            if (!child) continue;
            if (windowsOnly) {
                RemoteCallError re;
                const AtspiRole role = atspi_accessible_get_role(child.get(), re.out());
                if (re || !isWindowRole(role) || (activeOnly && !hasState(child.get(), ATSPI_STATE_ACTIVE))) continue;
            }
            children.emplace_back(wrapAccessible(child.release()));
        }
        return AccessResult::success;
    }

    // The one place where a property turns into requests. Callers have already made the null and
    // own-process checks, which are not repeated here.
    AccessResult read(const PropertyKey& property, ElementValue& value) {
        const std::optional<AttributeRead> how = attributeReadFor(property);
        if (!how) return AccessResult::propertyUnsupported;
        switch (*how) {
            case AttributeRead::role:
            case AttributeRead::subrole: {
                ElementRole role;
                AtspiRole r;
                std::optional<FieldDetails> details;
                // The joint read of states and marks is asked for only with the subrole; the role
                // alone has no use for the marks.
                if (const AccessResult e = elementRole(role, r, *how == AttributeRead::subrole ? &details : nullptr);
                    e != AccessResult::success)
                    return e;
                if (*how == AttributeRead::role) {
                    value = role;
                    return AccessResult::success;
                }
                // The marks are handed over as a function, so their requests go out only if
                // subroleFor calls it. Marks that came with the states are used as they are;
                // otherwise marks() asks for them.
                auto subrole = subroleFor(role, r, [&] { return details ? details->marks : marks(); });
                if (!subrole) return AccessResult::noValue;
                value = *subrole;
                return AccessResult::success;
            }
            case AttributeRead::name:
            case AttributeRead::description: {
                RemoteCallError error;
                GCharPtr s(*how == AttributeRead::name ? atspi_accessible_get_name(a_, error.out())
                                                       : atspi_accessible_get_description(a_, error.out()));
                if (error) return AccessResult::cannotComplete;
                // release() passes the string on to takeString, which frees it; with get() it
                // would be freed twice. A null string without an error is a success with an empty
                // value.
                value = takeString(s.release());
                return AccessResult::success;
            }
            case AttributeRead::text:
            case AttributeRead::selection: {
                GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(a_));
                if (!text) return AccessResult::propertyUnsupported;
                if (*how == AttributeRead::text) {
                    std::string content;
                    if (const AccessResult e = readFieldText(a_, text.get(), content); e != AccessResult::success)
                        return e;
                    value = std::move(content);
                    return AccessResult::success;
                }
                TextRange range;
                if (const AccessResult e = readFieldSelection(a_, text.get(), range); e != AccessResult::success)
                    return e;
                value = range;
                return AccessResult::success;
            }
            case AttributeRead::placeholder: {
                const SearchFieldMarks m = marks();
                // An empty placeholder and one that could not be read both end as noValue, since
                // marks() does not tell them apart.
                if (m.placeholder.empty()) return AccessResult::noValue;
                value = m.placeholder;
                return AccessResult::success;
            }
            case AttributeRead::focused: {
                RemoteCallError error;
                GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(a_));
                if (!states) return AccessResult::cannotComplete;
                value = static_cast<bool>(atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED));
                return AccessResult::success;
            }
            case AttributeRead::hidden: {
                GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(a_));
                if (!states) return AccessResult::cannotComplete;
                if (reportsShowing(a_)) {
                    value = !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
                    return AccessResult::success;
                }
                // A toolkit that never says showing: visible, and given room on screen.
                bool hidden = !atspi_state_set_contains(states.get(), ATSPI_STATE_VISIBLE);
                // Visible but 0 by 20 counts as hidden. When the extents cannot be read, the
                // VISIBLE state alone decides.
                AtspiRect r{};
                if (!hidden && readExtents(r) == AccessResult::success) hidden = r.width <= 0 || r.height <= 0;
                value = hidden;
                return AccessResult::success;
            }
            case AttributeRead::focusedElement: {
                AtspiRole role;
                if (const AccessResult e = readRole(role); e != AccessResult::success) return e;
                if (role != ATSPI_ROLE_APPLICATION) return AccessResult::propertyUnsupported;
                // The focus is looked up by the application's bus name and not searched for in its
                // tree. It may have moved since it was remembered, so the object must still report
                // FOCUSED, or the answer is noValue.
                GObjectPtr<AtspiAccessible> focused(rememberedFocus(identityOf(a_).busName));
                if (focused && !hasState(focused.get(), ATSPI_STATE_FOCUSED)) focused.reset();
                if (!focused) return AccessResult::noValue;
                value = wrapAccessible(focused.release());
                return AccessResult::success;
            }
            case AttributeRead::position:
            case AttributeRead::size: {
                AtspiRect r{};
                if (const AccessResult e = readExtents(r); e != AccessResult::success) return e;
                if (*how == AttributeRead::position)
                    value = Point{double(r.x), double(r.y)};
                else
                    value = Size{double(r.width), double(r.height)};
                return AccessResult::success;
            }
            case AttributeRead::roleName: {
                AtspiRole role;
                if (const AccessResult e = readRole(role); e != AccessResult::success) return e;
                const GCharPtr name(atspi_role_get_name(role));
                if (!name) return AccessResult::noValue;
                value = std::string(name.get());
                return AccessResult::success;
            }
            case AttributeRead::label: {
                RemoteCallError error;
                GArray* relations = atspi_accessible_get_relation_set(a_, error.out());
                if (error || !relations) return AccessResult::cannotComplete;
                AtspiAccessible* target = nullptr;
                // The first LABELLED_BY relation with a target wins, but the loop runs on to the
                // end because each relation has to be released. The target comes with a reference
                // of its own, so it outlives its relation and passes to wrapAccessible.
                // g_array_free gives back only the array's storage, not the relations in it.
                for (guint i = 0; i < relations->len; ++i) {
                    AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
                    if (!target && atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY &&
                        atspi_relation_get_n_targets(relation) > 0)
                        target = atspi_relation_get_target(relation, 0);
                    g_object_unref(relation);
                }
                g_array_free(relations, TRUE);
                if (!target) return AccessResult::noValue;
                value = wrapAccessible(target);
                return AccessResult::success;
            }
            case AttributeRead::parent: {
                AtspiRole role;
                if (const AccessResult e = readRole(role); e != AccessResult::success) return e;
                if (role == ATSPI_ROLE_APPLICATION) return AccessResult::noValue;  // the top, as the program sees it
                RemoteCallError error;
                AtspiAccessible* parent = atspi_accessible_get_parent(a_, error.out());
                // No parent and no error means the object has none, which is noValue; only a
                // failed request is cannotComplete.
                if (!parent) return error ? AccessResult::cannotComplete : AccessResult::noValue;
                value = wrapAccessible(parent);
                return AccessResult::success;
            }
            case AttributeRead::children:
            case AttributeRead::windows:
            case AttributeRead::activeWindow: {
                const bool windows = *how != AttributeRead::children;
                // Windows exist only on an application; for any other role the two window
                // properties are unsupported, and no children are fetched to find that out.
                if (windows) {
                    AtspiRole role;
                    if (const AccessResult e = readRole(role); e != AccessResult::success) return e;
                    if (role != ATSPI_ROLE_APPLICATION) return AccessResult::propertyUnsupported;
                }
                ElementValueList children;
                if (const AccessResult e = readChildren(children, windows, *how == AttributeRead::activeWindow);
                    e != AccessResult::success)
                    return e;
                if (*how == AttributeRead::activeWindow) {
                    // With no active window there is no value, while an empty list of children or
                    // windows is a success. If several windows say they are active, the first in
                    // the application's order is taken.
                    if (children.empty()) return AccessResult::noValue;
                    value = children.front();
                } else {
                    value = std::move(children);
                }
                return AccessResult::success;
            }
        }
        // Each case above returns, so only a value without a case of its own gets here.
        return AccessResult::propertyUnsupported;
    }

    // Keeps the reference for as long as the element lives. It is declared before `a_`, and both
    // are const, so the borrowed pointer stays valid and an element never moves to another object.
    const GObjectPtr<AtspiAccessible> held_;
    AtspiAccessible* const a_;  // held_'s, borrowed
    // An object keeps its role for life: asked once, or told by the read of its parent's children.
    std::optional<AtspiRole> role_;
};

}  // namespace

// Reads only fields of the local object and sends no request. Null gives an empty identity, and
// either part may be empty on its own, so callers that need the bus name check it.
AtspiIdentity identityOf(AtspiAccessible* accessible) {
    AtspiIdentity id;
    if (!accessible) return id;
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    if (object->app && object->app->bus_name) id.busName = object->app->bus_name;
    if (object->path) id.path = object->path;
    return id;
}

namespace {
// Bus name to process id, filled by learnProcesses and processOf. Only answers that were had are
// stored, so an unknown process is asked for again next time.
std::unordered_map<std::string, pid_t> processByBus;
}

// Fills the table for many accessibles with one joint request, so that the isOwnProcess and
// processOf calls that follow need not wait once per application. Names already known are left
// out.
void learnProcesses(const std::vector<AtspiAccessible*>& accessibles) {
    std::vector<std::string> unknown;
    for (AtspiAccessible* a : accessibles) {
        std::string bus = identityOf(a).busName;
        if (!bus.empty() && !processByBus.count(bus)) unknown.push_back(std::move(bus));
    }
    const auto pids = readProcesses(unknown);
    for (size_t i = 0; i < unknown.size(); ++i) {
        // Not stored, so processOf will ask for this one itself.
        if (!pids[i]) continue;
        // The table is emptied once it holds 513 names. That may drop names learned earlier in
        // this loop, which costs only another request later.
        if (processByBus.size() > 512) processByBus.clear();
        processByBus[unknown[i]] = *pids[i];
    }
}

// Gives -1 when the bus name is missing or the process cannot be had; isOwnProcess relies on that
// value to treat the accessible as possibly ours.
pid_t processOf(AtspiAccessible* accessible) {
    auto& byBus = processByBus;
    const std::string bus = identityOf(accessible).busName;
    if (bus.empty()) return -1;
    if (auto it = byBus.find(bus); it != byBus.end()) return it->second;
    // Bus names are never reused, so old ones are dead weight after many restarts.
    if (byBus.size() > 512) byBus.clear();
    RemoteCallError error;
    // Answered by the bus daemon, never by the application itself.
    const guint pid = atspi_accessible_get_process_id(accessible, error.out());
    if (error || pid == 0) return -1;
    byBus[bus] = static_cast<pid_t>(pid);
    return static_cast<pid_t>(pid);
}

bool isOwnProcess(AtspiAccessible* accessible) {
    static const pid_t self = getpid();
    const pid_t pid = processOf(accessible);
    // An accessible whose process cannot be told might be our own: leave it.
    return pid == -1 || pid == self;
}

// Takes over the caller's reference: pass one that is owned, through release() or retained(),
// never a borrowed pointer. Its role is not known yet and is asked for on first use.
ElementHandle wrapAccessible(AtspiAccessible* accessible) {
    return ElementHandle(std::make_shared<AtspiElementImpl>(accessible));
}

// The pointer is borrowed and valid only while the element lives. An element of another
// implementation gives null.
AtspiAccessible* accessibleOf(const ElementHandle& element) {
    const auto* impl = dynamic_cast<const AtspiElementImpl*>(element.impl());
    return impl ? impl->accessible() : nullptr;
}

// Only stores the number for remoteCallTimeout to hand out; libatspi is not told of it here.
void setRemoteCallTimeout(int milliseconds) { callTimeoutMs = milliseconds; }
int remoteCallTimeout() { return callTimeoutMs; }
// Takes a number, so that requests sent together can be added in one go.
void countRemoteCalls(int64_t calls) { remoteCalls += calls; }

int64_t liveAtspiElements() { return liveElements; }
int64_t remoteCallCount() { return remoteCalls; }
// Decides which children count as windows and also which objects offer raise, so a role added here
// changes the window list, the active window and the actions together.
bool isWindowRole(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
           role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

}  // namespace vantorel::linux_desktop
