// The argument parser's library, as the parser seam (command_tree.cpp,
// parse.cpp, convert.cpp) includes it; nothing else includes it.
//
// Its headers include <iostream>. With GCC's C++ runtime before version 13,
// that header leaves a static initialiser in every file that includes it,
// and the first to run builds the eight standard stream objects and the
// whole C++ locale before main: a fifth of the instructions of
// `quarn --version`. quarn writes through C stdio and reads standard input from its
// descriptor, and the library touches the standard streams only in functions
// quarn never calls (its own exit printer, warnings for retired options,
// timers). So here the header's declarations are made without its
// initialiser. The test Executable.StartsWithoutTheStandardStreams fails if
// anything links the streams back in.
#pragma once

#include <version>

#if defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE < 13 && !defined(_GLIBCXX_IOSTREAM)
#include <istream>
#include <ostream>
// Keeps <iostream> from being read again, with what it declares.
#define _GLIBCXX_IOSTREAM 1
namespace std {
extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;
}  // namespace std
#endif

#include <CLI/CLI.hpp>
