// Reference for the elevation benchmark: the textbook's Bezier-segment degree elevation
// (decompose into Bezier segments, raise each, remove the surplus knots), for clamped knot
// vectors with exact runs. Built by bench_elevate.py and timed side by side with degelevc.
#include <algorithm>
#include <vector>

namespace {

double binomial(int n, int k) {
    if (k < 0 || k > n) return 0.0;
    double r = 1.0;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

}  // namespace

// Returns the last index of the elevated control points: nh = mh - ph - 1. Inputs are n + 1
// control points Pw, degree p and knots U[0 .. n + p + 1]; t is the degree increase. Uh and Qw
// receive the elevated knots and points.
extern "C" int textbook_elevate(int n, int p, const double* U, const double* Pw, int t, double* Uh,
                                double* Qw) {
    const int m = n + p + 1, ph = p + t, ph2 = ph / 2;
    std::vector<double> bezalfs((ph + 1) * (p + 1)), bpts(p + 1), ebpts(ph + 1),
        Nextbpts(p > 1 ? p - 1 : 1), alfs(p > 1 ? p - 1 : 1);
    const auto B = [&](int i, int j) -> double& { return bezalfs[i * (p + 1) + j]; };
    B(0, 0) = B(ph, p) = 1.0;
    // The rows up to ph / 2 of the elevation matrix are B(i, j) = C(p, j) C(t, i - j) / C(ph, i).
    // Example with p = 2 and t = 1: B(1, 0) = 1/3 and B(1, 1) = 2/3.
    for (int i = 1; i <= ph2; ++i) {
        const double inv = 1.0 / binomial(ph, i);
        for (int j = std::max(0, i - t); j <= std::min(p, i); ++j)
            B(i, j) = inv * binomial(p, j) * binomial(t, i - j);
    }
    // The other rows mirror the first half, so B(2, 1) = B(1, 1) and B(2, 2) = B(1, 0).
    for (int i = ph2 + 1; i <= ph - 1; ++i)
        for (int j = std::max(0, i - t); j <= std::min(p, i); ++j) B(i, j) = B(ph - i, p - j);
    // mh is the last index of Uh so far. kind and cind are the next free slots in Uh and Qw. r =
    // -1 marks that no knot has been removed before the first segment.
    int mh = ph, kind = ph + 1, r = -1, a = p, b = p + 1, cind = 1;
    double ua = U[0];
    Qw[0] = Pw[0];
    for (int i = 0; i <= ph; ++i) Uh[i] = ua;
    for (int i = 0; i <= p; ++i) bpts[i] = Pw[i];
    while (b < m) {
        const int i0 = b;
        while (b < m && U[b] == U[b + 1]) ++b;
        const int mul = b - i0 + 1;
        mh += mul + t;
        const double ub = U[b];
        const int oldr = r;
        // r is how many times ub must be inserted to reach multiplicity p, which splits off a
        // Bezier segment.
        r = p - mul;
        // lbz and rbz bound the elevated points kept after the surplus copies of ua and ub are
        // removed.
        const int lbz = oldr > 0 ? (oldr + 2) / 2 : 1;
        const int rbz = r > 0 ? ph - (r + 1) / 2 : ph;
        if (r > 0) {
            const double numer = ub - ua;
            for (int k = p; k > mul; --k) alfs[k - mul - 1] = numer / (U[a + k] - ua);
            for (int j = 1; j <= r; ++j) {
                const int save = r - j, s = mul + j;
                for (int k = p; k >= s; --k)
                    bpts[k] = alfs[k - s] * bpts[k] + (1.0 - alfs[k - s]) * bpts[k - 1];
                // The points that insertion pushes out belong to the next segment and are saved
                // for it.
                Nextbpts[save] = bpts[p];
            }
        }
        for (int i = lbz; i <= ph; ++i) {
            double sum = 0.0;
            for (int j = std::max(0, i - t); j <= std::min(p, i); ++j) sum += B(i, j) * bpts[j];
            ebpts[i] = sum;
        }
        // This removes oldr - 1 surplus copies of ua, working on Qw and on the left end of ebpts
        // together.
        if (oldr > 1) {
            int first = kind - 2, last = kind;
            const double den = ub - ua;
            const double bet = (ub - Uh[kind - 1]) / den;
            for (int tr = 1; tr < oldr; ++tr) {
                int i = first, j = last, kj = j - kind + 1;
                while (j - i > tr) {
                    if (i < cind) {
                        const double alf = (ub - Uh[i]) / (ua - Uh[i]);
                        Qw[i] = alf * Qw[i] + (1.0 - alf) * Qw[i - 1];
                    }
                    if (j >= lbz) {
                        if (j - tr <= kind - ph + oldr) {
                            const double gam = (ub - Uh[j - tr]) / den;
                            ebpts[kj] = gam * ebpts[kj] + (1.0 - gam) * ebpts[kj + 1];
                        } else {
                            ebpts[kj] = bet * ebpts[kj] + (1.0 - bet) * ebpts[kj + 1];
                        }
                    }
                    ++i;
                    --j;
                    --kj;
                }
                --first;
                ++last;
            }
        }
        // On the first segment, Uh already holds ua ph + 1 times from the start.
        if (a != p)
            for (int i = 0; i < ph - oldr; ++i) Uh[kind++] = ua;
        for (int j = lbz; j <= rbz; ++j) Qw[cind++] = ebpts[j];
        if (b < m) {
            for (int j = 0; j < r; ++j) bpts[j] = Nextbpts[j];
            for (int j = r; j <= p; ++j) bpts[j] = Pw[b - p + j];
            a = b;
            ++b;
            ua = ub;
        } else {
            // The final knot is clamped with ph + 1 copies of ub.
            for (int i = 0; i <= ph; ++i) Uh[kind + i] = ub;
        }
    }
    return mh - ph - 1;
}
