#include "api/json_read.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using nlohmann::json;

TEST(JsonRead, TextAndIntegersWithDefaults) {
    const json app = json::parse(R"({
        "metadata": {"id": "app-1"},
        "spec": {"replicas": 3, "name": 7},
        "status": {"phase": "Running", "currentVersion": 1.5, "replicasReady": "2",
                   "big": 18446744073709551615, "neg": -4, "a/b": "slash", "t~x": "tilde"},
        "list": [10, 20]
    })");
    EXPECT_EQ(read_text(app, "/metadata/id"), "app-1");
    EXPECT_EQ(read_text(app, "/spec/name"), std::nullopt);  // not a string
    EXPECT_EQ(read_int(app, "/spec/replicas"), 3);
    EXPECT_EQ(read_int(app, "/status/currentVersion"), std::nullopt);  // a fraction
    EXPECT_EQ(read_int(app, "/status/replicasReady"), std::nullopt);   // a text
    EXPECT_EQ(read_int(app, "/status/big"), std::nullopt);             // above i64
    EXPECT_EQ(read_int(app, "/status/neg"), -4);
    EXPECT_EQ(read_text(app, "/status/a~1b"), "slash");
    EXPECT_EQ(read_text(app, "/status/t~0x"), "tilde");
    EXPECT_EQ(read_int(app, "/list/1"), 20);
    EXPECT_EQ(read_int(app, "/list/2"), std::nullopt);
    EXPECT_EQ(read_int(app, "/list/01"), std::nullopt);
    EXPECT_EQ(read_text_or(app, "/status/url", "none"), "none");
    EXPECT_EQ(read_int_or(json(nullptr), "/status/replicasReady", 0), 0);
    EXPECT_EQ(read_text(app, "no-leading-slash"), std::nullopt);
}

}  // namespace
}  // namespace quarn
