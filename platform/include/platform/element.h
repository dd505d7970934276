// Handles to user-interface elements of other processes and to observers.
// A handle is counted: copying retains, destruction releases. The backend
// behind a handle is the implementation's; the program sees only this, by
// the names at the end.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace vantorel {

class ElementImpl;
class ObserverImpl;
class RunLoopSourceImpl;

class ElementHandle {
public:
    ElementHandle() = default;
    explicit ElementHandle(std::shared_ptr<ElementImpl> impl) : impl_(std::move(impl)) {}

    explicit operator bool() const { return impl_ != nullptr; }
    ElementImpl* impl() const { return impl_.get(); }
    // The same element, not merely the same handle.
    bool operator==(const ElementHandle& other) const;

private:
    std::shared_ptr<ElementImpl> impl_;
};

class CFRunLoopSource {
public:
    CFRunLoopSource() = default;
    explicit CFRunLoopSource(std::shared_ptr<RunLoopSourceImpl> impl) : impl_(std::move(impl)) {}
    explicit operator bool() const { return impl_ != nullptr; }
    RunLoopSourceImpl* impl() const { return impl_.get(); }
    const std::shared_ptr<RunLoopSourceImpl>& shared() const { return impl_; }

private:
    std::shared_ptr<RunLoopSourceImpl> impl_;
};

class ObserverHandle {
public:
    ObserverHandle() = default;
    explicit ObserverHandle(std::shared_ptr<ObserverImpl> impl) : impl_(std::move(impl)) {}
    explicit operator bool() const { return impl_ != nullptr; }
    ObserverImpl* impl() const { return impl_.get(); }
    bool operator==(const ObserverHandle& other) const { return impl_ == other.impl_; }

private:
    std::shared_ptr<ObserverImpl> impl_;
};

using AXUIElement = ElementHandle;
using AXObserver = ObserverHandle;

}  // namespace vantorel
