/*
 * Turns a parsed app.toml into the deploy request body. build_app_spec picks the image, fills the
 * base members with the size preset's figures, then adds the static-site config or the HTTP and
 * network members, by kind. Health-check durations go through parse_duration_secs; an unset or
 * unparsable one is left out.
 */
#include "commands/app_spec.hpp"

#include <charconv>
#include <string>

#include "util/text.hpp"

namespace quarn {

namespace {

// An optional single sign, then one or more ASCII digits, within 64 bits.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
    // Only a minus is copied, since from_chars takes no leading plus; the digit check rejects a
    // second sign or trailing text, where from_chars alone would stop early.
    std::string number;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-') number.push_back('-');
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    number.append(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // An out-of-range value such as 9223372036854775808 gives nullopt rather than being clamped.
    if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> unit_factor(char unit) {
    switch (unit) {
        case 's':
            return 1;
        case 'm':
            return 60;
        case 'h':
            return 3600;
        default:
            return std::nullopt;
    }
}

Result<std::string> choose_image(const AppToml& app_toml, const std::optional<std::string>& image) {
    // A passed image is the only one considered, so a blank one fails even when [deploy].image is
    // set; without one, the file's image counts unless blank.
    if (image ? !is_blank(*image) : app_toml.deploy.image && !is_blank(*app_toml.deploy.image)) {
        return image ? *image : *app_toml.deploy.image;
    }
    // run_deploy passes the pushed artifact as the image for static apps, so this case gets its
    // own message.
    if (app_toml.kind == "static") {
        return Err{make_error(ErrorKind::usage,
                              "internal: a static deploy reached the spec builder without a "
                              "pushed artifact")};
    }
    return Err{
        make_error(ErrorKind::usage, "no image — set [deploy].image in app.toml or pass --image")};
}

json optional_texts(const std::optional<std::vector<std::string>>& texts) {
    return texts ? json(*texts) : json(nullptr);
}

void add_http_members(json& spec, const HttpTable& http) {
    if (http.port) spec["httpPort"] = *http.port;
    if (!http.checks) return;
    const HttpChecks& checks = *http.checks;
    if (checks.path) spec["healthPath"] = *checks.path;
    if (checks.interval) {
        if (auto secs = parse_duration_secs(*checks.interval)) spec["healthIntervalS"] = *secs;
    }
    if (checks.timeout) {
        if (auto secs = parse_duration_secs(*checks.timeout)) spec["healthTimeoutS"] = *secs;
    }
}

void add_network_members(json& spec, const NetworkTable& network) {
    if (network.network) spec["network"] = *network.network;
    if (network.security_groups) spec["securityGroups"] = *network.security_groups;
}

json static_config(const StaticTable& site) {
    return json{{"spa", site.spa},
                {"notFound", site.not_found ? json(*site.not_found) : json(nullptr)},
                {"immutable", optional_texts(site.immutable)}};
}

}  // namespace

// A size not found gives 0 CPU and 0 memory, which build_app_spec still sends.
SizeFigures size_preset(const std::optional<std::string>& name) {
    if (!name) return {};
    for (const auto& preset : k_size_presets) {
        if (preset.name == *name) return {preset.cpu_millis, preset.memory_mb};
    }
    return {};
}

// A bare number is tried first, so "30" is 30 seconds; otherwise the last character is the unit: "
// -5m " trims to "-5m", factor 60, number -5, result -300. A lone "m" or an overflowing product
// gives nullopt.
std::optional<std::int64_t> parse_duration_secs(std::string_view text) {
    text = trim_unicode(text);
    if (text.empty()) return std::nullopt;
    if (auto seconds = parse_signed_decimal(text)) return seconds;
    auto factor = unit_factor(text.back());
    if (!factor) return std::nullopt;
    auto number = parse_signed_decimal(text.substr(0, text.size() - 1));
    std::int64_t seconds = 0;
    if (!number || __builtin_mul_overflow(*number, *factor, &seconds)) return std::nullopt;
    return seconds;
}

Result<json> build_app_spec(const AppToml& app_toml, const std::optional<std::string>& image) {
    auto chosen = choose_image(app_toml, image);
    if (!chosen) return Err{std::move(chosen).error()};

    const bool is_static = app_toml.kind == "static";
    SizeFigures size = size_preset(app_toml.scale.size);
    // replicas defaults to 1, and cpuMillis and memoryMb are always present, while the size name
    // is added only when given.
    json spec = {
        {"name", app_toml.app},
        {"kind", app_toml.kind},
        {"image", *std::move(chosen)},
        {"env", json(app_toml.env)},
        {"replicas", app_toml.scale.replicas.value_or(1)},
        {"cpuMillis", size.cpu_millis},
        {"memoryMb", size.memory_mb},
    };
    if (app_toml.scale.size) spec["size"] = *app_toml.scale.size;
    if (app_toml.cron.schedule) spec["cronSchedule"] = *app_toml.cron.schedule;
    if (app_toml.cron.command) spec["cronCommand"] = *app_toml.cron.command;
    // Static apps get staticConfig and no HTTP or network members; other kinds the reverse.
    if (is_static) {
        spec["staticConfig"] = static_config(app_toml.static_site);
    } else {
        add_http_members(spec, app_toml.http);
        add_network_members(spec, app_toml.network);
    }
    return json{{"spec", std::move(spec)}};
}

}  // namespace quarn
