// ACMSnrEstimator: smooths the demodulator's SNR readings for adaptive coding
// and modulation.
//
// Fed once per sampling tick by its owner (ACMRemote), it keeps the last 25
// raw samples and the last 25 averages with their wall-clock times, and from
// them the average, its change over five seconds and a short-term slope. All
// values are signed hundredths (of a decibel, or of the linear ratio for the
// linear readings of board family 1's second algorithm). No timer, no thread:
// event-loop thread only.
#pragma once

#include <cstdint>

class Options;
class Writable;

namespace Morvane {

class ACMSnrEstimator {
  public:
    static constexpr int kSlots = 25;
    static constexpr int32_t kDefaultAlpha = 10;
    // What a linear reading at or below 0 converts to: -100.00 dB, the value
    // the demodulator itself reports while out of sync, so a bad reading reads
    // as the worst SNR rather than an undefined logarithm.
    static constexpr int32_t kNonPositiveLinearDb = -10000;

    struct Average {
        int32_t m_value = 0;
        uint32_t m_time = 0;  // wall-clock ms, truncated to 32 bits
    };

    ACMSnrEstimator();

    // The configuration of the receiver's group ("DVBS2", or "DVBS2_RX2" for
    // the second), then Reset.
    void Reload(Options* options, bool second_receiver);
    // Samples and averages zeroed, indices to 24, flags cleared; the moving
    // average's state is kept.
    void Reset();
    void AddSample(int32_t value);
    void UpdateAverage();
    void UpdateDelta();
    void UpdateSlope();

    int32_t GetAverage() const { return m_averages[m_average_index].m_value; }
    uint32_t GetTimestamp() const { return m_averages[m_average_index].m_time; }
    int32_t GetDelta() const { return m_delta; }
    int32_t GetSlope() const { return m_slope; }
    void SetAlgorithm(int32_t algorithm) { m_algorithm = algorithm; }
    int32_t GetAlgorithm() const { return m_algorithm; }
    bool IsMovingAverage() const { return m_moving_average; }

    void PrintSamples(Writable* out) const;
    void PrintAverages(Writable* out) const;

    // Hundredths of the linear ratio to hundredths of a decibel, in single
    // precision as the receive chain computes it.
    static int32_t LinearToDb(int32_t hundredths);
    // The moving average's correction of d dB (0 above 16.99).
    static float Correction(float d);

    // Ring positions, for tests.
    int32_t SampleAt(int i) const { return m_samples[i]; }
    const Average& AverageAt(int i) const { return m_averages[i]; }
    int16_t GetSampleIndex() const { return m_sample_index; }
    int16_t GetAverageIndex() const { return m_average_index; }
    int16_t GetReferenceIndex() const { return m_reference_index; }
    int GetBoardFamily() const { return m_board_family; }
    bool IsAdjustmentPresent() const { return m_adjustment_present; }
    float GetAdjustment() const { return m_rolloff_adjustment; }
    int32_t GetAlpha() const { return m_alpha; }

  private:
    int32_t m_samples[kSlots];
    int16_t m_sample_index;
    Average m_averages[kSlots];
    int16_t m_average_index;
    int16_t m_reference_index;
    int32_t m_slope;
    bool m_have_four_samples;
    bool m_have_three_averages;
    bool m_first_delta;
    bool m_moving_average = false;
    int32_t m_alpha = kDefaultAlpha;
    int m_board_family = 0;
    int32_t m_algorithm = 1;
    float m_rolloff_adjustment = 0;
    bool m_adjustment_present = false;
    bool m_second_receiver = false;
    int32_t m_delta;
    // The moving average's state, which Reset leaves alone.
    bool m_ma_first_use = true;
    int32_t m_ma_previous = 0;
};

}  // namespace Morvane
