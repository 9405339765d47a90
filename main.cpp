#include <cstdio>

int main()
{
    int a, b;
    double k, m;

    a = 1;
    b = 1;
    k = 1.0;
    m = 1.5;

    // A report that did not reach its destination must not pass as success. The
    // write can fail at once on a line-buffered or unbuffered stream; otherwise the
    // failure shows when the close flushes the buffer, or in the close itself.
    if (std::printf(" a=%d\n b=%d\n k=%f\n m=%f", a, b, k, m) < 0 || std::fclose(stdout) == EOF) {
        std::perror("value-report: write error");
        return 1;
    }
    return 0;
}
