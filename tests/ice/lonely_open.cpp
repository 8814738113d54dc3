// Opens an ICE pipe and prints what Open said: the test copies this program to
// a folder without the module and reads what a player would be told.
#include "ice/ice.h"

#include <cstdio>

int main() {
    std::string error;
    auto pipe = mofuron::ice::Open({}, error);
    std::printf("%s\n", pipe ? "opened" : error.c_str());
    return pipe ? 1 : 0;
}
