// quarn_docgen OUTPUT.cpp: writes the compiled-in reference texts (see
// docs/reference_texts.hpp) as one C++ source file. Run by the build.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "docs/reference_texts.hpp"

namespace {

constexpr std::string_view k_delimiter = "QUARN_REF";

bool holds_delimiter(const std::string& text) {
    if (text.find(")" + std::string(k_delimiter) + "\"") == std::string::npos) return false;
    std::fprintf(stderr, "quarn_docgen: a text holds the raw-string delimiter\n");
    return true;
}

void write_raw(std::ofstream& out, const std::string& text) {
    out << "    R\"" << k_delimiter << "(" << text << ")" << k_delimiter << "\"";
}

bool write_texts(std::ofstream& out) {
    out << "constexpr std::string_view k_texts[] = {\n";
    for (quarn::ReferenceText which : quarn::k_reference_texts_in_order) {
        const std::string text = quarn::generate_reference_text(which);
        if (holds_delimiter(text)) return false;
        write_raw(out, text);
        out << ",\n";
    }
    out << "};\n\n";
    return true;
}

// The commands' help as one array of bytes and a table of offsets into it
// (see help_layout in reference_texts.hpp).
bool write_command_helps(std::ofstream& out) {
    std::string entries;
    std::size_t at = 0;
    auto slice = [&](const std::string& text) {
        if (text.empty()) return std::string("{0, 0}");
        const std::string written =
            "{" + std::to_string(at) + ", " + std::to_string(text.size()) + "}";
        at += text.size();
        return written;
    };
    out << "constexpr char k_help_bytes[] =\n";
    for (const auto& help : quarn::generate_command_helps()) {
        const std::string long_form = help.long_form == help.short_form ? "" : help.long_form;
        for (const std::string* text : {&help.path, &help.short_form, &long_form}) {
            if (text->empty()) continue;
            if (holds_delimiter(*text)) return false;
            write_raw(out, *text);
            out << "\n";
        }
        // In the order the bytes were written.
        const std::string path_slice = slice(help.path);
        const std::string short_slice = slice(help.short_form);
        entries += "    {" + path_slice + ", " + short_slice + ", " + slice(long_form) + "},\n";
    }
    out << "    \"\";\n\n"
           "constexpr help_layout::Entry k_help_entries[] = {\n"
        << entries << "};\n\n";
    return true;
}

bool write_source(const char* path) {
    std::ofstream out(path, std::ios::binary);
    out << "// Written by quarn_docgen at build time. Do not edit.\n"
           "#include \"docs/reference_texts.hpp\"\n\n"
           "namespace quarn {\n\n"
           "namespace {\n\n"
           "// clang-format off\n";
    if (!write_texts(out) || !write_command_helps(out)) return false;
    out << "// clang-format on\n\n"
           "}  // namespace\n\n"
           "std::string_view reference_text(ReferenceText which) {\n"
           "    return k_texts[static_cast<std::size_t>(which)];\n"
           "}\n\n"
           "help_layout::Table help_layout::compiled_table() {\n"
           "    return {{k_help_bytes, sizeof k_help_bytes - 1}, k_help_entries};\n"
           "}\n\n"
           "}  // namespace quarn\n";
    return static_cast<bool>(out);
}

}  // namespace

// The texts do not exist yet while they are made, and no generator reads them.
std::string_view quarn::reference_text(ReferenceText) { std::abort(); }
quarn::help_layout::Table quarn::help_layout::compiled_table() { std::abort(); }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quarn_docgen OUTPUT.cpp\n");
        return 2;
    }
    return write_source(argv[1]) ? 0 : 1;
}
