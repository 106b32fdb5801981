// Built with the flags the kit once had (-msse2 -mfpmath=sse): its floating point runs on the
// SSE2 registers outside any function named for SSE2, which the instruction audit must refuse,
// naming the function.
volatile double g_values[4] = {1.5, 2.25, 3.125, 4.0625};

__attribute__((noinline)) double ScaledSum(const volatile double* v, int n, double k) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += v[i] * k;
    return sum;
}

int main() { return ScaledSum(g_values, 4, 0.5) > 5.0 ? 0 : 1; }
