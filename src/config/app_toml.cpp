// Reading app.toml into `AppToml`. The TOML library keeps table keys sorted,
// but the first offending key must be the first in the file, so every table
// is walked in the order of its keys' source positions. Each record is a
// small table of fields (key, reader); the same table serves both shapes a
// record may take: a TOML table (by key) and an array (by position).
#include "config/app_toml.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <span>
#include <utility>

#include <toml++/toml.h>

#include "config/toml_guard.hpp"
#include "util/file_descriptor.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

// The words after "invalid app.toml: ".
using Description = std::string;
using FieldStatus = Result<Unit, Description>;
using FieldReader = std::function<FieldStatus(const toml::node&, const std::string& path)>;

// One entry of a record's field table: `key` is matched against TOML table keys and names the
// field in error paths, and `read` checks the node's type and stores into the record. A field's
// index is also its position when the record is written as an array.
struct Field {
    std::string_view key;
    FieldReader read;
};

std::string position_text(const toml::source_region& region) {
    return " at line " + std::to_string(region.begin.line) + ", column " +
           std::to_string(region.begin.column);
}

std::string_view found_text(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a float";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::date:
            return "a date";
        case toml::node_type::time:
            return "a time";
        case toml::node_type::date_time:
            return "a date-time";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::table:
            return "a table";
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

Err<Description> wrong_type(const std::string& path, const toml::node& found,
                            std::string_view expected) {
    return Err{"wrong type for `" + path + "`" + position_text(found.source()) + ": found " +
               std::string(found_text(found)) + ", expected " + std::string(expected)};
}

// The document itself is read with an empty path, so top-level keys stay bare ("app") and nested
// ones are dotted ("http.checks.path").
std::string join_path(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// A table's entries in the order their keys first appear in the file.
std::vector<std::pair<std::string_view, const toml::node*>> in_document_order(
    const toml::table& table) {
    // Keys are held by address, so the returned views point into `table` and last only as long as
    // it does.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (auto&& [key, node] : table) entries.emplace_back(&key, &node);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const toml::source_position& pa = a.first->source().begin;
        const toml::source_position& pb = b.first->source().begin;
        return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
    });
    std::vector<std::pair<std::string_view, const toml::node*>> ordered;
    for (const auto& [key, node] : entries) ordered.emplace_back(key->str(), node);
    return ordered;
}

FieldStatus read_text(const toml::node& node, const std::string& path, std::string& out) {
    const auto* value = node.as_string();
    if (!value) return wrong_type(path, node, "a string");
    out = value->get();
    return ok_unit;
}

// Any 64-bit integer is accepted; no range is checked here.
FieldStatus read_integer(const toml::node& node, const std::string& path, std::int64_t& out) {
    const auto* value = node.as_integer();
    if (!value) return wrong_type(path, node, "an integer");
    out = value->get();
    return ok_unit;
}

FieldStatus read_boolean(const toml::node& node, const std::string& path, bool& out) {
    const auto* value = node.as_boolean();
    if (!value) return wrong_type(path, node, "a boolean");
    out = value->get();
    return ok_unit;
}

// Builds into a local vector and replaces `out` only once every element is a string, so a failure
// midway leaves `out` as it was; the error points at the bad element itself.
FieldStatus read_texts(const toml::node& node, const std::string& path,
                       std::vector<std::string>& out) {
    const auto* array = node.as_array();
    if (!array) return wrong_type(path, node, "an array of strings");
    std::vector<std::string> texts;
    for (const toml::node& element : *array) {
        const auto* value = element.as_string();
        if (!value) return wrong_type(path, element, "a string (in an array of strings)");
        texts.push_back(value->get());
    }
    out = std::move(texts);
    return ok_unit;
}

// Each value is read under its own path, e.g. `env.PORT`, so a non-string value is reported by
// name, and the first such value in the file is the one reported.
FieldStatus read_env(const toml::node& node, const std::string& path,
                     std::map<std::string, std::string>& out) {
    const auto* table = node.as_table();
    if (!table) return wrong_type(path, node, "a table of strings");
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : in_document_order(*table)) {
        std::string text;
        if (auto status = read_text(*value, join_path(path, name), text); !status) return status;
        env.insert_or_assign(std::string(name), std::move(text));
    }
    out = std::move(env);
    return ok_unit;
}

