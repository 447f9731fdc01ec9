// Designs the causal kernels "High" uses for the jumps of the Square Wave and the corners of the Hard Clip,
// and measures them on the quality tests' metric with exact jump times, so that a kernel can be picked
// before it goes into the engine. Not part of the plug-in.
//
// A kernel is a spline of degree d with whole-sample knots, k (t) = sum c_i B_d (t - i), which is zero
// before the jump: its response is sinc^(d+1) (nu) times an FIR, so it is small around every multiple of
// the doubled rate (where what would fold back into the audio lies), and the FIR makes it flat and without
// delay to 20 kHz. The step residual R (t) = (k * u) (t) - u (t) and the ramp residual (its integral) are
// then zero before the jump and after d + N samples: each jump or corner adds them to the next few
// outputs, with no latency.
//
//   g++ -O2 -std=c++17 tools/study/JumpKernels.cpp -o /tmp/jump-kernels && /tmp/jump-kernels [d N stopWeight ridge passEdge lowEdge lowWeight]
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    using cd = std::complex<double>;
    constexpr double pi = 3.14159265358979323846;

    double binomial (int n, int k)
    {
        double r = 1.0;
        for (int i = 1; i <= k; ++i)
            r = r * (n - k + i) / i;
        return r;
    }

    double factorial (int n) { return n <= 1 ? 1.0 : n * factorial (n - 1); }

    // The p-th running integral of B_d (p = 0: B_d itself), at t.
    double splineIntegral (int d, int p, double t)
    {
        double s = 0.0;
        for (int j = 0; j <= d + 1; ++j)
            if (t > j)
                s += ((j & 1) ? -1.0 : 1.0) * binomial (d + 1, j) * std::pow (t - j, d + p);
        return s / factorial (d + p);
    }

    // Solves A x = b (n x n) by Gaussian elimination with pivoting.
    std::vector<double> solve (std::vector<double> a, std::vector<double> b, int n)
    {
        for (int c = 0; c < n; ++c)
        {
            int p = c;
            for (int r = c + 1; r < n; ++r)
                if (std::abs (a[r * n + c]) > std::abs (a[p * n + c]))
                    p = r;
            for (int k = 0; k < n; ++k)
                std::swap (a[c * n + k], a[p * n + k]);
            std::swap (b[c], b[p]);
            for (int r = c + 1; r < n; ++r)
            {
                const auto f = a[r * n + c] / a[c * n + c];
                for (int k = c; k < n; ++k)
                    a[r * n + k] -= f * a[c * n + k];
                b[r] -= f * b[c];
            }
        }
        std::vector<double> x (n);
        for (int r = n - 1; r >= 0; --r)
        {
            double s = b[r];
            for (int k = r + 1; k < n; ++k)
                s -= a[r * n + k] * x[k];
            x[r] = s / a[r * n + r];
        }
        return x;
    }

    double sinc (double v) { return v == 0.0 ? 1.0 : std::sin (pi * v) / (pi * v); }

    // The kernel's response at nu (cycles per doubled-rate sample).
    cd response (const std::vector<double>& c, int d, double nu)
    {
        cd fir = 0.0;
        for (size_t i = 0; i < c.size(); ++i)
            fir += c[i] * std::polar (1.0, -2.0 * pi * nu * (double) i);
        return fir * std::pow (sinc (nu), d + 1) * std::polar (1.0, -pi * nu * (d + 1));
    }

    // Least squares: flat and without delay to 20 kHz at 44.1 kHz (0.2268 of the doubled rate), small from
    // 0.27 to 0.73 (what the down-sampling filter takes out, weighted `stopWeight`), and exact at 0 Hz with
    // no first moment, so that the ramp residual ends too.
    // The pass band below `lowEdge` weighted `lowWeight` times: where a shape's harmonics keep their level only
    // if the kernel is flat (the Hard Clip's corners carry most of its output).
    std::vector<double> design (int d, int n, double stopWeight, double ridge, double passEdge, double lowEdge, double lowWeight)
    {
        std::vector<double> ata ((size_t) (n * n), 0.0), atb ((size_t) n, 0.0);
        auto addRow = [&] (const std::vector<double>& row, double target, double w) {
            for (int i = 0; i < n; ++i)
            {
                for (int j = 0; j < n; ++j)
                    ata[(size_t) (i * n + j)] += w * row[(size_t) i] * row[(size_t) j];
                atb[(size_t) i] += w * row[(size_t) i] * target;
            }
        };
        std::vector<double> re ((size_t) n), im ((size_t) n);
        auto basis = [&] (double nu) {
            const auto s = std::pow (sinc (nu), d + 1);
            for (int i = 0; i < n; ++i)
            {
                const auto z = s * std::polar (1.0, -2.0 * pi * nu * (i + 0.5 * (d + 1)));
                re[(size_t) i] = z.real();
                im[(size_t) i] = z.imag();
            }
        };
        const int steps = 400;
        for (int k = 0; k <= steps; ++k)
        {
            const auto nu = passEdge * k / steps;
            basis (nu);
            const auto weight = nu < lowEdge ? lowWeight : 1.0;
            addRow (re, 1.0, weight);
            addRow (im, 0.0, weight);
        }
        for (int k = 0; k <= steps; ++k)
        {
            const auto nu = 0.27 + (0.73 - 0.27) * k / steps;
            basis (nu);
            addRow (re, 0.0, stopWeight);
            addRow (im, 0.0, stopWeight);
        }
        std::vector<double> dc ((size_t) n, 1.0), moment ((size_t) n);
        for (int i = 0; i < n; ++i)
            moment[(size_t) i] = i + 0.5 * (d + 1);
        addRow (dc, 1.0, 1.0e8);
        addRow (moment, 0.0, 1.0e8);
        for (int i = 0; i < n; ++i)
            ata[(size_t) (i * n + i)] += ridge;
        return solve (ata, atb, n);
    }

    struct Kernel
    {
        int d;
        std::vector<double> c;
        int length() const { return d + 1 + (int) c.size() - 1; }

        // Step residual (p = 1) or ramp residual (p = 2) at t after the jump.
        double residual (int p, double t) const
        {
            if (t < 0.0)
                return 0.0;
            double s = 0.0;
            for (size_t i = 0; i < c.size(); ++i)
                s += c[i] * splineIntegral (d, p, t - (double) i);
            return s - (p == 1 ? 1.0 : t);
        }
    };

    void fft (std::vector<cd>& a)
    {
        const auto n = a.size();
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const auto w = std::polar (1.0, -2.0 * pi / (double) len);
            for (size_t i = 0; i < n; i += len)
            {
                cd u = 1.0;
                for (size_t k = 0; k < len / 2; ++k)
                {
                    const auto x = a[i + k], y = a[i + k + len / 2] * u;
                    a[i + k] = x + y;
                    a[i + k + len / 2] = x - y;
                    u *= w;
                }
            }
        }
    }

    // The tests' metric on a doubled-rate signal: power from 20 Hz to 20 kHz that is not a harmonic of f0,
    // re the harmonics, after ideal decimation plus what a -60 dB down-sampling filter lets through from
    // 28 to 48 kHz.
    double aliasing (const std::vector<double>& y, double f0, double rate)
    {
        const auto n = y.size();
        std::vector<cd> a (n);
        for (size_t i = 0; i < n; ++i)
        {
            const auto t = 2.0 * pi * (double) i / (double) n;
            a[i] = y[i] * (0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t));
        }
        fft (a);
        double harmonic = 0.0, other = 0.0;
        for (size_t bin = 1; bin < n / 2; ++bin)
        {
            const auto f = (double) bin * rate / (double) n;
            const auto p = std::norm (a[bin]);
            const auto nearest = std::max (1.0, std::round (f / f0)) * f0;
            const auto isHarmonic = std::abs (f - nearest) <= 6.0 * rate / (double) n;
            if (f < 20000.0)
                (isHarmonic ? harmonic : other) += f >= 20.0 ? p : 0.0;
            else if (f > 28000.0 && ! isHarmonic)
                other += 1.0e-6 * p;
        }
        return 10.0 * std::log10 (other / harmonic);
    }

    // A half-scale sine at the doubled rate (96 kHz), driven: the square (sgn sin (pi g)) and the hard clip,
    // each as naive samples plus residuals at the exact jump and corner times.
    void measureShapes (const Kernel& k, double drive)
    {
        const double rate = 96000.0;
        const int n = 1 << 15, settle = 64;
        const auto length = k.length();
        for (double f0 : { 2021.0, 10000.0 })
        {
            const auto w = 2.0 * pi * f0 / rate, a = 0.5 * drive;
            auto g = [&] (double t) { return a * std::sin (w * t); };
            auto dg = [&] (double t) { return a * w * std::cos (w * t); };
            std::vector<double> square ((size_t) (n + settle + length)), clip (square.size());
            for (size_t i = 0; i < square.size(); ++i)
            {
                const auto v = g ((double) i);
                square[i] = std::sin (pi * v) >= 0.0 ? 1.0 : -1.0;
                clip[i] = std::clamp (v, -1.0, 1.0);
            }
            // Jumps where g crosses a whole number (found by bisection), corners where it crosses +-1.
            for (size_t i = 1; i < square.size(); ++i)
            {
                auto crossing = [&] (double level, double lo, double hi) {
                    for (int it = 0; it < 60; ++it)
                    {
                        const auto mid = 0.5 * (lo + hi);
                        ((g (lo) - level) * (g (mid) - level) <= 0.0 ? hi : lo) = mid;
                    }
                    return 0.5 * (lo + hi);
                };
                const auto g0 = g ((double) i - 1.0), g1 = g ((double) i);
                for (double level = std::ceil (std::min (g0, g1)); level <= std::max (g0, g1); level += 1.0)
                {
                    if (level == g0 || level == g1)
                        continue;
                    const auto t = crossing (level, (double) i - 1.0, (double) i);
                    const auto h = (std::sin (pi * g (t + 1e-9)) >= 0.0 ? 1.0 : -1.0) - (std::sin (pi * g (t - 1e-9)) >= 0.0 ? 1.0 : -1.0);
                    for (int m = 0; m < length && i + (size_t) m < square.size(); ++m)
                        square[i + (size_t) m] += h * k.residual (1, (double) (i + (size_t) m) - t);
                }
                for (double level : { -1.0, 1.0 })
                    if ((g0 - level) * (g1 - level) < 0.0)
                    {
                        const auto t = crossing (level, (double) i - 1.0, (double) i);
                        const auto inside = std::abs (g (t + 1e-9)) < 1.0;
                        const auto slope = (inside ? 1.0 : -1.0) * dg (t);
                        for (int m = 0; m < length && i + (size_t) m < clip.size(); ++m)
                            clip[i + (size_t) m] += slope * k.residual (2, (double) (i + (size_t) m) - t);
                    }
            }
            std::vector<double> s (square.begin() + settle, square.begin() + settle + n), c (clip.begin() + settle, clip.begin() + settle + n);
            std::printf ("    %6.0f Hz, drive %4.0f: square %7.1f dB, hard clip %7.1f dB\n", f0, drive, aliasing (s, f0, rate), aliasing (c, f0, rate));
        }
    }
} // namespace

