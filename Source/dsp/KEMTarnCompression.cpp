#include "KEMTarnCompression.h"
#include "LaneFilters.h"
#include "TarnCircuit.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#if ! defined(__SSE2__)
 #error "The compressor is written for the vector registers of x86-64 processors"
#endif
#include <immintrin.h>

namespace
{
constexpr double inputScale = 0.01165;              // circuit volts per unit of sample x level
constexpr double lowestGain = 1.7671232876712328;   // 1 + 2800/3650
constexpr double searchTopGain = 63.22222222222222; // 1 + 2800/45
constexpr double searchTolerance = 5.0e-6;
using tarn::searchLimit;
using tarn::detectorClip;
constexpr double quietReleaseDrive = -1.3636363636;

// The shared meter drive following one channel's detector magnitude; the
// channels take their turns in order.
inline double nextMeterDrive (double drive, double coefficient, double magnitude) noexcept
{
    return (1.0 - coefficient) * drive + magnitude * coefficient;
}

// A channel's needle following the drive: for one channel (double) or two
// (__m128d, whose operators act lane by lane with the same rounding).
template <typename Value>
inline Value nextMeterValue (Value drive, Value value, Value coefficient) noexcept
{
    using namespace tarn;
    return (drive * meterSquare * drive + drive * meterLinear + drive * meterCube * drive * drive) * meterScale * coefficient + (1.0 - coefficient) * value;
}
} // namespace

const KEMTarnCompression::JfetTables& KEMTarnCompression::JfetTables::shared()
{
    // Built on first use, by the first compressor's constructor (never on the audio thread); C++
    // guarantees one construction even when two instances are created at once.
    static const auto tables = [] {
        auto t = std::make_unique<JfetTables>();
        for (int i = 0; i < tarn::tableSize; ++i)
        {
            const double v = ((double) i * -tarn::controlRange) * (1.0 / tarn::tableSize);
            t->resistance[i] = (float) jfetResistance (v);
            t->gain[i] = (float) (tarn::gainStageFeedback / (double) t->resistance[i] + 1.0);
        }

        t->gainFalls = true;
        for (int i = 1; i < tarn::tableSize; ++i)
            t->gainFalls = t->gainFalls && t->gain[i] <= t->gain[i - 1];

        for (int i = 0; i < tarn::cellsPerRound; ++i)
            t->coarseGains[i] = t->gain[i * tarn::coarseStride];
        for (int i = 0; i < tarn::tableSize / tarn::fineStride; ++i)
            t->strideGains[i] = t->gain[i * tarn::fineStride];
        return t;
    }();
    return *tables;
}

KEMTarnCompression::KEMTarnCompression()
{
    sampleRate = 44100.0;
    numChannels = 1;
    useWideVectors = lanes::wideVectorsAvailable();
}

KEMTarnCompression::~KEMTarnCompression()
{
    channels.clear (true);
}

void KEMTarnCompression::prepare (double newSampleRate, int newNumChannels)
{
    KEMEffect::prepare (newSampleRate, juce::jmax (0, newNumChannels));
    meterDriveCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * 0.004));

    while (channels.size() > 0)
        channels.removeLast();
    channels.clear (true);

    sidechainShelfInUse = designableAt (16000.0, sampleRate);
    deEssLowShelfInUse = designableAt (80.0, sampleRate);
    deEssPeakInUse = designableAt (14000.0, sampleRate);
    detectorLowPassInUse = designableAt (900.0, sampleRate);

    // Room for three or more channels' shared values, taken before any audio runs.
    const bool coupled = numChannels > 2;
    coupling.storage.assign (coupled ? (size_t) (numChannels + 1) * Coupling::length : 0, 0.0);
    coupling.means = coupled ? coupling.storage.data() : nullptr;
    coupling.meterInputs = coupled ? coupling.storage.data() + Coupling::length : nullptr;

    channels.ensureStorageAllocated (numChannels);
    for (int i = 0; i < numChannels; ++i)
    {
        auto* ch = new CompressorChannel();
        prepareChannel (*ch, sampleRate);
        channels.add (ch);
    }

    updateDetectorAmplifier();
}