// Readers that store into one field of the record being built.
template <class T, class Read>
FieldReader into(T& target, Read read) {
    // The reader keeps a reference to `target` and must not outlive that record, which holds
    // because every field table here lives only for one read_record call.
    return [&target, read](const toml::node& node, const std::string& path) {
        return read(node, path, target);
    };
}
template <class T, class Read>
FieldReader into_optional(std::optional<T>& target, Read read) {
    // A fresh value is read and the optional is set only on success, so a field that fails is not
    // left engaged with a default.
    return [&target, read](const toml::node& node, const std::string& path) -> FieldStatus {
        T value{};
        if (auto status = read(node, path, value); !status) return status;
        target = std::move(value);
        return ok_unit;
    };
}
// An absent key leaves these fields disengaged; only keys present in the file set them.
FieldReader text_into(OptionalText& target) { return into_optional(target, read_text); }
FieldReader integer_into(std::optional<std::int64_t>& target) {
    return into_optional(target, read_integer);
}
FieldReader texts_into(OptionalTexts& target) { return into_optional(target, read_texts); }

// Reads a record from a table (fields by key, unknown keys skipped) or from
// an array (fields by position, extra elements ignored unread). Marks each
// field given in `given` when the caller wants to know.
FieldStatus read_record(const toml::node& node, const std::string& path, std::string_view expecting,
                        std::span<const Field> fields, std::vector<bool>* given = nullptr) {
    if (const auto* table = node.as_table()) {
        for (const auto& [key, value] : in_document_order(*table)) {
            const auto field = std::find_if(fields.begin(), fields.end(),
                                            [key = key](const Field& f) { return f.key == key; });
            if (field == fields.end()) continue;
            const std::string field_path = join_path(path, field->key);
            if (given) {
                // `given` is indexed by a field's position in `fields`, so it needs one slot per
                // field; read_app_toml sizes it from the same array.
                auto&& seen = (*given)[static_cast<std::size_t>(field - fields.begin())];
                if (seen) return Err{"duplicate field `" + field_path + "`"};
                seen = true;
            }
            if (auto status = field->read(*value, field_path); !status) return status;
        }
        return ok_unit;
    }
    if (const auto* array = node.as_array()) {
        // A 3-element array read as ScaleTable, with 2 fields, reads elements 0 and 1; a 1-element
        // array sets only `replicas` and leaves `size` absent.
        const std::size_t count = std::min(array->size(), fields.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (given) (*given)[i] = true;
            const Field& field = fields[i];
            // The path names the field by key even here, e.g. `scale.size` for element 1, so
            // errors read alike in both shapes.
            if (auto status = field.read(*array->get(i), join_path(path, field.key)); !status) {
                return status;
            }
        }
        return ok_unit;
    }
    // Neither shape: the message ends with `expecting`, e.g. "expected struct ScaleTable".
    return wrong_type(path, node, expecting);
}

FieldStatus read_deploy(const toml::node& node, const std::string& path, DeployTable& out) {
    // Each call builds its table afresh because the readers are bound to this call's `out`.
    const Field fields[] = {{"image", text_into(out.image)}};
    return read_record(node, path, "struct DeployTable", fields);
}

FieldStatus read_checks(const toml::node& node, const std::string& path, HttpChecks& out) {
    const Field fields[] = {
        {"path", text_into(out.path)},
        {"interval", text_into(out.interval)},
        {"timeout", text_into(out.timeout)},
    };
    return read_record(node, path, "struct HttpChecks", fields);
}

FieldStatus read_http(const toml::node& node, const std::string& path, HttpTable& out) {
    const Field fields[] = {
        {"port", integer_into(out.port)},
        {"checks", into_optional(out.checks, read_checks)},
    };
    return read_record(node, path, "struct HttpTable", fields);
}

