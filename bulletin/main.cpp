#include <cstdio>

int main() {
    std::fputs("bulletin: not built yet\n", stderr);
    return 0;
}
