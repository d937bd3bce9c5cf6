#include "logs/log_row.hpp"

#include <array>
#include <string>

#include "api/json_read.hpp"
#include "logs/time_spec.hpp"

namespace quarn {

namespace {

struct RowField {
    const char* name;      // in the published row
    const char* api_name;  // in the API's row; empty for the computed `time`
    const char* type;
    const char* description;
};

// In the order the row is filled and the schema lists it.
constexpr std::array<RowField, 18> k_row_fields{{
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

json row_time(const json& row) {
    const auto created = int64_member(row, "createdAt");
    return created ? json(format_rfc3339_millis(*created)) : json(nullptr);
}

}  // namespace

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

json schema_property(std::string_view type_name, std::string_view description) {
    return {{"type", json::array({std::string(type_name), "null"})},
            {"description", std::string(description)}};
}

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
