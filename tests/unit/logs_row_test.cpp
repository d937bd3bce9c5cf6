/*
 * Checks how a log row from the API becomes the published row shape. normalize_log_row maps any
 * JSON value to an object with eighteen fixed keys: it renames camel-case members, copies values
 * as they are and derives a time string from createdAt. append_log_row_json writes the same row
 * straight from the raw text and must agree byte for byte with the normalized tree printed by
 * compact_json. log_row_schema describes those eighteen keys.
 */
#include <gtest/gtest.h>

#include "logs/log_row.hpp"

namespace quarn {
namespace {

// The eighteen output keys in sorted order, all null, which is what a row holding none of the
// source members yields.
constexpr const char* k_all_null =
    R"({"attributes":null,"component":null,"id":null,"instance":null,"level":null,)"
    R"("message":null,"node":null,"process":null,"resource":null,"severity":null,)"
    R"("source":null,"span_id":null,"stream":null,"time":null,"trace_id":null,"ts":null,)"
    R"("ts_observed":null,"ts_origin":null})";

TEST(NormalizeLogRow, AnythingButAnObjectGivesEighteenNulls) {
    // An empty object and every non-object value, arrays included, give the same all-null row
    // rather than an error.
    for (const char* text : {"{}", "\"row\"", "3", "null", "[1]"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(compact_json(normalize_log_row(json::parse(text))), k_all_null);
    }
}

// Source names map to output names, such as severityNumber to severity, resourceId to resource and
// nodeId to node, while the row's own severity, resource and ts members are ignored. createdAt
// 1704067200123456789 passes to ts unchanged and gives time 2024-01-01T00:00:00.123Z, with the
// trailing 456789 nanoseconds dropped.
TEST(NormalizeLogRow, RenamesCopiesAndComputesTime) {
    const json row = json::parse(R"({
        "id": "r1", "createdAt": 1704067200123456789, "tsOrigin": 5, "tsObserved": 6,
        "level": "warn", "severityNumber": 13, "source": "container", "stream": "stderr",
        "process": "web", "instance": 2, "resourceId": "pod-1", "component": "api",
        "nodeId": "n1", "message": "hi", "attributes": {"a": [1, {"b": null}]},
        "traceId": "t", "spanId": "s", "severity": 99, "resource": "ignored", "ts": 1
    })");
    EXPECT_EQ(compact_json(normalize_log_row(row)),
              R"({"attributes":{"a":[1,{"b":null}]},"component":"api","id":"r1","instance":2,)"
              R"("level":"warn","message":"hi","node":"n1","process":"web","resource":"pod-1",)"
              R"("severity":13,"source":"container","span_id":"s","stream":"stderr",)"
              R"("time":"2024-01-01T00:00:00.123Z","trace_id":"t","ts":1704067200123456789,)"
              R"("ts_observed":6,"ts_origin":5})");
}

// ts copies createdAt whatever its type, but time is filled only when createdAt is an integer
// within the signed 64-bit range. -1 floors to the previous millisecond, and 18446744073709551615
// lies past that range, so its time stays null.
TEST(NormalizeLogRow, TimeOnlyFromAnIntegerCreatedAt) {
    struct Case {
        const char* created;
        const char* ts;
        const char* time;
    };
    const Case cases[] = {
        {"0", "0", R"("1970-01-01T00:00:00.000Z")"},
        {"-1", "-1", R"("1969-12-31T23:59:59.999Z")"},
        {"1.5", "1.5", "null"},
        {R"("12")", R"("12")", "null"},
        {"null", "null", "null"},
        {"18446744073709551615", "18446744073709551615", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        const json row =
            normalize_log_row(json::parse(std::string(R"({"createdAt":)") + c.created + "}"));
        EXPECT_EQ(compact_json(row["ts"]), c.ts);
        EXPECT_EQ(compact_json(row["time"]), c.time);
    }
}

// Pages are printed from their text; the published row must be byte for byte
// the one written from the reader's tree.
TEST(AppendLogRowJson, WritesWhatNormalizeWritesFromTheTree) {
    // These rows are chosen to catch drift between the text writer and the tree. They cover
    // non-objects, a repeated key, a key spelled with an escape, negative zero, exponent and
    // out-of-range numbers, and a string in a number member. They also cover nested objects whose
    // keys need sorting, plus non-ASCII and escaped characters.
    const char* rows[] = {
        "{}",
        "[1]",
        R"("row")",
        "null",
        R"({"id":"r1","createdAt":1704067200123456789,"tsOrigin":5,"tsObserved":6,"level":"warn",)"
        R"("severityNumber":13,"source":"container","stream":"stderr","process":"web",)"
        R"("instance":2,"resourceId":"pod-1","component":"api","nodeId":"n1","message":"hi",)"
        R"("attributes":{"z":[1,{"b":null,"a":1.50}],"a":"\u00e9"},"traceId":"t","spanId":"s",)"
        R"("severity":99,"resource":"ignored","ts":1})",
        R"({ "message" : "first" , "message" : "last\ttab \"q\" \u0001" , "level" : null })",
        R"({"created\u0041t":-1,"createdAt":-0,"id":7,"instance":-0.0})",
        R"({"createdAt":1.5e3,"tsOrigin":18446744073709551616,"tsObserved":-9223372036854775809})",
        R"({"createdAt":"12","attributes":[],"message":{"nested":{"b":2,"a":1}}})",
        R"({"createdAt":9223372036854775807,"message":"\ud83d\ude80 東京 \/"})",
    };
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        std::string written;
        append_log_row_json(written, ApiRowText(text));
        EXPECT_EQ(written, compact_json(normalize_log_row(json::parse(text))));
    }
}

TEST(LogRowSchema, DescribesTheEighteenMembers) {
    const json schema = log_row_schema();
    EXPECT_EQ(schema["title"], "quarn log row");
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(compact_json(schema["required"]), R"(["id","ts","level","message"])");
    // Each property must have exactly two members, one of them a two-element type list ending in
    // null, and each name must be a key that normalize_log_row emits.
    ASSERT_EQ(schema["properties"].size(), 18u);
    for (const auto& [name, property] : schema["properties"].items()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(property.size(), 2u);
        ASSERT_EQ(property["type"].size(), 2u);
        EXPECT_EQ(property["type"][1], "null");
        EXPECT_TRUE(normalize_log_row(json::object()).contains(name));
    }
    EXPECT_EQ(compact_json(schema["properties"]["attributes"]["type"]), R"(["object","null"])");
    EXPECT_EQ(compact_json(schema["properties"]["ts"]["type"]), R"(["integer","null"])");
    EXPECT_EQ(schema["properties"]["resource"]["description"],
              "The platform resource id (pod-\u2026 / ctr-\u2026 / vm-\u2026).");
    // Printed with a two-space indent, the sorted keys put $schema first and type last.
    const std::string printed = schema.dump(2);
    EXPECT_EQ(printed.rfind("{\n  \"$schema\": ", 0), 0u);
    EXPECT_NE(printed.find("  \"type\": \"object\"\n}"), std::string::npos);
}

}  // namespace
}  // namespace quarn