void KEMTarnCompression::prepareChannel (CompressorChannel& ch, double sr)
{
    using Coeffs = juce::IIRCoefficients;
    const auto gainFactor = [] (double dB) { return (float) std::pow (10.0, dB * 0.05); };

    if (sidechainShelfInUse)
        ch.sidechainShelf.setCoefficients (Coeffs::makeHighShelf (sr, 16000.0, 0.5, gainFactor (-0.5)));
    if (deEssLowShelfInUse)
        ch.deEssLowShelf.setCoefficients (Coeffs::makeLowShelf (sr, 80.0, 0.5, gainFactor (2.5)));
    if (deEssPeakInUse)
        ch.deEssPeak.setCoefficients (Coeffs::makePeakFilter (sr, 14000.0, 0.18, gainFactor (6.0)));
    if (detectorLowPassInUse)
        ch.detectorLowPass.setCoefficients (Coeffs::makeLowPass (sr, 900.0));

    ch.gainStage.setSampleRate (sr);
    ch.gainStage.setFeedbackResistance (tarn::gainStageFeedback);

    ch.detectorAmplifier.setSampleRate (sr);
    ch.detectorAmplifier.setFeedbackResistance (101000.0);
    ch.detectorAmplifier.setGroundResistance (200.0);

    ch.outputStage.setSampleRate (sr);
    ch.outputStage.setFeedbackResistance (20000.0);
    ch.outputStage.setGroundResistance (1000.0);

    ch.meterCoefficient = 1.0 - std::exp (-1.0 / (sr * 0.1));

    ch.attackSection.setSampleRate (sr);
    ch.holdSection.setSampleRate (sr);
    ch.releaseSenseSection.setSampleRate (sr);

    ch.attackCoefficient = ch.attackSection.coefficientFor (attackResistance);

    ch.releaseTransistor.emitterSupply = 0.0;
    ch.releaseTransistor.emitterResistance = tarn::releaseEmitterResistance;
    ch.releaseTransistor.leakResistance = 3.0e7;
    ch.releaseTransistor.stale = true;
}

void KEMTarnCompression::setAttackResistance (double ohms)
{
    if (ohms == attackResistance)
        return;

    attackResistance = ohms;

    for (auto* ch : channels)
        ch->attackCoefficient = ch->attackSection.coefficientFor (ohms);
}

void KEMTarnCompression::updateCeilingNetwork()
{
    static constexpr double audioString[10] = { 8.2, 6.8, 5.1, 4.3, 3.3, 2.7, 2.2, 1.6, 1.3, 1.1 };
    static constexpr double detectorString[10] = { 1e9, 47.0, 16.0, 9.1, 5.6, 3.9, 2.7, 1.8, 1.5, 1.2 };

    const int p = ceilingIndex;
    double sa = 0.0, sd = 0.0;

    if (p >= 0 && p < 20 && p % 2 == 0)
    {
        for (int k = p / 2; k < 10; ++k)
        {
            sa += audioString[k];
            sd += detectorString[k];
        }
    }

    audioNetworkGain = 3.9 / (sa + 3.9);

    if (p == 0)
    {
        detectorNetworkGain = 0.0;
    }
    else if (! limitMode)
    {
        detectorNetworkGain = 3.9 / (sd + 3.9);
    }
    else if (sd > 1.0e-5)
    {
        const double sp = 1.0 / (1.0 / sd + 1.0 / 82.0);
        detectorNetworkGain = 3.9 / (sp + 3.9);
    }
    else
    {
        detectorNetworkGain = 1.0;
    }
}

void KEMTarnCompression::updateDetectorAmplifier()
{
    const double ground = limitMode ? 400.0 : 200.0;

    for (auto* ch : channels)
        ch->detectorAmplifier.setGroundResistance (ground);
}

void KEMTarnCompression::solveDetectorPair (const DetectorInput& a, const DetectorInput& b, double& ya, double& yb) const noexcept
{
    if (! predictDetectorPair (a, b, ya, yb))
        searchDetectorPair (a, b, ya, yb);
}

