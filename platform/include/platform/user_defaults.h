// The application's settings store: an XML property list in the user's
// configuration folder, with a registration domain of fallbacks that is never
// written. One instance per store file; the platform hands out the standard one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantorel {

struct PropertyValue;
using PropertyArray = std::vector<PropertyValue>;
using PropertyDictionary = std::map<std::string, PropertyValue>;

// A property-list value. Dates and data are kept as opaque kinds so that a
// stored file written by another tool survives a rewrite untouched.
struct PropertyValue {
    struct Opaque {
        // libplist node, shared by copies and never modified; null means nothing.
        std::shared_ptr<void> node;
    };
    std::variant<std::string, bool, int64_t, double, PropertyArray, PropertyDictionary, Opaque> data;

    PropertyValue() : data(std::string()) {}
    PropertyValue(std::string s) : data(std::move(s)) {}
    PropertyValue(const char* s) : data(std::string(s)) {}
    PropertyValue(bool b) : data(b) {}
    PropertyValue(int v) : data(int64_t{v}) {}
    PropertyValue(int64_t v) : data(v) {}
    PropertyValue(double v) : data(v) {}
    PropertyValue(PropertyArray a) : data(std::move(a)) {}
    PropertyValue(PropertyDictionary d) : data(std::move(d)) {}

    bool operator==(const PropertyValue& other) const;
};

class NSUserDefaults {
public:
    // Reads the store at `file` if it exists. A file that cannot be parsed is
    // moved aside to `<file>.corrupt-<unix time>` and one line is logged.
    // The folder holding `file` is the store's own: it is made 0700, and the
    // temporaries of a save that was killed half way are removed from it.
    // A folder of another user's (or a shared one, with the sticky bit) is
    // neither read nor written: one line is logged and the store holds only
    // its registered defaults.
    explicit NSUserDefaults(std::filesystem::path file);
    ~NSUserDefaults();
    NSUserDefaults(const NSUserDefaults&) = delete;
    NSUserDefaults& operator=(const NSUserDefaults&) = delete;

    // The application's own store, as the installed backend provides it.
    static NSUserDefaults& standardUserDefaults();

    // $XDG_CONFIG_HOME/vantorel/com.vantorel.Vantorel.plist, ~/.config when unset.
    static std::filesystem::path standardPath();

    const std::filesystem::path& path() const { return file_; }

    // Fallbacks for keys without a stored value; merged into earlier ones.
    void registerDefaults(const PropertyDictionary& defaults);

    // The stored value, else the registered fallback, else nothing.
    std::optional<PropertyValue> objectForKey(const std::string& key) const;
    void setObject(const PropertyValue& value, const std::string& key);
    // Whether setObject takes `value`: it refuses a text (key or value) that
    // is not UTF-8, holds a NUL or a character an XML file cannot carry (a
    // control character but tab, line feed and carriage return; U+FFFE,
    // U+FFFF), and an opaque value holding nothing.
    static bool canStore(const PropertyValue& value);
    void removeObjectForKey(const std::string& key);

    // Typed reads, converting as a defaults store does:
    //  integerForKey: integer as is; real truncated toward zero; boolean 1/0;
    //    string parsed like a leading decimal integer ("12" 12, " -3x" -3,
    //    "abc" 0); anything else 0.
    //  boolForKey: boolean as is; number non-zero; string true when, after
    //    leading white space, an optional sign and leading zeros, it starts
    //    with Y, y, T, t or a digit 1-9 ("YES", "true", "1"); anything else false.
    //  stringForKey: string as is; a number as its decimal text; else nothing.
    //  arrayForKey: an array as is; else nothing.
    int64_t integerForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<PropertyArray> arrayForKey(const std::string& key) const;

    // A large array of texts (the search history), shared with its owner
    // instead of copied: the store keeps the list it is given, and a save
    // reads it, so the owner must not change a list the store holds except
    // where textListIsShared says no save is reading it.
    using TextList = std::vector<std::string>;
    // Stores `texts` as the array at `key`; texts that are not UTF-8 or hold
    // a NUL are left out of the file, with one line logged. A text holding a
    // character XML cannot carry is written as data (its UTF-8 bytes), which
    // textListForKey reads back as the text.
    void setTextList(std::shared_ptr<const TextList> texts, const std::string& key);
    // The texts of the array at `key` (stored or registered) as a shared
    // list: elements that are not texts (or data written for one), are not
    // UTF-8 or hold a NUL are left out. An array of texts only is moved out
    // of the store's own tree into the list, so that it is held once.
    // Nothing when `key` holds no array. A stored value that is not an array,
    // or one with elements left out, is reported as reportUnusableValue does.
    std::shared_ptr<const TextList> textListForKey(const std::string& key);
    // Whether a save in progress still reads `texts`: the owner copies the
    // list before changing it then.
    bool textListIsShared(const std::shared_ptr<const TextList>& texts) const;

