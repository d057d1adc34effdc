// A Yltra calibration file of 200 frequencies with 30 power points each,
// parsed and loaded into the calibration, beside libxml2 building its tree of
// the same bytes (a tree only, no reading of values); and the transmit
// settings for a power beside a plain linear interpolation of the same points
// (a bracket search in each of two sorted rows and two straight lines).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "foundation/options/tree_options.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "tx/calibration/calibration_xml.h"
#include "tx/calibration/yltra_calibration.h"

namespace {

constexpr int kFrequencies = 200;
constexpr int kPoints = 30;

// Rises by 120 per point and by 1 per frequency, from -3000 at the first to 679 at the last, so
// each row is strictly ascending, as the bracket search in AlcdacAt needs.
int32_t PowerOf(int f, int p) { return -3000 + p * 120 + f; }  // hundredths of a dBm
// From 1000 to 59000 over the 30 points and the same for every frequency, so between two rows only
// the shift in power changes the answer.
int32_t AlcdacOf(int p) { return 1000 + p * 2000; }

const std::string& File() {
    // Built on the first call only; the callers fetch the text before their loops, so making it is
    // not timed.
    static const std::string text = [] {
        std::string out =
            "<calibration>\n <board_info>\n  <reference_clock_dac>0x8000"
            "</reference_clock_dac>\n </board_info>\n";
        for (int f = 0; f < kFrequencies; ++f) {
            // Megahertz, 950 to 2144 in steps of 6; the plain rows hold the same figures times ten
            // as their 100 kHz keys.
            out += " <frequency_settings>\n  <frequency>" + std::to_string(950 + f * 6) +
                   "</frequency>\n  <iq_offset>0x00010002</iq_offset>\n";
            for (int p = 0; p < kPoints; ++p) {
                int32_t power = PowerOf(f, p);
                out += "  <power_settings><power>" + std::to_string(power / 100) + "." +
                       std::to_string(power % 100 < 0 ? -power % 100 : power % 100) +
                       "</power><alcdac>" + std::to_string(AlcdacOf(p)) +
                       "</alcdac></power_settings>\n";
            }
            out += " </frequency_settings>\n";
        }
        return out + "</calibration>\n";
    }();
    return text;
}

// Fixed answers, installed through SetBoardQueries before a load. The benchmarks hold them in
// statics, so the pointer stays good after a benchmark returns.
class Queries : public Morvane::BoardQueries {
  public:
    int GetBoardFamily() const override { return 1; }
    int GetModelNumber() const override { return 104; }
    uint32_t GetSerialNumber() const override { return 1; }
    const char* GetAssemblyPartNumber() const override { return "1000-0920-01"; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return false; }
};

void BM_OursLoad(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    static Queries queries;
    Morvane::SetBoardQueries(&queries);
    const std::string& text = File();
    for (auto _ : state) {
        // Options and calibration are new on each pass, so their construction and teardown count
        // in the time, as xmlFreeDoc does on the other side.
        Morvane::TreeOptions root;
        Morvane::string error;
        bool ok = Morvane::ParseCalibrationText(text.c_str(), root, error);
        Morvane::YltraBoardCalibration cal;
        ok = ok && cal.LoadXml(root);
        if (!ok) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(cal.GetRefClockDac());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Libxml2Load(benchmark::State& state) {
    const std::string& text = File();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "calibration.xml", nullptr,
                                      XML_PARSE_NONET);
        if (!doc) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The frequencies asked, between and beyond the records.
std::vector<uint32_t> Requests() {
    // Runs from 940 MHz in 4.7 MHz steps to 2138.5 MHz, so the first three lie below the lowest
    // record. The 256 entries let the callers wrap their index with a mask of 255.
    std::vector<uint32_t> hz;
    for (int k = 0; k < 256; ++k) hz.push_back(940000000u + uint32_t(k) * 4700000u);
    return hz;
}

void BM_OursTxSettings(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    static Queries queries;
    Morvane::SetBoardQueries(&queries);
    Morvane::TreeOptions root;
    Morvane::string error;
    Morvane::ParseCalibrationText(File().c_str(), root, error);
    Morvane::YltraBoardCalibration cal;
    if (!cal.LoadXml(root)) state.SkipWithError("load failed");
    const std::vector<uint32_t> hz = Requests();
    size_t n = 0;
    for (auto _ : state) {
        int32_t alcdac = 0, code = 0;
        cal.ComputeTxSettings(hz[n++ & 255], -12.0, alcdac, code, false, 0);
        benchmark::DoNotOptimize(alcdac);
        benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same points as sorted rows: per frequency the powers and ALC values.
struct Rows {
    // The three vectors run in step: entry r of each belongs to one frequency, and powers[r][i]
    // pairs with alcdacs[r][i].
    std::vector<int32_t> keys;                 // 100 kHz
    std::vector<std::vector<int32_t>> powers;  // ascending
    std::vector<std::vector<int32_t>> alcdacs;
};

// Multiplies in 64 bits before dividing, and the quotient is cut toward zero. Equal ends give y1
// rather than a division by zero; an x outside the two ends extends the line.
int32_t Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x) {
    return x1 == x2 ? int32_t(y1) : int32_t(y1 + (x - x1) * (y2 - y1) / (x2 - x1));
}

int32_t AlcdacAt(const Rows& rows, size_t r, int32_t power) {
    const std::vector<int32_t>& p = rows.powers[r];
    size_t i = std::upper_bound(p.begin(), p.end(), power) - p.begin();
    // Keeps both i - 1 and i inside the row, so a power beyond the ends uses the outermost pair; a
    // row needs two points. For 300 in the first row the search gives 28, the points are 240 and
    // 360, and the result is 55000 + 60 * 2000 / 120 = 56000.
    i = std::clamp<size_t>(i, 1, p.size() - 1);
    return Line(p[i - 1], rows.alcdacs[r][i - 1], p[i], rows.alcdacs[r][i], power);
}

void BM_LinearTxSettings(benchmark::State& state) {
    Rows rows;
    for (int f = 0; f < kFrequencies; ++f) {
        rows.keys.push_back((950 + f * 6) * 10);
        rows.powers.emplace_back();
        rows.alcdacs.emplace_back();
        for (int p = 0; p < kPoints; ++p) {
            rows.powers.back().push_back(PowerOf(f, p));
            rows.alcdacs.back().push_back(AlcdacOf(p));
        }
    }
    const std::vector<uint32_t> hz = Requests();
    size_t n = 0;
    for (auto _ : state) {
        int32_t key = int32_t(hz[n++ & 255] / 100000);
        // The first request has key 9400, below every row, so r is clamped to 1 and rows 0 and 1
        // give 56000 and 55983; the line then extends to 56000 + 100 * 17 / 60 = 56028.
        size_t r = std::upper_bound(rows.keys.begin(), rows.keys.end(), key) - rows.keys.begin();
        r = std::clamp<size_t>(r, 1, rows.keys.size() - 1);
        int32_t a = AlcdacAt(rows, r - 1, -1200 + 1500), b = AlcdacAt(rows, r, -1200 + 1500);
        int32_t alcdac = Line(rows.keys[r - 1], a, rows.keys[r], b, key);
        benchmark::DoNotOptimize(alcdac);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_OursLoad)->Name("ours/load_yltra_200x30");
BENCHMARK(BM_Libxml2Load)->Name("libxml2/load_yltra_200x30");
BENCHMARK(BM_OursTxSettings)->Name("ours/tx_settings_200x30");
BENCHMARK(BM_LinearTxSettings)->Name("linear/tx_settings_200x30");

}  // namespace

int main(int argc, char** argv) { return Morvane::Testing::RunComparison(argc, argv); }
