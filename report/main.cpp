#include <cstdio>

int main() {
    std::fputs("report: not built yet\n", stderr);
    return 0;
}
