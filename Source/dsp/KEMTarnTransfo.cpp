#include "KEMTarnTransfo.h"

#include <cmath>

#if ! defined(__SSE2__)
 #error "The transformer is written for the vector registers of x86-64 processors"
#endif

#include "LaneFilters.h"
#include "TarnCircuit.h"

namespace
{
// Two channels of the transformer, their states riding in the two lanes of
// SSE2 registers for the whole block; a single channel runs in both lanes
// (the same operations on the same values, stored twice).
forcedinline void processLanes (KEMTarnTransfo& t, float* first, float* second, int numSamples, int channelA, int channelB) noexcept
{
    using namespace lanes;

    auto& a = *t.channels.getUnchecked (channelA);
    auto& b = *t.channels.getUnchecked (channelB);

    __m128d flux = pairOf (a.flux, b.flux);
    __m128d envelope = pairOf (a.envelope, b.envelope);
    __m128d shapedFlux = pairOf (a.shapedFlux, b.shapedFlux);
    __m128d dcTrack = pairOf (a.dcTrack, b.dcTrack);
    __m128d humPhase = pairOf (a.humPhase, b.humPhase);
    BiquadLanes humA (a.humFilters), humB (b.humFilters); // each channel's four resonances, as a wavefront
    BiquadLanes shelf (a.outputShelf, b.outputShelf);

    const __m128d period = _mm_set1_pd (t.samplePeriod);
    const __m128d keep = _mm_set1_pd (1.0 - t.leakCoeff);
    const __m128d attack = _mm_set1_pd (t.envelopeCoeff);
    const __m128d release = _mm_set1_pd (1.0 - t.envelopeCoeff);
    const __m128d rate = _mm_set1_pd (t.sampleRate);
    const __m128d dcKeep = _mm_set1_pd (1.0 - t.dcCoeff);
    const __m128d dcTake = _mm_set1_pd (t.dcCoeff);
    const __m128d bias = _mm_set1_pd (tarn::coreBias);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d three = _mm_set1_pd (3.0);
    const __m128d signMask = _mm_set1_pd (-0.0);

    // The hum, the core and the shelf each run over a short stretch in turn:
    // every loop then carries only its own short chains from sample to
    // sample, so the processor overlaps many samples (the core's three
    // divisions are a long chain within each sample, not between samples).
    constexpr int stretch = passLength;
    alignas (16) double humLanes[2 * stretch];
    const double humHz = t.humFrequency;

    for (int start = 0; start < numSamples; start += stretch)
    {
        const int count = juce::jmin (stretch, numSamples - start);
        float* const left = first + start;
        float* const right = second + start;

        if (humHz > 0.0)
        {
            // The mains square wave first (its phase is a chain of its own)...
            const __m128d step = _mm_set1_pd (humHz * t.samplePeriod);
            const auto storeSquare = [&] (int i, __m128d phase) {
                _mm_store_pd (humLanes + 2 * i, choose (_mm_cmplt_pd (phase, _mm_set1_pd (0.5)), _mm_set1_pd (3.0e-6), _mm_set1_pd (-3.0e-6)));
            };

            // A step below one from a phase in [0, 1) lands below two, where
            // floor is 0 or 1: the same subtraction, on a much shorter chain.
            const __m128d inRange = _mm_and_pd (_mm_and_pd (_mm_cmpge_pd (step, _mm_setzero_pd()), _mm_cmplt_pd (step, one)),
                                                _mm_and_pd (_mm_cmpge_pd (humPhase, _mm_setzero_pd()), _mm_cmplt_pd (humPhase, one)));
            if (_mm_movemask_pd (inRange) == 3)
            {
                for (int i = 0; i < count; ++i)
                {
                    const __m128d p = _mm_add_pd (step, humPhase);
                    humPhase = choose (_mm_cmpge_pd (p, one), _mm_sub_pd (p, one), p);
                    storeSquare (i, humPhase);
                }
            }
            else
            {
                for (int i = 0; i < count; ++i)
                {
                    const __m128d p = _mm_add_pd (step, humPhase);
                    humPhase = _mm_sub_pd (p, floorOf (p));
                    storeSquare (i, humPhase);
                }
            }

            // ...then the resonances: at step j, filter k takes sample j - k,
            // so the last one finishes sample j - 3.
            __m128 outA = _mm_setzero_ps(), outB = _mm_setzero_ps();
            const __m128i filterIndex = _mm_setr_epi32 (0, 1, 2, 3);
            for (int j = 0; j < count + 3; ++j)
            {
                const __m128 square = j < count ? _mm_cvtpd_ps (_mm_load_pd (humLanes + 2 * j)) : _mm_setzero_ps();
                const __m128 inA = _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (outA), 4)), square);
                const __m128 inB = _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (outB), 4)), _mm_shuffle_ps (square, square, 0x55));

                if (j >= 3 && j < count)
                {
                    outA = humA.process (inA);
                    outB = humB.process (inB);
                }
                else
                {
                    // Filter k has a sample at this step when j - count < k <= j.
                    const __m128 active = _mm_castsi128_ps (_mm_andnot_si128 (_mm_cmpgt_epi32 (filterIndex, _mm_set1_epi32 (j)),
                                                                              _mm_cmpgt_epi32 (filterIndex, _mm_set1_epi32 (j - count))));
                    outA = humA.processWhere (inA, active);
                    outB = humB.processWhere (inB, active);
                }

                if (j >= 3) // lane 3 of each: the finished sample j - 3
                    _mm_store_pd (humLanes + 2 * (j - 3), _mm_cvtps_pd (_mm_movehl_ps (_mm_unpackhi_ps (outA, outB), _mm_unpackhi_ps (outA, outB))));
            }
        }

        for (int i = 0; i < count; ++i)
        {
            const __m128d h = humHz > 0.0 ? _mm_load_pd (humLanes + 2 * i) : _mm_setzero_pd();
            const __m128d x = _mm_add_pd (_mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i))), h);
            const __m128d u = _mm_add_pd (_mm_mul_pd (x, period), _mm_mul_pd (keep, flux));
            envelope = _mm_add_pd (_mm_mul_pd (_mm_andnot_pd (signMask, u), attack), _mm_mul_pd (release, envelope));
            const __m128d g = _mm_div_pd (_mm_set1_pd (t.drive), _mm_add_pd (_mm_mul_pd (envelope, _mm_set1_pd (tarn::coreSaturationScale)), one));
            const __m128d e = _mm_add_pd (_mm_mul_pd (g, u), bias);

            // saturate(), lane by lane.
            const __m128d ee = _mm_mul_pd (e, e);
            __m128d f = _mm_div_pd (_mm_mul_pd (_mm_add_pd (ee, _mm_set1_pd (27.0)), e), _mm_add_pd (_mm_mul_pd (ee, _mm_set1_pd (9.0)), _mm_set1_pd (27.0)));
            f = choose (_mm_cmple_pd (e, _mm_xor_pd (three, signMask)), _mm_xor_pd (one, signMask), f);
            f = choose (_mm_cmpge_pd (e, three), one, f);

            const __m128d y = _mm_div_pd (_mm_sub_pd (f, bias), g);
            const __m128d out = _mm_sub_pd (_mm_mul_pd (_mm_sub_pd (y, shapedFlux), rate), dcTrack);

            const __m128 outF = _mm_cvtpd_ps (out);
            _mm_store_ss (left + i, outF);
            _mm_store_ss (right + i, _mm_shuffle_ps (outF, outF, 0x55));

            shapedFlux = y;
            flux = u;
            dcTrack = _mm_add_pd (_mm_mul_pd (dcKeep, dcTrack), _mm_mul_pd (dcTake, out));
        }

        if (t.outputShelfInUse)
        {
            for (int i = 0; i < count; ++i)
            {
                const __m128 outF = shelf.processUnsnapped (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
                _mm_store_ss (left + i, outF);
                _mm_store_ss (right + i, _mm_shuffle_ps (outF, outF, 0x55));
            }
        }
    }

    a.flux = firstOf (flux);
    b.flux = secondOf (flux);
    a.envelope = firstOf (envelope);
    b.envelope = secondOf (envelope);
    a.shapedFlux = firstOf (shapedFlux);
    b.shapedFlux = secondOf (shapedFlux);
    a.dcTrack = firstOf (dcTrack);
    b.dcTrack = secondOf (dcTrack);
    a.humPhase = firstOf (humPhase);
    b.humPhase = secondOf (humPhase);

    humA.storeTo (a.humFilters);
    humB.storeTo (b.humFilters);

    if (t.outputShelfInUse)
    {
        // The block form of the biquad snaps its states once, at the end.
        shelf.snapStates();
        shelf.storeTo (a.outputShelf, &b.outputShelf);
    }
}

