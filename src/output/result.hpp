// Result<T>: a value or an error, the return type of every command flow.
// C++20 has no std::expected; this is the small subset we use. Callers test
// it with a plain `if` and move the value or the error out.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "output/error.hpp"

namespace quarn {

// Wraps an error so that `return Err{...}` converts to any Result<T, E>.
template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E = CliError>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <class U>
    requires std::is_constructible_v<E, U> Result(Err<U> err)
        : m_state(std::in_place_index<1>, E(std::move(err.error))) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(m_state);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(m_state);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    // Moving out of a const result would silently copy: refused.
    const T&& value() const&& = delete;
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    const T&& operator*() const&& = delete;
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(m_state);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(m_state);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(m_state));
    }
    const E&& error() const&& = delete;

private:
    std::variant<T, E> m_state;
};

// Success without a value: a flow that only prints returns Result<Unit>.
struct Unit {};
inline constexpr Unit ok_unit{};

}  // namespace quarn
