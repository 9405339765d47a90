// The C header, not <cstdio>: the portable Linux build compiles against musl,
// for which the C++ library's headers here are not configured.
#include <stdio.h>

int main()
{
    int a, b;
    double k, m;

    a = 1;
    b = 1;
    k = 1.0;
    m = 1.5;

    // Fully buffered, the report leaves in one write, even to a terminal, so runs
    // that share an output never mix their lines. Only a bad mode or size makes
    // setvbuf fail, and the report would still be written.
    static_cast<void>(setvbuf(stdout, nullptr, _IOFBF, BUFSIZ));

    // A report that did not reach its destination must not pass as success. The
    // buffer goes out when the close flushes it, so a failed write shows there, or
    // in the close itself.
    if (printf(" a=%d\n b=%d\n k=%f\n m=%f", a, b, k, m) < 0 || fclose(stdout) == EOF) {
        perror("value-report: write error");
        return 1;
    }
    return 0;
}