void KEMTarnCompression::searchDetectorPair (const DetectorInput& a, const DetectorInput& b, double& ya, double& yb) const noexcept
{
    // The bisection for the gain stage's output amplitude v with
    // v = magnitude x gain (the control voltage that v itself causes), for two
    // channels in the two lanes of SSE2 registers: the same operations in the
    // same order on each lane as one bisection step at a time. The search is
    // one long chain of dependent steps, so each round also evaluates both
    // possible next midpoints: two steps cost about one step's latency. A lane
    // that has stopped keeps its result and merely idles until the other
    // lane stops too.
    const auto blend = [] (__m128d mask, __m128d ifSet, __m128d ifClear) noexcept {
        return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, ifClear));
    };

    const __m128d half = _mm_set1_pd (0.5);
    const __m128d clip = _mm_set1_pd (detectorClip);
    const __m128d zero = _mm_setzero_pd();
    const __m128d lastIndex = _mm_set1_pd ((double) tarn::lastTableIndex);
    const __m128d scale = _mm_set1_pd (tableIndexScale);
    const __m128d tolerance = _mm_set1_pd (searchTolerance);
    const __m128d signMask = _mm_set1_pd (-0.0);

    const __m128d mag = _mm_andnot_pd (signMask, _mm_set_pd (b.w, a.w));
    const __m128d loopGain = _mm_set_pd (b.loopGain, a.loopGain);
    const __m128d cst = _mm_set_pd (b.cst, a.cst);
    const __m128d dst = _mm_set_pd (b.dst, a.dst);

    const auto trial = [&] (__m128d mid, __m128d& y) noexcept {
        // min (clip, y) keeps a NaN, as the scalar "if (y > clip)" does.
        y = _mm_min_pd (clip, _mm_mul_pd (mid, loopGain));
        const __m128d vt = _mm_sub_pd (cst, _mm_mul_pd (dst, y));
        // max (x, 0) turns a NaN into 0, as tableIndex does.
        const __m128d product = _mm_min_pd (_mm_max_pd (_mm_mul_pd (vt, scale), zero), lastIndex);
        const __m128i idx = _mm_cvttpd_epi32 (product);
        const int i0 = _mm_cvtsi128_si32 (idx);
        const int i1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (idx, 1));
        const __m128d gains = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (jfetGainTable + i0), _mm_load_ss (jfetGainTable + i1)));
        return _mm_cmplt_pd (_mm_mul_pd (gains, mag), mid);
    };

    __m128d lo = _mm_mul_pd (mag, _mm_set1_pd (lowestGain));
    __m128d hi = _mm_mul_pd (mag, _mm_set1_pd (searchTopGain));
    __m128d result = zero;
    __m128d done = zero;
    int iterations = 0;

    const auto finish = [&] (__m128d y) noexcept {
        const __m128d stop = iterations >= searchLimit ? _mm_castsi128_pd (_mm_set1_epi32 (-1))
                                                       : _mm_cmpngt_pd (_mm_sub_pd (hi, lo), tolerance);
        result = blend (_mm_andnot_pd (done, stop), y, result);
        done = _mm_or_pd (done, stop);
        return _mm_movemask_pd (done) == 3;
    };

    for (;;)
    {
        const __m128d mid = _mm_mul_pd (_mm_add_pd (hi, lo), half);
        const __m128d midIfBelow = _mm_mul_pd (_mm_add_pd (mid, lo), half);
        const __m128d midIfAbove = _mm_mul_pd (_mm_add_pd (hi, mid), half);

        __m128d y, yBelow, yAbove;
        const __m128d lower = trial (mid, y);
        const __m128d lowerBelow = trial (midIfBelow, yBelow);
        const __m128d lowerAbove = trial (midIfAbove, yAbove);

        hi = blend (lower, mid, hi);
        lo = blend (lower, lo, mid);
        ++iterations;
        if (finish (y))
            break;

        const __m128d mid2 = blend (lower, midIfBelow, midIfAbove);
        const __m128d y2 = blend (lower, yBelow, yAbove);
        const __m128d lower2 = blend (lower, lowerBelow, lowerAbove);

        hi = blend (lower2, mid2, hi);
        lo = blend (lower2, lo, mid2);
        ++iterations;
        if (finish (y2))
            break;
    }

    ya = _mm_cvtsd_f64 (result);
    yb = _mm_cvtsd_f64 (_mm_unpackhi_pd (result, result));
}

