#include "atspi/atspi_subtree_search.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "atspi/atspi_direct_calls.h"
#include "atspi/atspi_element.h"
#include "atspi/toolkit_quirks.h"
#include "glib_ptr.h"

namespace vantorel::linux_desktop {

namespace {

bool collectionAllowed = true;

bool isTextRole(dbus_uint32_t role) {
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT ||
           role == ATSPI_ROLE_EDITBAR;
}

struct Node {
    std::string path;
    int parent;  // index into the nodes, -1 for root
    int index;   // among its parent's children
    dbus_uint32_t role = ATSPI_ROLE_INVALID;
};

// Roles whose children are never worth a request: nothing below them is a
// text field of their window.
bool isLeafRole(dbus_uint32_t role) {
    switch (role) {
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_IMAGE:
        case ATSPI_ROLE_ICON:
        case ATSPI_ROLE_SEPARATOR:
        case ATSPI_ROLE_SCROLL_BAR:
        case ATSPI_ROLE_PROGRESS_BAR:
        case ATSPI_ROLE_SLIDER:
        case ATSPI_ROLE_CHECK_BOX:
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
        case ATSPI_ROLE_HEADING:
        case ATSPI_ROLE_LINK:
            return true;
        default:
            return isTextRole(role);
    }
}

GObjectPtr<AtspiAccessible> childAt(AtspiAccessible* parent, int index) {
    RemoteCallError error;
    return GObjectPtr<AtspiAccessible>(atspi_accessible_get_child_at_index(parent, index, error.out()));
}

// The child of `parent` at `path`, looked for at `index` first: a toolkit
// may list children otherwise than it counts them (toolkit_quirks.h).
GObjectPtr<AtspiAccessible> childWithPath(AtspiAccessible* parent, int index, const std::string& path) {
    if (auto child = childAt(parent, index); child && identityOf(child.get()).path == path) return child;
    RemoteCallError error;
    const gint count = atspi_accessible_get_child_count(parent, error.out());
    for (gint i = 0; i < count; ++i) {
        if (i == index) continue;
        if (auto child = childAt(parent, i); child && identityOf(child.get()).path == path) return child;
    }
    return nullptr;
}

// The accessible of `nodes[i]`, reached from root through its ancestors,
// borrowed; null when the tree changed under us. Ancestors are kept in `made`.
AtspiAccessible* materialize(AtspiAccessible* root, const std::vector<Node>& nodes, int i,
                             std::map<int, GObjectPtr<AtspiAccessible>>& made) {
    if (nodes[i].parent < 0) return root;
    if (auto it = made.find(i); it != made.end()) return it->second.get();
    AtspiAccessible* parent = materialize(root, nodes, nodes[i].parent, made);
    auto& child = made[i];
    if (parent) child = childWithPath(parent, nodes[i].index, nodes[i].path);
    return child.get();
}

struct Box {
    dbus_int32_t x, y, width, height;
    bool meets(const Box& o) const {
        return width > 0 && height > 0 && o.width > 0 && o.height > 0 && x < o.x + o.width && o.x < x + width &&
               y < o.y + o.height && o.y < y + height;
    }
};

// The extents in a Component.GetExtents reply.
std::optional<Box> boxIn(DBusMessage* m) {
    DBusMessageIter iter, box;
    if (!m || !dbus_message_iter_init(m, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    dbus_message_iter_recurse(&iter, &box);
    dbus_int32_t v[4] = {0, 0, 0, 0};
    for (auto& value : v) {
        if (dbus_message_iter_get_arg_type(&box) != DBUS_TYPE_INT32) return std::nullopt;
        dbus_message_iter_get_basic(&box, &value);
        dbus_message_iter_next(&box);
    }
    return Box{v[0], v[1], v[2], v[3]};
}

// Per level: the children of every element of the level above, then the
// roles of the new level, then the states of its texts, each as one batch.
// The children come from one list per element, or `byIndex` as the
// element's other readers reach them: its count, then each index.
AccessResult levelByLevel(AtspiAccessible* root, const SubtreeLimits& limits, bool byIndex,
                          std::vector<AtspiAccessible*>& found) {
    const auto to = connectionOf(root);
    if (!to) return AccessResult::cannotComplete;
    RequestBatch batch(to->bus, to->busName, remoteCallTimeout());
    std::vector<Node> nodes{{to->path, -1, 0}};
    // Answers add nodes while a batch runs: its paths must not move.
    nodes.reserve(static_cast<size_t>(std::min(limits.maxObjects, 1 << 20)) + 1);
    std::vector<int> level{0}, fields;
    int visited = 0;
    bool rootAnswered = false, answering = true;
    for (int depth = 1; answering && depth <= limits.maxDepth && !level.empty() && visited < limits.maxObjects;
         ++depth) {
        std::vector<const std::string*> paths;
        std::vector<int> parents;
        for (int n : level)
            if (!isLeafRole(nodes[n].role)) {
                paths.push_back(&nodes[n].path);
                parents.push_back(n);
            }
        std::vector<int> next;
        // Another connection (an embedded process) is not ours to ask here.
        auto add = [&](const char* bus, const char* path, int parent, int index) {
            if (!bus || !path || std::strcmp(bus, to->busName) != 0) return;
            ++visited;
            nodes.push_back({path, parent, index});
            next.push_back(static_cast<int>(nodes.size()) - 1);
        };
        if (byIndex) {
            std::vector<std::pair<int, int>> children;  // parent, index
            answering = batch.run(
                paths, "org.freedesktop.DBus.Properties", "Get",
                [&](size_t i, DBusMessage* m) {
                    DBusMessageIter iter, variant;
                    if (!m || !dbus_message_iter_init(m, &iter) ||
                        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
                        return;
                    if (depth == 1) rootAnswered = true;
                    dbus_message_iter_recurse(&iter, &variant);
                    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32) return;
                    dbus_int32_t count = 0;
                    dbus_message_iter_get_basic(&variant, &count);
                    for (int c = 0; c < count && visited + static_cast<int>(children.size()) < limits.maxObjects; ++c)
                        children.emplace_back(parents[i], c);
                },
                [](size_t, DBusMessage* m) {
                    const char* interface = "org.a11y.atspi.Accessible";
                    const char* property = "ChildCount";
                    dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                             DBUS_TYPE_INVALID);
                });
            std::vector<const std::string*> of;
            for (const auto& [parent, index] : children) of.push_back(&nodes[parent].path);
            answering = answering && batch.run(
                of, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                [&](size_t i, DBusMessage* m) {
                    DBusMessageIter iter, entry;
                    if (!m || !dbus_message_iter_init(m, &iter) ||
                        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT)
                        return;
                    dbus_message_iter_recurse(&iter, &entry);
                    const char* bus = nullptr;
                    const char* path = nullptr;
                    dbus_message_iter_get_basic(&entry, &bus);
                    dbus_message_iter_next(&entry);
                    dbus_message_iter_get_basic(&entry, &path);
                    add(bus, path, children[i].first, children[i].second);
                },
                [&](size_t i, DBusMessage* m) {
                    const dbus_int32_t index = children[i].second;
                    dbus_message_append_args(m, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
                });
        } else {
        struct Offered {
            std::string bus, path;
            int parent, index;
        };
        std::vector<Offered> offered;
        // Enough to choose from when the budget runs out on this level, bounded all the same.
        const size_t most = static_cast<size_t>(std::min(limits.maxObjects, 1 << 20)) * 4;
        answering = batch.run(paths, "org.a11y.atspi.Accessible", "GetChildren", [&](size_t i, DBusMessage* m) {
            if (!m) return;
            if (depth == 1) rootAnswered = true;
            DBusMessageIter iter, array;
            dbus_message_iter_init(m, &iter);
            if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) return;
            dbus_message_iter_recurse(&iter, &array);
            for (int index = 0; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
                 dbus_message_iter_next(&array), ++index) {
                if (offered.size() >= most) return;
                DBusMessageIter entry;
                dbus_message_iter_recurse(&array, &entry);
                const char* bus = nullptr;
                const char* path = nullptr;
                dbus_message_iter_get_basic(&entry, &bus);
                dbus_message_iter_next(&entry);
                dbus_message_iter_get_basic(&entry, &path);
                if (bus && path) offered.push_back({bus, path, parents[i], index});
            }
        });
        // The budget runs out on this level: it goes to what the user can see
        // first, the children of the parents that lie in the window's area
        // (a toolkit may call a row scrolled out of sight showing).
        const size_t room = static_cast<size_t>(std::max(0, limits.maxObjects - visited));
        if (answering && offered.size() > room) {
            std::vector<const std::string*> asked{&nodes[0].path};
            asked.insert(asked.end(), paths.begin(), paths.end());
            std::vector<std::optional<Box>> boxes(asked.size());
            answering = batch.run(
                asked, "org.a11y.atspi.Component", "GetExtents",
                [&](size_t i, DBusMessage* m) { boxes[i] = boxIn(m); },
                [](size_t, DBusMessage* m) {
                    const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
                    dbus_message_append_args(m, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
                });
            std::vector<char> seen(nodes.size(), 0);
            for (size_t i = 1; i < asked.size(); ++i)
                seen[parents[i - 1]] = boxes[0] && boxes[i] && boxes[0]->meets(*boxes[i]);
            std::stable_partition(offered.begin(), offered.end(), [&](const Offered& o) { return seen[o.parent] != 0; });
        }
        for (const Offered& o : offered) {
            if (visited >= limits.maxObjects) break;
            add(o.bus.c_str(), o.path.c_str(), o.parent, o.index);
        }
        }
        if (depth == 1 && !rootAnswered) {
            countRemoteCalls(batch.sent());
            return AccessResult::cannotComplete;
        }
        paths.clear();
        for (int n : next) paths.push_back(&nodes[n].path);
        std::vector<int> texts;
        answering = answering && batch.run(paths, "org.a11y.atspi.Accessible", "GetRole", [&](size_t i, DBusMessage* m) {
            dbus_uint32_t role = ATSPI_ROLE_INVALID;
            if (m && dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID)) {
                nodes[next[i]].role = role;
                if (isTextRole(role)) texts.push_back(next[i]);
            }
        });
        paths.clear();
        for (int n : texts) paths.push_back(&nodes[n].path);
        answering = answering && batch.run(paths, "org.a11y.atspi.Accessible", "GetState", [&](size_t i, DBusMessage* m) {
            dbus_uint32_t* words = nullptr;
            int count = 0;
            if (!m || !dbus_message_get_args(m, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &words, &count,
                                             DBUS_TYPE_INVALID))
                return;
            const int editable = ATSPI_STATE_EDITABLE;
            if (count > editable / 32 && (words[editable / 32] >> (editable % 32)) & 1u) fields.push_back(texts[i]);
        });
        level = std::move(next);
    }
    countRemoteCalls(batch.sent());
    // An application that stopped answering half-way gives no half answer.
    if (!answering) return AccessResult::cannotComplete;
    // Found level by level; reported in document order.
    auto indexPath = [&](int n) {
        std::vector<int> p;
        for (; nodes[n].parent >= 0; n = nodes[n].parent) p.push_back(nodes[n].index);
        std::reverse(p.begin(), p.end());
        return p;
    };
    std::sort(fields.begin(), fields.end(), [&](int a, int b) { return indexPath(a) < indexPath(b); });
    std::map<int, GObjectPtr<AtspiAccessible>> made;
    std::vector<GObjectPtr<AtspiAccessible>> reached;
    bool all = true;
    for (int f : fields) {
        AtspiAccessible* a = materialize(root, nodes, f, made);
        if (a) reached.push_back(retained(a));
        all &= a != nullptr;
    }
    // Listed otherwise than counted: read as it counts.
    if (!all && !byIndex && kChildListMayDisagreeWithIndices) return levelByLevel(root, limits, true, found);
    for (auto& a : reached) found.push_back(a.release());
    return AccessResult::success;
}

// Levels from root down to `a`; more than `limit` when deeper or not below root.
int depthBelow(AtspiAccessible* root, AtspiAccessible* a, int limit) {
    const AtspiIdentity top = identityOf(root);
    GObjectPtr<AtspiAccessible> current = retained(a);
    int depth = 0;
    while (current && depth <= limit) {
        RemoteCallError error;
        current.reset(atspi_accessible_get_parent(current.get(), error.out()));
        ++depth;
        if (current && identityOf(current.get()) == top) return depth;
    }
    return limit + 1;
}

// Nothing when the application does not offer the match.
std::optional<AccessResult> byCollection(AtspiAccessible* root, const SubtreeLimits& limits,
                                         std::vector<AtspiAccessible*>& found) {
    const GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(root));
    if (!collection) return std::nullopt;
    const GArrayPtr roles(g_array_new(FALSE, FALSE, sizeof(gint)));
    for (gint role : {ATSPI_ROLE_ENTRY, ATSPI_ROLE_TEXT, ATSPI_ROLE_PASSWORD_TEXT, ATSPI_ROLE_EDITBAR})
        g_array_append_val(roles.get(), role);
    // Only what the rule could take: a field not showing is no search field
    // until it shows (and tells so), and GTK 3 marks every entry single-line,
    // so that its multi-line texts need not come back at all.
    const GObjectPtr<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_EDITABLE);
    if (reportsShowing(root)) atspi_state_set_add(states.get(), ATSPI_STATE_SHOWING);
    if (toolkitOf(root) == Toolkit::gtk3) atspi_state_set_add(states.get(), ATSPI_STATE_SINGLE_LINE);
    const GObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(
        states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, roles.get(),
        ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    RemoteCallError error;
    const GArrayPtr matches(atspi_collection_get_matches(collection.get(), rule.get(),
                                                         ATSPI_Collection_SORT_ORDER_CANONICAL, limits.maxObjects,
                                                         TRUE, error.out()));
    // Advertised and not answered: read the tree instead.
    if (error || !matches) return std::nullopt;
    const AtspiIdentity top = identityOf(root);
    for (guint i = 0; i < matches->len; ++i) {
        GObjectPtr<AtspiAccessible> a(g_array_index(matches.get(), AtspiAccessible*, i));
        if (a && !(identityOf(a.get()) == top) && depthBelow(root, a.get(), limits.maxDepth) <= limits.maxDepth)
            found.push_back(a.release());
    }
    return AccessResult::success;
}

}  // namespace

void allowCollectionMatch(bool allowed) { collectionAllowed = allowed; }

AccessResult findTextFieldsBelow(AtspiAccessible* root, const SubtreeLimits& limits,
                                 std::vector<AtspiAccessible*>& found) {
    if (!root) return AccessResult::invalidElement;
    if (collectionAllowed)
        if (auto answer = byCollection(root, limits, found)) return *answer;
    return levelByLevel(root, limits, false, found);
}

}  // namespace vantorel::linux_desktop
