// A supplementary library: the test game module resolves this symbol from it.
extern "C" __attribute__((visibility("default"))) int FerryTestMetaValue() { return 42; }
