// What any C++ program built like quarn pays to start: the C++ runtime linked
// in and its streams set up (the argument parser's header includes
// <iostream>, whose initialiser runs before main), then one line printed.
// startup_bench times it beside /bin/true, so quarn's start-up can be read
// against the floor of its language and runtime as well as against C.
#include <cstdio>
#include <iostream>

int main() { std::fputs("quarn 0.2.2\n", stdout); }