int main (int argc, char** argv)
{
    const int d = argc > 1 ? std::atoi (argv[1]) : 3;
    const int n = argc > 2 ? std::atoi (argv[2]) : 6;
    const double stopWeight = argc > 3 ? std::atof (argv[3]) : 1.0e-3;
    const double ridge = argc > 4 ? std::atof (argv[4]) : 1.0e-9;
    const double passEdge = argc > 5 ? std::atof (argv[5]) : 0.2268;
    const double lowEdge = argc > 6 ? std::atof (argv[6]) : 0.0;
    const double lowWeight = argc > 7 ? std::atof (argv[7]) : 1.0;
    const Kernel k { d, design (d, n, stopWeight, ridge, passEdge, lowEdge, lowWeight) };

    std::printf ("degree %d, %d FIR taps, %d samples long, stop weight %g\n  taps:", d, n, k.length(), stopWeight);
    for (auto c : k.c)
        std::printf (" %.6f", c);
    double passErr = 0.0, passPhase = 0.0, peak = 0.0;
    for (int i = 0; i <= 200; ++i)
    {
        const auto r = response (k.c, d, 0.2268 * i / 200.0);
        passErr = std::max (passErr, std::abs (20.0 * std::log10 (std::abs (r))));
        passPhase = std::max (passPhase, std::abs (std::arg (r)));
    }
    for (int i = 0; i <= 200; ++i)
        peak = std::max (peak, std::abs (response (k.c, d, 0.23 + 0.5 * i / 200.0)));
    std::printf ("\n  to 20 kHz within %.3f dB, %.4f rad; at most %+.1f dB from 22 to 70 kHz; %.1f dB at 0.77\n", passErr, passPhase,
                 20.0 * std::log10 (peak), 20.0 * std::log10 (std::abs (response (k.c, d, 0.77))));
    std::printf ("  error at 5, 10, 15, 20 kHz (48 kHz):");
    for (double f : { 5.0, 10.0, 15.0, 20.0 })
    {
        const auto r = response (k.c, d, f / 96.0);
        std::printf (" %.2f dB %.3f rad,", 20.0 * std::log10 (std::abs (r)), std::arg (r));
    }
    std::printf ("\n");
    for (double drive : { 10.0, 20.0, 50.0 })
        measureShapes (k, drive);

    // The residuals as tables for the engine: for m = 0 .. length - 1, the coefficients (lowest first) of
    // the polynomial in u (0..1) that gives the residual at m + u samples after the jump or corner.
    for (int p : { 1, 2 })
    {
        const int order = d + p + 1;
        std::printf ("\n// %s residual, degree %d kernel, %d taps: [m][power of u]\n{", p == 1 ? "Step" : "Ramp", d, n);
        for (int m = 0; m < k.length(); ++m)
        {
            std::vector<double> a ((size_t) (order * order)), b ((size_t) order);
            for (int r = 0; r < order; ++r)
            {
                const auto u = (double) r / (order - 1);
                for (int c = 0; c < order; ++c)
                    a[(size_t) (r * order + c)] = std::pow (u, c);
                b[(size_t) r] = k.residual (p, m + u);
            }
            const auto coefficients = solve (a, b, order);
            std::printf ("%s{", m > 0 ? ",\n " : " ");
            for (int c = 0; c < order; ++c)
                std::printf ("%s%.9gf", c > 0 ? ", " : "", coefficients[(size_t) c]);
            std::printf ("}");
        }
        std::printf (" }\n");
    }
    return 0;
}
