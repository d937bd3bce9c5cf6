/*
 * Holds the one table that maps each published row member to its API member, its schema type and
 * its description, and derives everything else from it: the published row from a parsed tree, the
 * same row from a row's raw text, and the schema. The table follows RowField's order, so a
 * RowField value indexes both the table and ApiRowText's slots. Writing from text walks the table
 * in ascending name order, the same sorted-key order a JSON object writes, so both routes give the
 * same bytes.
 */
#include "logs/log_row.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "api/json_read.hpp"
#include "api/json_text.hpp"
#include "logs/time_spec.hpp"

namespace quarn {

namespace {

// One entry of the table; an empty api_name marks the computed member, which a lookup by API name
// skips.
struct RowFieldInfo {
    const char* name;      // in the published row
    const char* api_name;  // in the API's row; empty for the computed `time`
    const char* type;
    const char* description;
};

// In the order the row is filled and the schema lists it (RowField's order).
constexpr std::array<RowFieldInfo, k_row_field_count> k_row_fields{{
    {"id", "id", "string", "Opaque row id; stable, used with ts as the pagination cursor."},
    {"ts", "createdAt", "integer",
     "Effective event time, nanos since epoch: ts_origin when known, else ts_observed."},
    {"ts_origin", "tsOrigin", "integer",
     "Producer time, when the pipeline actually learned it. Null = unknown (not zero)."},
    {"ts_observed", "tsObserved", "integer", "Pipeline receipt time, nanos since epoch."},
    {"time", "", "string", "RFC-3339 rendering of ts, for convenience."},
    {"level", "level", "string", "error | warn | info | debug | event."},
    {"severity", "severityNumber", "integer",
     "OTel SeverityNumber (error=17, warn=13, info=9, debug=5)."},
    {"source", "source", "string",
     "container | kernel | console | app (OTLP) | null for platform rows."},
    {"stream", "stream", "string", "stdout | stderr for a container line."},
    {"process", "process", "string", "The app process this line came from (app scope only)."},
    {"instance", "instance", "integer", "The replica ordinal (app scope only)."},
    {"resource", "resourceId", "string",
     "The platform resource id (pod-\u2026 / ctr-\u2026 / vm-\u2026)."},
    {"component", "component", "string", "The platform component (operator scope)."},
    {"node", "nodeId", "string", "The node the record was shipped from."},
    {"message", "message", "string", "The raw log body, verbatim and never rewritten."},
    {"attributes", "attributes", "object",
     "Fields extracted from a structured body, beside (never instead of) message."},
    {"trace_id", "traceId", "string", "OTel trace id, when the record carried one."},
    {"span_id", "spanId", "string", "OTel span id, when the record carried one."},
}};

constexpr const char* k_schema_draft = "https://json-schema.org/draft/2020-12/schema";

// The written row's keys come in ascending byte order.
constexpr std::array<std::size_t, k_row_field_count> published_order() {
    // Computed at compile time with a constexpr sort. The result begins with attributes and ends
    // with ts_origin; `ts` comes before `ts_observed` because a prefix sorts first.
    std::array<std::size_t, k_row_field_count> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
        return std::string_view(k_row_fields[a].name) < std::string_view(k_row_fields[b].name);
    });
    return order;
}
constexpr auto k_published_order = published_order();

// Only an integer `createdAt` gives a time; a missing or non-integer one gives null.
json row_time(const json& row) {
    const auto created = int64_member(row, "createdAt");
    return created ? json(format_rfc3339_millis(*created)) : json(nullptr);
}

// A linear search over the eighteen entries; without the empty-name check a member named "" would
// fill the `time` slot.
std::optional<std::size_t> field_of_api_name(std::string_view name) {
    for (std::size_t i = 0; i < k_row_fields.size(); ++i) {
        const std::string_view api_name = k_row_fields[i].api_name;
        if (!api_name.empty() && api_name == name) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> field_of_key(std::string_view quoted) {
    if (quoted.find('\\') == std::string_view::npos)
        return field_of_api_name(quoted.substr(1, quoted.size() - 2));
    return field_of_api_name(json_string_text(quoted));
}

}  // namespace

// One pass over the members; unknown members are ignored and a repeated member overwrites its
// slot, so the last one counts.
ApiRowText::ApiRowText(std::string_view row) {
    JsonMemberCursor cursor(row);
    while (auto member = cursor.next())
        if (auto field = field_of_key(member->key)) m_values[*field] = member->value;
}

// An empty view stands for absence: a member's value in checked JSON is never empty text.
std::optional<std::string_view> ApiRowText::value(RowField field) const {
    const std::string_view value = m_values[static_cast<std::size_t>(field)];
    if (value.empty()) return std::nullopt;
    return value;
}

// Only a value that starts with a quote is a string; a number, null, object or array gives nothing
// rather than its raw text.
std::optional<std::string> ApiRowText::text(RowField field) const {
    const auto written = value(field);
    if (!written || written->front() != '"') return std::nullopt;
    return json_string_text(*written);
}

// json_int64 decides: a fraction or a number beyond signed 64 bits gives nothing, as does a
// missing member.
std::optional<std::int64_t> ApiRowText::int64(RowField field) const {
    const auto written = value(field);
    return written ? json_int64(*written) : std::nullopt;
}

// Every one of the eighteen members is written, null where the row lacks it; `time` is never read
// from the row but derived from `ts`, that is from the API's `createdAt`.
void append_log_row_json(std::string& out, const ApiRowText& row) {
    out.push_back('{');
    bool first = true;
    for (const std::size_t index : k_published_order) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        out += k_row_fields[index].name;
        out += "\":";
        const auto field = static_cast<RowField>(index);
        if (field == RowField::time) {
            const auto created = row.int64(RowField::ts);
            // A row with no integer `ts` gets null here, as row_time gives on the tree route.
            out += created ? '"' + format_rfc3339_millis(*created) + '"' : "null";
        } else if (const auto value = row.value(field)) {
            // The value is copied in compact form, whatever its type.
            append_compact_json(out, *value);
        } else {
            out += "null";
        }
    }
    out.push_back('}');
}

// Each member is copied from the tree as it is, null when missing; a row that is not an object
// gets null for every copied member.
json normalize_log_row(const json& row) {
    json out = json::object();
    for (const auto& field : k_row_fields) {
        if (std::string_view(field.api_name).empty()) {
            out[field.name] = row_time(row);
        } else if (row.is_object() && row.contains(field.api_name)) {
            out[field.name] = row[field.api_name];
        } else {
            out[field.name] = nullptr;
        }
    }
    return out;
}

// Every property allows null, since any API member may be missing.
json schema_property(std::string_view type_name, std::string_view description) {
    return {{"type", json::array({std::string(type_name), "null"})},
            {"description", std::string(description)}};
}

// Because every property also allows null, `required` only promises that these four keys are
// present, not that they hold values.
json log_row_schema() {
    json properties = json::object();
    for (const auto& field : k_row_fields)
        properties[field.name] = schema_property(field.type, field.description);
    return {
        {"$schema", k_schema_draft},
        {"title", "quarn log row"},
        {"description",
         "One NDJSON row on stdout. Additive-only: fields are added, never removed or retyped."},
        {"type", "object"},
        {"properties", std::move(properties)},
        {"required", json::array({"id", "ts", "level", "message"})},
    };
}

}  // namespace quarn
