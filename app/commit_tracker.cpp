/*
 * Compares each sign of a commit with the text last committed, which a change to any other text
 * forgets.
 */
#include "app/commit_tracker.h"

namespace vantorel {

void CommitTracker::textChanged(const std::string& text) {
    last_ = text;
    // After committing "cat", a change to "cats" and back to "cat" lets "cat" count again; a
    // rewrite of "cat" alone does not.
    if (lastCommitted_ && *lastCommitted_ == text) return;
    lastCommitted_.reset();
    changed_ = true;
}

bool CommitTracker::commit(const std::string& text) {
    if (lastCommitted_ && *lastCommitted_ == text) return false;
    lastCommitted_ = text;
    changed_ = false;
    return true;
}

bool CommitTracker::selectedAll(const std::string& text) { return commit(text); }

bool CommitTracker::returnPressed(const std::string& text) { return !text.empty() && commit(text); }

bool CommitTracker::focusLeft(const std::string& text) { return changed_ && !text.empty() && commit(text); }

std::optional<std::string> CommitTracker::leftBehind() {
    if (!focusLeft(last_)) return std::nullopt;
    return last_;
}

}  // namespace vantorel
