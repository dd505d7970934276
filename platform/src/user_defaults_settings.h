// A settings store as a settings window sees it (SettingsValues), over the
// facade's NSUserDefaults.
#pragma once

#include "platform/backend/program_start.h"
#include "platform/user_defaults.h"

namespace vantorel {

// Reads pass straight to the defaults, while each setter goes through store(). The object is held
// by reference, so the NSUserDefaults passed in must outlive this one.
class UserDefaultsSettings : public SettingsValues {
public:
    explicit UserDefaultsSettings(NSUserDefaults& defaults) : defaults_(defaults) {}

    std::optional<std::string> text(const std::string& key) const override { return defaults_.stringForKey(key); }
    int64_t number(const std::string& key) const override { return defaults_.integerForKey(key); }
    bool isOn(const std::string& key) const override { return defaults_.boolForKey(key); }
    // Gives the whole list or nothing: a missing key, a value that isn't an array, or a single
    // item that isn't a string yields nullopt. An array of "a" and 3 is therefore nullopt, not
    // just "a", while an empty array is a valid empty list.
    std::optional<std::vector<std::string>> words(const std::string& key) const override {
        const std::optional<PropertyValue> value = defaults_.objectForKey(key);
        const auto* list = value ? std::get_if<PropertyArray>(&value->data) : nullptr;
        if (!list) return std::nullopt;
        std::vector<std::string> words;
        for (const PropertyValue& item : *list) {
            const auto* word = std::get_if<std::string>(&item.data);
            if (!word) return std::nullopt;
            words.push_back(*word);
        }
        return words;
    }
    void setText(const std::string& key, const std::string& value) override { store(PropertyValue(value), key); }
    void setNumber(const std::string& key, int64_t value) override { store(PropertyValue(value), key); }
    void setOn(const std::string& key, bool value) override { store(PropertyValue(value), key); }
    void setWords(const std::string& key, const std::vector<std::string>& value) override {
        PropertyArray words;
        for (const std::string& word : value) words.emplace_back(word);
        store(PropertyValue(std::move(words)), key);
    }
    // The handle from addChangeObserver goes to the caller and no copy is kept here.
    std::shared_ptr<void> observe(std::function<void(const std::string& key)> changed) override {
        return defaults_.addChangeObserver(std::move(changed));
    }
    void save() override { defaults_.synchronize(); }

private:
    // Synchronizes after each write, so a setter needs no save() after it; save() only repeats the
    // synchronize.
    void store(const PropertyValue& value, const std::string& key) {
        defaults_.setObject(value, key);
        defaults_.synchronize();
    }
    NSUserDefaults& defaults_;
};

}  // namespace vantorel
