/* rand and srand, the generator behind Lua's math.random, the same in every
 * build: the additive feedback generator of the GNU C library (degree 31,
 * separation 3, seeded through the 16807 congruence), so that scripts that
 * draw with math.random keep the pictures they have always had natively and
 * get the same ones in the browser, whose C library's rand differs.
 * Like the functions in cmake/SharedMath.cmake, these take the place of the
 * C library's in every program. */
#include <stdint.h>
#include <stdlib.h>

enum { kDegree = 31, kSeparation = 3 };

static int32_t state[kDegree];
static int front, rear; /* the two taps, kSeparation apart */
static int seeded;

static int32_t Next(void) {
    state[front] = (int32_t)((uint32_t)state[front] + (uint32_t)state[rear]);
    const int32_t result = (int32_t)((uint32_t)state[front] >> 1);
    front = (front + 1) % kDegree;
    rear = (rear + 1) % kDegree;
    return result;
}

void srand(unsigned int seed) {
    if (seed == 0) seed = 1;
    int32_t word = (int32_t)seed;
    state[0] = word;
    for (int i = 1; i < kDegree; ++i) {
        /* state[i] = 16807 * state[i - 1] % 2147483647, without overflow */
        const int64_t high = word / 127773;
        const int64_t low = word % 127773;
        int64_t next = 16807 * low - 2836 * high;
        if (next < 0) next += 2147483647;
        word = (int32_t)next;
        state[i] = word;
    }
    front = kSeparation;
    rear = 0;
    for (int i = 0; i < kDegree * 10; ++i) Next();
    seeded = 1;
}

int rand(void) {
    if (!seeded) srand(1);
    return Next();
}
