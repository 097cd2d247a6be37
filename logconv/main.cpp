#include <cstdio>

int main() {
    std::fputs("logconv: not built yet\n", stderr);
    return 0;
}