void processLanesPlain (KEMTarnTransfo& t, float* first, float* second, int numSamples, int channelA, int channelB) noexcept
{
    processLanes (t, first, second, numSamples, channelA, channelB);
}

#if OSTRID_WIDE_VECTORS
// The same operations with AVX2 encodings: fewer instructions.
__attribute__ ((target ("avx2"))) void processLanesWide (KEMTarnTransfo& t, float* first, float* second, int numSamples, int channelA, int channelB) noexcept
{
    processLanes (t, first, second, numSamples, channelA, channelB);
}
#endif
} // namespace

KEMTarnTransfo::KEMTarnTransfo()
{
    sampleRate = 44100.0;
    numChannels = 1;
    useWideVectors = lanes::wideVectorsAvailable();
}

KEMTarnTransfo::~KEMTarnTransfo()
{
    channels.clear (true);
}

void KEMTarnTransfo::prepare (double newSampleRate, int newNumChannels)
{
    KEMEffect::prepare (newSampleRate, juce::jmax (0, newNumChannels));
    samplePeriod = 1.0 / sampleRate;

    channels.clear (true);

    outputShelfInUse = designableAt (22000.0, sampleRate);

    if (numChannels > 0)
    {
        using Coeffs = juce::IIRCoefficients;
        const float shelfGain = std::pow (10.0f, -0.04f);
        const float g10 = (float) juce::Decibels::decibelsToGain (10.0);
        const float g9 = (float) juce::Decibels::decibelsToGain (9.0);
        const float g7 = (float) juce::Decibels::decibelsToGain (7.0);

        channels.ensureStorageAllocated (numChannels);
        for (int i = 0; i < numChannels; ++i)
        {
            auto* ch = new TransfoChannel();
            if (outputShelfInUse)
                ch->outputShelf.setCoefficients (Coeffs::makeHighShelf (sampleRate, 22000.0, 0.15, shelfGain));
            ch->humFilters[0].setCoefficients (Coeffs::makePeakFilter (sampleRate, 200.0, 1.0, g10));
            ch->humFilters[1].setCoefficients (Coeffs::makePeakFilter (sampleRate, 600.0, 5.0, g10));
            ch->humFilters[2].setCoefficients (Coeffs::makePeakFilter (sampleRate, 1000.0, 5.0, g9));
            ch->humFilters[3].setCoefficients (Coeffs::makePeakFilter (sampleRate, 1400.0, 5.0, g7));
            channels.add (ch);
        }
    }

    envelopeCoeff = 1.0 - std::exp (-samplePeriod / 0.001);
    drive = transfoLevel * 450.0;
    dcCoeff = 1.0 / sampleRate;
    leakCoeff = 1.0 - std::exp (-samplePeriod / 0.025);
}

void KEMTarnTransfo::runLanes (float* first, float* second, int numSamples, int channelA, int channelB) noexcept
{
#if OSTRID_WIDE_VECTORS
    if (useWideVectors)
        return processLanesWide (*this, first, second, numSamples, channelA, channelB);
#endif
    processLanesPlain (*this, first, second, numSamples, channelA, channelB);
}

void KEMTarnTransfo::processChannel (float* x, int numSamples, int channel)
{
    if (numSamples < 1 || ! juce::isPositiveAndBelow (channel, channels.size()))
        return;

    runLanes (x, x, numSamples, channel, channel);
}

void KEMTarnTransfo::processPair (float* first, float* second, int numSamples, int channel)
{
    if (numSamples < 1 || channel < 0 || ! juce::isPositiveAndBelow (channel + 1, channels.size()))
        return;

    runLanes (first, second, numSamples, channel, channel + 1);
}