    void setBool(bool value, const std::string& key) { setObject(PropertyValue(value), key); }
    void setInteger(int64_t value, const std::string& key) { setObject(PropertyValue(value), key); }

    // Writes the stored values to disk if they changed: a temporary file in the
    // same folder, flushed, then renamed over the old one; file 0600, folder 0700.
    // On failure the old file stays intact, one line is logged until a write
    // succeeds again, and false is returned.
    // A symbolic link at the path is written through only to the file it led
    // to when the store was loaded, a property list of this user's (a link
    // into a folder of dotfiles keeps working); a link put there since, or
    // one that now leads elsewhere, is replaced itself, and its target is
    // never written.
    bool synchronize();

    // The same write, encoded and written on a thread of the store's own from
    // a snapshot taken now: the caller's thread spends only the snapshot.
    // Saves reach the file in the order they were asked for; synchronize and
    // the destructor wait for the one in progress. A failure is logged, as
    // synchronize logs it, at the next call into the store after it. Where
    // saves in the background are off (setSavesInBackground), the same as
    // synchronize.
    void saveInBackground();
    // Off by default, so that a store's writes happen where they are asked.
    void setSavesInBackground(bool on);

    // Calls `changed` with the key after each change of a stored value (set
    // to another value or removed) until the answer is let go, as the
    // platform's did-change notification tells the controls bound to a
    // setting: a setting changed elsewhere (the tray menu) shows in a
    // window already open. The store may go first.
    std::shared_ptr<void> addChangeObserver(std::function<void(const std::string& key)> changed);

    // The stored value at `key` is one the program cannot use (`what` says
    // what it is, never its text); it uses `instead`. One line is logged,
    // once until the value changes. The value stays in the file; a save that
    // would replace it first keeps the file as it is, beside it, as
    // `<file>.unusable-<unix time>`.
    void reportUnusableValue(const std::string& key, const std::string& what, const std::string& instead);

    // Reads the file again when another program changed it (its name, its
    // size or its time differs from what this store last read or wrote) and
    // merges: each key whose value differs from what the file held before
    // takes the file's new value, also over a change made here and not yet
    // saved; the other keys keep the values held here. A file that cannot
    // be read now is kept as it is until a save would replace it, and then
    // kept beside it as `<file>.unusable-<unix time>`; a file that went away
    // changes nothing (the next save writes it again). The change
    // observers hear each key taken from the file, then the outside change
    // observers all of them at once; changes held here that are not in the
    // file yet are then saved. True when any key was taken from the file.
    // The backend calls it when the file or its folder changes; every save
    // does the same first, so an edit made outside is never written over.
    bool reloadIfChangedOutside();
    // Calls `changed` with the keys taken from the file after another
    // program changed it, until the answer is let go.
    std::shared_ptr<void> addOutsideChangeObserver(std::function<void(const std::vector<std::string>& keys)> changed);

    // Changes made to the store so far (each set or removal counts one), and
    // how many of them the file holds (a save writes all made before it was
    // asked for): a list's owner knows which of its changes are still
    // unsaved when the file is read again.
    uint64_t changesMade() const;
    uint64_t changesSaved() const;

    // Deletes the copies of the file this store set aside (`<file>.corrupt-*`,
    // `<file>.unusable-*`)
    // or a write cut short left behind (`<file>.tmp-*`), so that what the
    // user removed from the store is gone from the folder too. The count
    // deleted; a copy that cannot be deleted is logged.
    size_t removeSetAsideCopies();

private:
    struct Store;
    struct Snapshot;
    class Saver;
    std::unique_ptr<Snapshot> takeSnapshot();
    // Waits for the part of the file parsed on a thread and puts it in place.
    void resolveDeferred() const;
    void setAside(const char* why, const char* startedWith) const;
    void collectFinishedSave();
    template <typename Outcome>
    void noteWritten(const Outcome& outcome);
    void changed(const std::string& key);
    // A key set or removed here.
    void noteChanged(const std::string& key);
    // reloadIfChangedOutside without the save that follows.
    bool readOutsideChange();
    std::filesystem::path file_;
    std::unique_ptr<Store> store_;
    PropertyDictionary registered_;
    bool dirty_ = false;
    bool writeFailureLogged_ = false;
    std::unique_ptr<Saver> saver_;  // while saves go to the background
    struct Observers;
    std::shared_ptr<Observers> observers_;
    struct OutsideObservers;
    std::shared_ptr<OutsideObservers> outsideObservers_;
};

}  // namespace vantorel
