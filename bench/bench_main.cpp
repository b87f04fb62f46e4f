// The benchmark runner, with the figures the results are read against in
// its context block.
#include <string>

#include "bench/bench_support.h"

int main(int argc, char** argv) {
    benchmark::AddCustomContext("isa_port_access_ns", std::to_string(karvo::bench::isa_access_ns));
    benchmark::AddCustomContext("nominal_delay_unit_ms",
                                std::to_string(karvo::bench::nominal_unit_ms));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