namespace
{
namespace plainVectors
{
using namespace lanes;
#define VECTOR_WIDE 0
#define VECTOR_TARGET
#include "CompressorLanes.inl"
#undef VECTOR_TARGET
#undef VECTOR_WIDE
} // namespace plainVectors

#if OSTRID_WIDE_VECTORS
namespace wideVectors
{
using namespace lanes;
 #define VECTOR_WIDE   1
 #define VECTOR_TARGET __attribute__ ((target ("avx2,popcnt")))
 #include "CompressorLanes.inl"
 #undef VECTOR_TARGET
 #undef VECTOR_WIDE
} // namespace wideVectors
#endif
} // namespace

bool KEMTarnCompression::predictDetectorPair (const DetectorInput& a, const DetectorInput& b, double& ya, double& yb) const noexcept
{
#if OSTRID_WIDE_VECTORS
    if (useWideVectors)
        return wideVectors::predictPair (*this, a, b, ya, yb);
#endif
    return plainVectors::predictPair (*this, a, b, ya, yb);
}

double KEMTarnCompression::takeLargestGainReduction() noexcept
{
    // At rest the control voltage is zero: the first table entry is the gain element's full gain.
    const double restGain = tarn::gainStageFeedback / (double) jfetResistanceTable[0] + 1.0;
    double lowest = std::numeric_limits<double>::infinity();
    for (auto* ch : channels)
    {
        lowest = std::min (lowest, ch->lowestGain);
        ch->lowestGain = std::numeric_limits<double>::infinity();
    }
    return lowest < restGain ? 20.0 * std::log10 (restGain / lowest) : 0.0;
}

double KEMTarnCompression::getGainReduction() const
{
    const int n = channels.size();
    if (n == 0)
        return 0.0;

    double sum = 0.0;
    for (auto* ch : channels)
        sum += ch->meterValue / n;
    return sum;
}

template <bool stereo, bool ofMany>
void KEMTarnCompression::runLanes (float* first, float* second, int numSamples, int firstChannel) noexcept
{
#if OSTRID_WIDE_VECTORS
    if (useWideVectors)
        return wideVectors::processLanes<stereo, ofMany> (*this, first, second, numSamples, firstChannel, coupling);
#endif
    plainVectors::processLanes<stereo, ofMany> (*this, first, second, numSamples, firstChannel, coupling);
}

void KEMTarnCompression::process (float* const* channelData, int numSamples)
{
    const int n = juce::jmin (numChannels, channels.size());
    if (numSamples < 1 || n < 1)
        return;

    if (n == 1)
        return runLanes<false, false> (channelData[0], channelData[0], numSamples, 0);
    if (n == 2)
        return runLanes<true, false> (channelData[0], channelData[1], numSamples, 0);

    // More channels share the stereo-link mean and the meter drive at every
    // sample: the mean is taken first, the pairs run in turn over a short
    // stretch, then the meter takes their detector magnitudes in channel order.
    const int length = Coupling::length;
    for (int start = 0; start < numSamples; start += length)
    {
        const int count = juce::jmin (length, numSamples - start);

        for (int i = 0; i < count; ++i)
        {
            double sum = 0.0;
            for (int c = 0; c < n; ++c)
                sum += (double) channelData[c][start + i];
            coupling.means[i] = sum / n;
        }

        for (int c = 0; c < n; c += 2)
        {
            if (c + 1 < n)
                runLanes<true, true> (channelData[c] + start, channelData[c + 1] + start, count, c);
            else
                runLanes<false, true> (channelData[c] + start, channelData[c] + start, count, c);
        }

        for (int i = 0; i < count; ++i)
            for (int c = 0; c < n; ++c)
            {
                auto& ch = *channels.getUnchecked (c);
                meterDrive = nextMeterDrive (meterDrive, meterDriveCoefficient, coupling.meterInputs[(size_t) c * length + (size_t) i]);
                ch.meterValue = nextMeterValue (meterDrive, ch.meterValue, ch.meterCoefficient);
            }
    }
}
