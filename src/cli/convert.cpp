#include "cli/convert.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarn {

namespace {

std::string missing_argument(std::string_view id) {
    return "the following required argument was not provided: " + std::string(id);
}
std::string unrecognized_subcommand(std::string_view name) {
    return "the subcommand '" + std::string(name) + "' wasn't recognized";
}
constexpr std::string_view k_missing_subcommand =
    "a subcommand is required but one was not provided";

// A value that passed the parser's checks but does not fit its field means
// the grammar and the records disagree: a fault of this program, not of the
// command line.
[[noreturn]] void internal_fault(std::string_view id, std::string_view what) {
    std::fprintf(stderr, "internal error: argument '%.*s': %.*s\n", static_cast<int>(id.size()),
                 id.data(), static_cast<int>(what.size()), what.data());
    std::abort();
}

// What a record's `read` gets: `get` returns exactly the field type of the
// argument identifier it is given. A missing value is remembered (the first
// one only) and a neutral value returned, so a record can be written as one
// designated initialiser; `finish` then yields either the record or that
// first failure.
class FieldReader {
public:
    explicit FieldReader(const Matches& matches) : m_matches(matches) {}

    template <class T>
    T get(Arg<T> arg) {
        const std::string_view id = arg.id;
        if constexpr (std::is_same_v<T, bool>) {
            auto values = m_matches.values(id);
            if (!values) fail(id);
            return values && !values->empty();
        } else if constexpr (std::is_same_v<T, std::string>) {
            return first(id, /*required=*/true).value_or(std::string{});
        } else if constexpr (std::is_same_v<T, OptText>) {
            return first(id, /*required=*/false);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return to_i64(id, first(id, true)).value_or(0);
        } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
            return to_i64(id, first(id, false));
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            return to_u64(id, first(id, true)).value_or(0);
        } else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>) {
            return to_u64(id, first(id, false));
        } else if constexpr (std::is_same_v<T, Texts>) {
            return m_matches.values(id).value_or(Texts{});
        } else {
            static_assert(std::is_enum_v<T>);
            return word(id, first(id, true), word_table(T{}));
        }
    }

    // The subcommand that must follow.
    template <class... R>
    std::variant<R...> get(Subcommand<std::variant<R...>>) {
        using V = std::variant<R...>;
        auto sub = m_matches.subcommand();
        if (!sub) {
            fail_with(std::string(k_missing_subcommand));
            return V{};
        }
        return take(read_one_of<R...>(*sub));
    }
    // The subcommand that may follow: none when the word after the command
    // names none of the alternatives.
    template <class... R>
    std::optional<std::variant<R...>> get(Subcommand<std::optional<std::variant<R...>>>) {
        using V = std::variant<R...>;
        auto sub = m_matches.subcommand();
        if (!sub || !Alternatives<V>::has(sub->name())) return std::nullopt;
        return take(read_one_of<R...>(*sub));
    }

    template <class T>
    Converted<T> finish(T record) {
        if (m_error) return Err{std::move(*m_error)};
        return record;
    }

private:
    void fail(std::string_view id) { fail_with(missing_argument(id)); }
    void fail_with(std::string text) {
        if (!m_error) m_error = std::move(text);
    }
    template <class V>
    V take(Converted<V> read) {
        if (read) return std::move(read).value();
        fail_with(std::move(read).error());
        return V{};
    }
    // The first value, else the argument's default; a required argument
    // without either fails.
    OptText first(std::string_view id, bool required) {
        auto values = m_matches.values(id);
        if (values && !values->empty()) return std::move(values->front());
        if (values && !required) return std::nullopt;
        if (required) fail(id);
        return std::nullopt;
    }
    std::optional<std::int64_t> to_i64(std::string_view id, const OptText& text) {
        if (!text) return std::nullopt;
        auto value = parse_decimal_i64(*text);
        if (!value) internal_fault(id, "'" + *text + "' is not a signed 64-bit integer");
        return value;
    }
    std::optional<std::uint64_t> to_u64(std::string_view id, const OptText& text) {
        if (!text) return std::nullopt;
        auto value = parse_decimal_u64(*text);
        if (!value) internal_fault(id, "'" + *text + "' is not an unsigned 64-bit integer");
        return value;
    }
    template <class Table>
    auto word(std::string_view id, const OptText& text, const Table& table) {
        if (!text) return table.front().second;
        for (const auto& [name, value] : table) {
            if (name == *text) return value;
        }
        internal_fault(id, "'" + *text + "' is not one of its words");
    }

    template <class... R>
    static Converted<std::variant<R...>> read_one_of(const Matches& chosen);

    const Matches& m_matches;
    std::optional<std::string> m_error;
};

template <class R>
Converted<R> read_record(const Matches& matches) {
    FieldReader r(matches);
    R record = R::read(r);
    return r.finish(std::move(record));
}

// The record of the alternative the parser chose, found by its name.
template <class... R>
Converted<std::variant<R...>> FieldReader::read_one_of(const Matches& chosen) {
    using V = std::variant<R...>;
    const std::string name = chosen.name();
    std::optional<Converted<V>> read;
    auto try_one = [&]<class One>(std::type_identity<One>) {
        if (read || name != One::k_name) return;
        auto record = read_record<One>(chosen);
        if (record) {
            read.emplace(V{std::move(record).value()});
        } else {
            read.emplace(Err{std::move(record).error()});
        }
    };
    (try_one(std::type_identity<R>{}), ...);
    if (!read) return Err{unrecognized_subcommand(name)};
    return std::move(*read);
}

}  // namespace

Matches::Matches(std::span<const ReadCommand> chain, const CommandSpec* spec,
                 std::span<const std::string> trailing)
    : m_chain(chain), m_spec(spec), m_trailing(trailing) {}

std::optional<Matches> Matches::subcommand() const {
    if (m_chain.size() < 2) return std::nullopt;
    std::span<const ReadCommand> below = m_chain.subspan(1);
    const CommandSpec* spec = m_spec ? m_spec->find_subcommand(below.front().name) : nullptr;
    return Matches(below, spec, m_trailing);
}

std::optional<std::vector<std::string>> Matches::values(std::string_view id) const {
    const ArgSpec* arg = m_spec ? m_spec->find_arg(id) : nullptr;
    if (arg == nullptr || given(0, arg) == nullptr) return std::nullopt;

    std::vector<std::string> values;
    // A global argument may stand at its own command or at any chosen
    // subcommand below it, where its copy took it.
    const std::size_t depth = arg->global ? m_chain.size() : 1;
    for (std::size_t level = 0; level < depth; ++level) {
        const GivenArg* at = given(level, arg);
        if (at == nullptr || at->count == 0) continue;
        if (arg->kind == ValueKind::flag) {
            values.emplace_back("true");
        } else {
            values.insert(values.end(), at->values.begin(), at->values.end());
        }
    }
    if (arg->trailing) values.insert(values.end(), m_trailing.begin(), m_trailing.end());
    if (values.empty() && arg->has_default) values.push_back(arg->default_value);
    return values;
}

std::size_t Matches::occurrences(std::string_view id) const {
    const ArgSpec* arg = m_spec ? m_spec->find_arg(id) : nullptr;
    if (arg == nullptr) return 0;
    const std::size_t depth = arg->global ? m_chain.size() : 1;
    std::size_t count = 0;
    for (std::size_t level = 0; level < depth; ++level) {
        if (const GivenArg* at = given(level, arg)) count += at->count;
    }
    return count;
}

Converted<Cli> cli_from_matches(const Matches& root) { return read_record<Cli>(root); }

}  // namespace quarn
