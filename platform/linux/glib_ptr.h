// Owning pointers for what GLib hands out: a GObject reference, a GError, a
// GVariant, a GArray, a g_malloc'd string. Whoever holds one owns it; nothing is
// released by hand.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace vantorel::linux_desktop {

struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
// Takes over one reference.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A new reference to `object`, for a holder of its own.
template <typename T>
GObjectPtr<T> retained(T* object) {
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GErrorFree {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GVariantUnref {
    void operator()(GVariant* variant) const {
        if (variant) g_variant_unref(variant);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GArrayFree {
    void operator()(GArray* array) const {
        if (array) g_array_free(array, TRUE);
    }
};
// The array only: what its elements own is the holder's to release.
using GArrayPtr = std::unique_ptr<GArray, GArrayFree>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
// What GLib allocated with g_malloc (strings, plain structures).
template <typename T>
using GMallocPtr = std::unique_ptr<T, GFree>;
using GCharPtr = GMallocPtr<gchar>;

// The GError** a call fills in, owned: `call(..., error.out())`.
class GErrorOut {
public:
    GError** out() { return &error_; }
    GError* get() const { return error_; }
    explicit operator bool() const { return error_ != nullptr; }
    ~GErrorOut() { GErrorFree{}(error_); }
    GErrorOut() = default;
    GErrorOut(const GErrorOut&) = delete;
    GErrorOut& operator=(const GErrorOut&) = delete;

private:
    GError* error_ = nullptr;
};

}  // namespace vantorel::linux_desktop
