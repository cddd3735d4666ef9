#pragma once
// The launcher's singleton base lives below every subsystem so that the download manager and the
// launcher forms can be singletons without reaching up into launch/.
#include "ferry/platform/singleton.h"  // IWYU pragma: export
