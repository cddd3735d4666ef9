// One supplementary library of the demo game. Each build names its symbol after the library, so
// the game module can prove the launcher loaded the right ones, in order, before it.
#define FERRY_STR2(x) #x
#define FERRY_STR(x) FERRY_STR2(x)
#define FERRY_CAT2(a, b) a##b
#define FERRY_CAT(a, b) FERRY_CAT2(a, b)

extern "C" __attribute__((visibility("default"))) const char* FERRY_CAT(FERRY_SUPPORT_SYMBOL, _Name)() {
  return FERRY_STR(FERRY_SUPPORT_SYMBOL);
}
