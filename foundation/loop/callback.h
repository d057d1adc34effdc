// Counted callbacks: how one module calls back into another.
//
// A callback object binds an object and one of its member functions, or a plain
// function, behind a virtual `invoke` of a fixed signature. It carries its own
// reference count; CallbackHandle<CB> shares it and deletes it when the last
// handle lets go, so a module can keep a callback without knowing who else
// holds it.
//
//   abstract class              invoke(...)  result
//   CallbackBuffer              ()           void
//   CallbackBuffer1<A>          (A)          void
//   CallbackBuffer2<A, B>       (A, B)       void
//   CallbackBuffer3<A, B, C>    (A, B, C)    void
//   CallbackBufferRt            ()           bool
//
// Concrete: MemberCallback<T>, MemberCallback1..3<T, ...>, MemberCallbackRt<T>;
// GlobalCallback, GlobalCallback1..3<...>, GlobalCallbackRt; and
// CallbackBuffer0_bind1<A>, which calls a CallbackBuffer1<A> with a stored value.
//
// A callback does not own the object it calls: the creator keeps the object
// alive while any handle can still invoke, or clears those handles first.
// Counts are plain integers: callbacks live on the event-loop thread.
//
// Creating one:
//   CallbackHandle<CallbackBuffer1<int>> h = new MemberCallback1<Foo, int>(&foo, &Foo::OnInt);
//   auto same = MakeCallback(&foo, &Foo::OnInt);  // deduces the family
//   h.invoke(5);                                  // nothing when h is null
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

// The abstract callback of one signature; the named classes below derive from it.
template <typename R, typename... Args>
class CallbackSignature {
  public:
    using Result = R;

    CallbackSignature() = default;
    CallbackSignature(const CallbackSignature&) = delete;
    CallbackSignature& operator=(const CallbackSignature&) = delete;
    virtual ~CallbackSignature() = default;

    virtual R invoke(Args... args) = 0;

    int32_t m_ref_count = 0;  // handles holding this callback; 0 until the first
};

class CallbackBuffer : public CallbackSignature<void> {};

template <typename A>
class CallbackBuffer1 : public CallbackSignature<void, A> {};

template <typename A, typename B>
class CallbackBuffer2 : public CallbackSignature<void, A, B> {};

template <typename A, typename B, typename C>
class CallbackBuffer3 : public CallbackSignature<void, A, B, C> {};

class CallbackBufferRt : public CallbackSignature<bool> {};

// A counted handle to a callback of the abstract class CB; null means none.
template <typename CB>
class CallbackHandle {
  public:
    using Result = typename CB::Result;

    CallbackHandle() noexcept = default;
    CallbackHandle(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
    // Takes a new callback (count 0) or shares one already held elsewhere.
    CallbackHandle(CB* callback) noexcept { Assign(callback); }  // NOLINT: new goes straight in
    CallbackHandle(const CallbackHandle& other) noexcept { Assign(other.m_callback); }
    CallbackHandle(CallbackHandle&& other) noexcept
        : m_callback(std::exchange(other.m_callback, nullptr)) {}
    ~CallbackHandle() { Release(); }

    CallbackHandle& operator=(const CallbackHandle& other) noexcept {
        Assign(other.m_callback);
        return *this;
    }
    CallbackHandle& operator=(CallbackHandle&& other) noexcept {
        if (this != &other) {
            CB* taken = std::exchange(other.m_callback, nullptr);
            Release();
            m_callback = taken;
        }
        return *this;
    }
    CallbackHandle& operator=(CB* callback) noexcept {
        Assign(callback);
        return *this;
    }

    // Drops this handle's reference; the last one deletes the callback.
    void Release() noexcept {
        // Cleared first: the callback's destructor may reach this handle again.
        CB* callback = std::exchange(m_callback, nullptr);
        if (callback && --callback->m_ref_count <= 0) delete callback;
    }

    CB* Get() const noexcept { return m_callback; }
    CB* operator->() const noexcept { return m_callback; }
    explicit operator bool() const noexcept { return m_callback != nullptr; }

    // Calls the callback when set; a null handle does nothing and gives the
    // result type's default (false for CallbackBufferRt).
    template <typename... P>
    Result invoke(P&&... args) const {
        if (!m_callback) return Result();
        return m_callback->invoke(std::forward<P>(args)...);
    }

  private:
    // The new reference is taken before the old one goes, so assigning a
    // handle (or the callback it holds) to itself keeps the callback.
    void Assign(CB* callback) noexcept {
        if (callback) ++callback->m_ref_count;
        Release();
        m_callback = callback;
    }

    CB* m_callback = nullptr;
};

using CallbackBufferHandle = CallbackHandle<CallbackBuffer>;
template <typename A>
using CallbackBuffer1Handle = CallbackHandle<CallbackBuffer1<A>>;
template <typename A, typename B>
using CallbackBuffer2Handle = CallbackHandle<CallbackBuffer2<A, B>>;
template <typename A, typename B, typename C>
using CallbackBuffer3Handle = CallbackHandle<CallbackBuffer3<A, B, C>>;
using CallbackBufferRtHandle = CallbackHandle<CallbackBufferRt>;

// The shared body of the member callbacks. A member of a base class of T
// converts to R (T::*)(Args...) with the object adjustment built in, and a
// virtual member dispatches on the object's dynamic type.
template <typename Abstract, typename T, typename R, typename... Args>
class MemberCallbackOf : public Abstract {
  public:
    using Method = R (T::*)(Args...);

    MemberCallbackOf(T* object, Method method) : m_object(object), m_method(method) {}

