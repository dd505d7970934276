// When a search typed into one field counts as committed. Fields that select
// their whole text on a search are committed by that selection; the others
// give no sign an accessibility client can see, so Return or Enter in the
// field, and the keyboard leaving a changed field, count as well. Whatever
// the sign, a text committed again with no other text in the field between
// is recorded once: a Return followed by the application's own select-all
// must not count twice.
#pragma once

#include <optional>
#include <string>

namespace vantorel {

class CommitTracker {
public:
    // The field's text as a change left it.
    void textChanged(const std::string& text);

    // Each answers whether `text` is to be recorded now, and remembers it.
    // The whole text selected after a change; empty text passes, as the
    // history refuses it itself.
    bool selectedAll(const std::string& text);
    // Return or Enter while the field has the keyboard.
    bool returnPressed(const std::string& text);
    // The keyboard left the field: only a text changed since the last commit.
    bool focusLeft(const std::string& text);
    // The field went away, or its application quit: the text it last held,
    // when it changed since the last commit; it can no longer be read.
    std::optional<std::string> leftBehind();

    const std::optional<std::string>& lastCommitted() const { return lastCommitted_; }

private:
    bool commit(const std::string& text);

    std::optional<std::string> lastCommitted_;
    std::string last_;  // as the last change left it
    bool changed_ = false;
};

}  // namespace vantorel
