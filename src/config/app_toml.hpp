// The in-memory model of app.toml and its reader. Every table field of
// `AppToml` is always present after reading; a table the file leaves out holds
// every key absent, so flows test optionals instead of table presence. The
// reader sits on the TOML library, which no header outside this folder sees.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "output/result.hpp"

namespace quarn {

inline constexpr const char* k_app_toml_file = "app.toml";

using OptionalText = std::optional<std::string>;
using OptionalTexts = std::optional<std::vector<std::string>>;

struct DeployTable {
    OptionalText image;
    bool operator==(const DeployTable&) const = default;
};

struct HttpChecks {
    OptionalText path;
    OptionalText interval;  // duration text such as "10s"; the deploy flow parses it
    OptionalText timeout;
    bool operator==(const HttpChecks&) const = default;
};

struct HttpTable {
    std::optional<std::int64_t> port;
    std::optional<HttpChecks> checks;
    bool operator==(const HttpTable&) const = default;
};

struct ScaleTable {
    std::optional<std::int64_t> replicas;
    OptionalText size;
    bool operator==(const ScaleTable&) const = default;
};

struct NetworkTable {
    OptionalText network;
    OptionalTexts security_groups;
    bool operator==(const NetworkTable&) const = default;
};

struct CronTable {
    OptionalText schedule;
    OptionalTexts command;
    bool operator==(const CronTable&) const = default;
};

struct StaticTable {
    OptionalText dir;
    bool spa = false;
    OptionalText not_found;
    OptionalTexts immutable;
    bool operator==(const StaticTable&) const = default;
};

// The file's top-level table; `static_site` is the `static` table.
struct AppToml {
    std::string app;
    OptionalText project;
    std::string kind = "web";
    DeployTable deploy;
    HttpTable http;
    std::map<std::string, std::string> env;  // ascending byte order of names
    ScaleTable scale;
    NetworkTable network;
    CronTable cron;
    StaticTable static_site;
    bool operator==(const AppToml&) const = default;
};

// Reads "app.toml" from the current folder. `not_found` when it cannot be
// opened, read or is not UTF-8; `usage` "invalid app.toml: ..." when it is not
// TOML or does not fit the model (the first offending key in document order).
Result<AppToml> load_app_toml();

// Parses app.toml text; the reader behind `load_app_toml`, open to tests.
Result<AppToml> parse_app_toml(std::string_view text);

}  // namespace quarn
