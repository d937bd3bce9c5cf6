// quarn_docgen OUTPUT.cpp: writes the compiled-in reference texts (see
// docs/reference_texts.hpp) as one C++ source file. Run by the build.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "docs/reference_texts.hpp"

namespace {

constexpr std::string_view k_delimiter = "QUARN_REF";

bool write_source(const char* path) {
    std::ofstream out(path, std::ios::binary);
    out << "// Written by quarn_docgen at build time. Do not edit.\n"
           "#include \"docs/reference_texts.hpp\"\n\n"
           "namespace quarn {\n\n"
           "namespace {\n\n"
           "// clang-format off\n"
           "constexpr std::string_view k_texts[] = {\n";
    for (quarn::ReferenceText which : quarn::k_reference_texts_in_order) {
        const std::string text = quarn::generate_reference_text(which);
        if (text.find(")" + std::string(k_delimiter) + "\"") != std::string::npos) {
            std::fprintf(stderr, "quarn_docgen: a text holds the raw-string delimiter\n");
            return false;
        }
        out << "    R\"" << k_delimiter << "(" << text << ")" << k_delimiter << "\",\n";
    }
    out << "};\n"
           "// clang-format on\n\n"
           "}  // namespace\n\n"
           "std::string_view reference_text(ReferenceText which) {\n"
           "    return k_texts[static_cast<std::size_t>(which)];\n"
           "}\n\n"
           "}  // namespace quarn\n";
    return static_cast<bool>(out);
}

}  // namespace

// The texts do not exist yet while they are made, and no generator reads them.
std::string_view quarn::reference_text(ReferenceText) { std::abort(); }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quarn_docgen OUTPUT.cpp\n");
        return 2;
    }
    return write_source(argv[1]) ? 0 : 1;
}