    // g++'s vptr sanitizer checks the object after the member pointer has
    // moved it to the member's base and then reports it as not being a T; the
    // call itself is well defined, so only that check is left out here.
    __attribute__((no_sanitize("vptr"))) R invoke(Args... args) override {
        if (!m_object || !m_method) return R();
        return (m_object->*m_method)(std::forward<Args>(args)...);
    }

    T* m_object;
    Method m_method;
};

template <typename T>
class MemberCallback : public MemberCallbackOf<CallbackBuffer, T, void> {
  public:
    using MemberCallbackOf<CallbackBuffer, T, void>::MemberCallbackOf;
};

template <typename T, typename A>
class MemberCallback1 : public MemberCallbackOf<CallbackBuffer1<A>, T, void, A> {
  public:
    using MemberCallbackOf<CallbackBuffer1<A>, T, void, A>::MemberCallbackOf;
};

template <typename T, typename A, typename B>
class MemberCallback2 : public MemberCallbackOf<CallbackBuffer2<A, B>, T, void, A, B> {
  public:
    using MemberCallbackOf<CallbackBuffer2<A, B>, T, void, A, B>::MemberCallbackOf;
};

template <typename T, typename A, typename B, typename C>
class MemberCallback3 : public MemberCallbackOf<CallbackBuffer3<A, B, C>, T, void, A, B, C> {
  public:
    using MemberCallbackOf<CallbackBuffer3<A, B, C>, T, void, A, B, C>::MemberCallbackOf;
};

template <typename T>
class MemberCallbackRt : public MemberCallbackOf<CallbackBufferRt, T, bool> {
  public:
    using MemberCallbackOf<CallbackBufferRt, T, bool>::MemberCallbackOf;
};

// The shared body of the plain-function callbacks.
template <typename Abstract, typename R, typename... Args>
class GlobalCallbackOf : public Abstract {
  public:
    using Function = R (*)(Args...);

    explicit GlobalCallbackOf(Function function) : m_function(function) {}

    R invoke(Args... args) override {
        if (!m_function) return R();
        return m_function(std::forward<Args>(args)...);
    }

    Function m_function;
};

class GlobalCallback : public GlobalCallbackOf<CallbackBuffer, void> {
  public:
    using GlobalCallbackOf<CallbackBuffer, void>::GlobalCallbackOf;
};

template <typename A>
class GlobalCallback1 : public GlobalCallbackOf<CallbackBuffer1<A>, void, A> {
  public:
    using GlobalCallbackOf<CallbackBuffer1<A>, void, A>::GlobalCallbackOf;
};

template <typename A, typename B>
class GlobalCallback2 : public GlobalCallbackOf<CallbackBuffer2<A, B>, void, A, B> {
  public:
    using GlobalCallbackOf<CallbackBuffer2<A, B>, void, A, B>::GlobalCallbackOf;
};

template <typename A, typename B, typename C>
class GlobalCallback3 : public GlobalCallbackOf<CallbackBuffer3<A, B, C>, void, A, B, C> {
  public:
    using GlobalCallbackOf<CallbackBuffer3<A, B, C>, void, A, B, C>::GlobalCallbackOf;
};

class GlobalCallbackRt : public GlobalCallbackOf<CallbackBufferRt, bool> {
  public:
    using GlobalCallbackOf<CallbackBufferRt, bool>::GlobalCallbackOf;
};

// A no-argument callback that calls a one-argument callback with a value fixed
// at creation. A reference A binds the referenced object, which must outlive
// this callback.
template <typename A>
class CallbackBuffer0_bind1 : public CallbackBuffer {
  public:
    CallbackBuffer0_bind1(const CallbackHandle<CallbackBuffer1<A>>& inner, A value)
        : m_inner(inner), m_value(value) {}

    void invoke() override {
        if (m_inner) m_inner->invoke(m_value);
    }

    CallbackHandle<CallbackBuffer1<A>> m_inner;
    A m_value;
};

// Which classes serve a signature; only the five families exist.
template <typename R, typename... Args>
struct CallbackFamily;

template <>
struct CallbackFamily<void> {
    using Abstract = CallbackBuffer;
    template <typename T>
    using Member = MemberCallback<T>;
    using Global = GlobalCallback;
};

template <typename A>
struct CallbackFamily<void, A> {
    using Abstract = CallbackBuffer1<A>;
    template <typename T>
    using Member = MemberCallback1<T, A>;
    using Global = GlobalCallback1<A>;
};

template <typename A, typename B>
struct CallbackFamily<void, A, B> {
    using Abstract = CallbackBuffer2<A, B>;
    template <typename T>
    using Member = MemberCallback2<T, A, B>;
    using Global = GlobalCallback2<A, B>;
};

template <typename A, typename B, typename C>
struct CallbackFamily<void, A, B, C> {
    using Abstract = CallbackBuffer3<A, B, C>;
    template <typename T>
    using Member = MemberCallback3<T, A, B, C>;
    using Global = GlobalCallback3<A, B, C>;
};

template <>
struct CallbackFamily<bool> {
    using Abstract = CallbackBufferRt;
    template <typename T>
    using Member = MemberCallbackRt<T>;
    using Global = GlobalCallbackRt;
};

// A handle to a new member callback; the method may belong to a base class of T.
template <typename T, typename U, typename R, typename... Args>
requires std::derived_from<T, U> CallbackHandle<typename CallbackFamily<R, Args...>::Abstract>
MakeCallback(T* object, R (U::*method)(Args...)) {
    using Concrete = typename CallbackFamily<R, Args...>::template Member<T>;
    return new Concrete(object, method);
}

// A handle to a new plain-function callback.
template <typename R, typename... Args>
CallbackHandle<typename CallbackFamily<R, Args...>::Abstract> MakeCallback(R (*function)(Args...)) {
    using Concrete = typename CallbackFamily<R, Args...>::Global;
    return new Concrete(function);
}
