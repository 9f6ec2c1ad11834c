// Each load against its floor, and a grab against a plain copy: pairs named
// load/X and floor/X, grab/X and memcpy/X, which report.py divides.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cases.h"
#include "filecamera.h"
#include "floors.h"

namespace {

using bench::Case;

void Load(benchmark::State& state, const Case& c) {
    const std::string& path = bench::SamplePath(c.format, c.width, c.height);
    for (auto _ : state) {
        TCameraAbstract* camera = CreateCamera(path.c_str());
        if (!camera) {
            state.SkipWithError("the camera does not load this picture");
            break;
        }
        camera->Release();
    }
}

void Floor(benchmark::State& state, const Case& c) {
    const std::string& path = bench::SamplePath(c.format, c.width, c.height);
    for (auto _ : state) {
        if (!bench::Floor(c.format, path)) {
            state.SkipWithError("the decoder alone failed");
            break;
        }
    }
}

void Libpng(benchmark::State& state, const Case& c) {
    const std::string& path = bench::SamplePath(c.format, c.width, c.height);
    for (auto _ : state) {
        if (!bench::DecodeLibpng(path)) {
            state.SkipWithError("libpng failed");
            break;
        }
    }
}

struct Released {
    void operator()(TCameraAbstract* camera) const { camera->Release(); }
};

// The camera's frame comes from a 24-bit BMP, the cheapest file to make.
void Grab(benchmark::State& state, int width, int height) {
    const std::string& path = bench::SamplePath(bench::Format::Bmp, width, height);
    std::unique_ptr<TCameraAbstract, Released> camera(CreateCamera(path.c_str()));
    if (!camera) {
        state.SkipWithError("the camera does not load this picture");
        return;
    }
    std::vector<uint8_t> buffer(size_t(camera->GetBufferSize()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera->GetImage(buffer.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

void Memcpy(benchmark::State& state, int width, int height) {
    const std::vector<uint8_t> frame(size_t(width) * height * 3, 1);
    std::vector<uint8_t> buffer(frame.size());
    for (auto _ : state) {
        std::memcpy(buffer.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

// Medians decide the goals; minima, which other work on the machine can only
// raise, show the cost when nothing interferes.
double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

benchmark::internal::Benchmark* Timed(benchmark::internal::Benchmark* b, benchmark::TimeUnit unit) {
    return b->Unit(unit)->UseRealTime()->ComputeStatistics("min", Minimum);
}

void RegisterPair(const char* prefix, const Case& c, int threads) {
    const std::string suffix = std::string(prefix) + c.name;
    for (auto [kind, run] : {std::pair{"load/", Load}, std::pair{"floor/", Floor}}) {
        auto* b = Timed(benchmark::RegisterBenchmark((kind + suffix).c_str(), run, c), benchmark::kMillisecond);
        if (threads) b->Threads(threads);
    }
}

void RegisterAll() {
    for (const Case& c : bench::kLoadCases) RegisterPair("", c, 0);
    for (const Case& c : bench::kLargeCases) RegisterPair("", c, 0);
    for (const Case& c : bench::kLibpngCases)
        Timed(benchmark::RegisterBenchmark((std::string("libpng/") + c.name).c_str(), Libpng, c),
              benchmark::kMillisecond);
    // Per-load time over all threads against one thread's: how near linear the
    // camera scales, beside the decoder alone.
    // The threads look their file up at once: it is made here, beforehand.
    bench::SamplePath(bench::kThreadedCase.format, bench::kThreadedCase.width, bench::kThreadedCase.height);
    RegisterPair("threads/", bench::kThreadedCase, 1);
    RegisterPair("threads/", bench::kThreadedCase, bench::kThreads);
    const int grabSizes[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};
    for (const auto& s : grabSizes) {
        const std::string size = std::to_string(s[0]) + "x" + std::to_string(s[1]);
        Timed(benchmark::RegisterBenchmark(("grab/" + size).c_str(), Grab, s[0], s[1]), benchmark::kMicrosecond);
        Timed(benchmark::RegisterBenchmark(("memcpy/" + size).c_str(), Memcpy, s[0], s[1]), benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
