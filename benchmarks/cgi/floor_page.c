/* The floor of the form benchmark: the smallest CGI program that answers
   with a page as long as the form (PAGE_BYTES bytes), so that what remains
   of newinst's time is its own. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    const char* bytes = getenv("PAGE_BYTES");
    long size = bytes != NULL ? atol(bytes) : 0;
    fputs("Content-type: text/html; charset=utf-8\n\n", stdout);
    for (long i = 0; i < size; ++i) {
        putchar(i % 64 == 63 ? '\n' : 'x');
    }
    return 0;
}
