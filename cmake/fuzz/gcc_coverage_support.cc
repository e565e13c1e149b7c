// g++ also traces floating-point comparisons, which libFuzzer does not take: accept and
// ignore them so the targets link.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
