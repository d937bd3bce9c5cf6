/*
 * Turns an `AppToml` into TOML text: the top-level keys first, then a bracketed section for each
 * table in a fixed order. Each table is first gathered into a `Section`, whose `add` overloads
 * turn a key and value into one `key = value` line and write nothing for an absent optional.
 * `append_section` then decides whether the section needs its own header. Keys stay bare only when
 * every character allows it, and every text value passes through `toml_string`.
 */
#include "config/app_toml_writer.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "util/text.hpp"

namespace quarn {

namespace {

// A basic string. Control characters use the short escapes where TOML has
// one and \uXXXX otherwise; invalid UTF-8 (which TOML cannot hold) becomes
// U+FFFD.
std::string toml_string(std::string_view raw) {
    // Cleaning the text to UTF-8 first means each byte of a multi-byte character is at least 0x80,
    // so it fails both tests below and is copied unchanged.
    const std::string text = lossy_utf8(raw);
    std::string out = "\"";
    for (const char c : text) {
        if (const std::string_view escape = short_escape(c); !escape.empty()) {
            out += escape;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escape_code[8];
            std::snprintf(escape_code, sizeof escape_code, "\\u%04X", static_cast<unsigned>(c));
            out += escape_code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An empty key is not bare, so it is written quoted as "". A key such as "a.b" is also quoted,
// because bare it would read back as a dotted key of two parts.
bool is_bare_key(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

std::string key_text(std::string_view key) {
    return is_bare_key(key) ? std::string(key) : toml_string(key);
}

std::string value_text(const std::string& text) { return toml_string(text); }
std::string value_text(std::int64_t number) { return std::to_string(number); }
std::string value_text(bool flag) { return flag ? "true" : "false"; }
// Everything goes on one line, for example ["a", "b"]; an empty vector gives [].
std::string value_text(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += toml_string(texts[i]);
    }
    return out + "]";
}

// One section being assembled: its own key lines, and whether it holds
// a sub-table (which alone does not earn it a header).
struct Section {
    explicit Section(std::string section_path = {}) : path(std::move(section_path)) {}

    std::string path;
    std::vector<std::string> lines;
    bool has_sub_table = false;

    template <class T>
    void add(std::string_view key, const T& value) {
        lines.push_back(key_text(key) + " = " + value_text(value));
    }
    // For a `std::optional` argument this overload is the more specialised one and is chosen, so
    // an absent value adds no line.
    template <class T>
    void add(std::string_view key, const std::optional<T>& value) {
        if (value) add(key, *value);
    }
};

void append_section(std::string& out, const Section& section) {
    // A header is left out only when the section has no lines of its own but does hold a
    // sub-table. For example, an http table with checks but no port gets no [http] line, because
    // [http.checks] defines it. An empty deploy table still gets [deploy].
    const bool header = !section.lines.empty() || !section.has_sub_table;
    if (header) out += "\n[" + section.path + "]\n";
    for (const std::string& line : section.lines) out += line + "\n";
}

}  // namespace

std::string render_app_toml(const AppToml& model) {
    Section top;
    top.add("app", model.app);
    top.add("project", model.project);
    top.add("kind", model.kind);

    Section deploy{"deploy"};
    deploy.add("image", model.deploy.image);

    Section http{"http"};
    http.add("port", model.http.port);
    http.has_sub_table = model.http.checks.has_value();

    Section checks{"http.checks"};
    if (model.http.checks) {
        checks.add("path", model.http.checks->path);
        checks.add("interval", model.http.checks->interval);
        checks.add("timeout", model.http.checks->timeout);
    }

    Section env{"env"};
    // The map iterates in ascending name order, so env lines come out sorted; a name such as
    // "MY.VAR" is quoted by `key_text`.
    for (const auto& [name, value] : model.env) env.add(name, value);

    Section scale{"scale"};
    scale.add("replicas", model.scale.replicas);
    scale.add("size", model.scale.size);

    Section network{"network"};
    network.add("network", model.network.network);
    network.add("security_groups", model.network.security_groups);

    Section cron{"cron"};
    cron.add("schedule", model.cron.schedule);
    cron.add("command", model.cron.command);

    Section site{"static"};
    site.add("dir", model.static_site.dir);
    // `spa` is a plain bool, so it is always written, as spa = false when unset.
    site.add("spa", model.static_site.spa);
    site.add("not_found", model.static_site.not_found);
    site.add("immutable", model.static_site.immutable);

    std::string out;
    // The top-level keys must come before any header, or they would belong to the last table
    // written.
    for (const std::string& line : top.lines) out += line + "\n";
    append_section(out, deploy);
    append_section(out, http);
    // Checks that are present but empty still get a bare [http.checks] header; absent checks get
    // none.
    if (model.http.checks) append_section(out, checks);
    for (const Section* section : {&env, &scale, &network, &cron, &site}) {
        append_section(out, *section);
    }
    return out;
}

}  // namespace quarn