FieldStatus read_scale(const toml::node& node, const std::string& path, ScaleTable& out) {
    const Field fields[] = {
        {"replicas", integer_into(out.replicas)},
        {"size", text_into(out.size)},
    };
    return read_record(node, path, "struct ScaleTable", fields);
}

FieldStatus read_network(const toml::node& node, const std::string& path, NetworkTable& out) {
    const Field fields[] = {
        {"network", text_into(out.network)},
        {"security_groups", texts_into(out.security_groups)},
    };
    return read_record(node, path, "struct NetworkTable", fields);
}

FieldStatus read_cron(const toml::node& node, const std::string& path, CronTable& out) {
    const Field fields[] = {
        {"schedule", text_into(out.schedule)},
        {"command", texts_into(out.command)},
    };
    return read_record(node, path, "struct CronTable", fields);
}

FieldStatus read_static(const toml::node& node, const std::string& path, StaticTable& out) {
    const Field fields[] = {
        {"dir", text_into(out.dir)},
        {"spa", into(out.spa, read_boolean)},
        {"not_found", text_into(out.not_found)},
        {"immutable", texts_into(out.immutable)},
    };
    return read_record(node, path, "struct StaticTable", fields);
}

Result<AppToml, Description> read_app_toml(const toml::table& document) {
    AppToml model;
    // `app` must stay first: the required-field check below reads its mark as given[0].
    const Field fields[] = {
        {"app", into(model.app, read_text)},      {"project", text_into(model.project)},
        {"kind", into(model.kind, read_text)},    {"deploy", into(model.deploy, read_deploy)},
        {"http", into(model.http, read_http)},    {"env", into(model.env, read_env)},
        {"scale", into(model.scale, read_scale)}, {"network", into(model.network, read_network)},
        {"cron", into(model.cron, read_cron)},    {"static", into(model.static_site, read_static)},
    };
    std::vector<bool> given(std::size(fields), false);
    if (auto status = read_record(document, "", "a table", fields, &given); !status) {
        return Err{std::move(status).error()};
    }
    // Only absence is refused here; a blank `app` parses and is left for `validate` to flag.
    if (!given[0]) return Err{Description("missing field `app`")};
    return model;
}

// Every problem with the file's content, from guard, parser or record reader, becomes a usage
// error under this one prefix.
CliError invalid(std::string_view description) {
    return make_error(ErrorKind::usage, "invalid app.toml: " + std::string(description));
}

}  // namespace

Result<AppToml> parse_app_toml(std::string_view text) {
    // Three stages, each failing into the same usage error: the guard on the raw text, the TOML
    // parse, then the record reading; a parse error carries the library's own description and
    // position.
    const auto guarded = guard_toml_text(text);
    if (!guarded) return Err{invalid(guarded.error())};
    toml::table document;
    try {
        // The file name is given as the source path for the library's errors.
        document = toml::parse(*guarded, std::string_view(k_app_toml_file));
    } catch (const toml::parse_error& error) {
        return Err{invalid(std::string(error.description()) + position_text(error.source()))};
    }
    auto model = read_app_toml(document);
    if (!model) return Err{invalid(model.error())};
    return std::move(model).value();
}

Result<AppToml> load_app_toml() {
    // errno is cleared first so that EFBIG afterwards can only come from this read exceeding the 1
    // MiB bound.
    errno = 0;
    const std::optional<std::string> content = read_whole_file(k_app_toml_file);
    static_assert(k_small_file_limit == std::size_t{1} << 20, "the refusal names the limit");
    if (!content && errno == EFBIG) return Err{invalid("the file is larger than 1 MiB")};
    // An unreadable file and one that is not valid UTF-8 are both reported as a missing app.toml
    // with kind not_found, while only the size refusal is a usage error.
    if (!content || !is_valid_utf8(*content)) {
        return Err{make_error(
            ErrorKind::not_found,
            std::string("no ") + k_app_toml_file + " in the current directory (run `quarn init`)")};
    }
    return parse_app_toml(*content);
}

}  // namespace quarn
